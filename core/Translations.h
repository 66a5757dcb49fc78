#pragma once

// Qt's own texts in Chinese: the print, page set-up and file dialogs, the calendar, the
// edit fields' context menus and the standard buttons. Loads Qt's zh_CN translation into
// the application and makes Chinese (China) the default locale, so dates and month names
// in Qt's windows read as the office reads them. Call once, after the application object
// exists. Returns whether the translation was found; without it Qt's windows stay English
// and the program works on.
bool InstallQtTranslations();
