#include "core/Translations.h"

#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslations()
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // Qt's translations where Qt keeps them; an installation that brings its own copy
    // keeps it in "translations" beside the executable.
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              SystemInfo().AppDir() + QStringLiteral("translations")};
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders)
        if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
    delete translator;
    return false;
}
