#pragma once

#include "core/Messages.h"
#include "core/Notice.h"
#include "core/UserInterface.h"

#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

class QSqlQuery;
class RegisterStore;

// The program's shared services: statements, message boxes, record ids, time text, the
// log, modal windows and the one seam to the operator. One instance for the whole run.
class TShare {
public:
    // Statements. Every value from the operator, a file or the database is bound.
    // Database errors are thrown as DatabaseError with the database's own text.
    void ExecSql(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
    // Opens the result; the query stays positioned before its first row. Returns whether
    // it has a row; with tellWhenEmpty an empty result shows "未发现合适条件数据！".
    bool OpenQuery(QSqlQuery &query, const QString &sql, const QVariantList &values = {}, bool tellWhenEmpty = false);
    // The first column of the first row as an integer; 0 for no row or null.
    int SelectInteger(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
    // Deletes one S_license row by ID; any failure refuses the operation (Refusal).
    void DeleteLicense(RegisterStore &store, QSqlQuery &query, const QString &id);

    // Message boxes through the seam. Flags decide icon, buttons and default button.
    int ShowMessageBox(const QString &text, const QString &caption, unsigned flags);
    void ShowInfo(const QString &text, const QString &caption = Messages::NoticeCaption());
    void ShowWarning(const QString &text, const QString &caption = Messages::FailedCaption());
    void ShowError(const QString &text, const QString &caption = Messages::ErrorCaption());
    // Warning box, then a SilentAbort that ends the current command.
    [[noreturn]] void AbortWithMessage(const QString &text, const QString &caption = Messages::FailedCaption());
    bool Confirm(const QString &text, const QString &caption = Messages::ConfirmCaption(), bool yesIsDefault = true);
    // The box of a notice a core step handed back, as it stands.
    void ShowNotice(const Notice &notice);

    // File dialogs and modal windows through the seam. Each kind of dialog, told by its
    // caption, opens in the folder of the last file chosen in it (FileDialogFolders).
    QString OpenFileName(const QString &caption, const QString &filter);
    // The save dialog offers suggestedName (a file name without folder) when one is given.
    // With selectedFilter given, the file type it names is preselected (the first when it
    // is empty) and the type the operator chose among the filters goes there.
    QString SaveFileName(const QString &caption, const QString &filter, const QString &suggestedName = QString(),
                         QString *selectedFilter = nullptr);
    int ExecDialog(QObject *dialog);
    // Creates a window of the given class, shows it modally, destroys it on every path.
    template <class Dialog> int ShowOptions()
    {
        std::unique_ptr<Dialog> dialog(new Dialog);
        return ExecDialog(dialog.get());
    }

    QString NewId() const;   // 32 upper-case hexadecimal digits
    QString NowText() const; // "yyyy-mm-dd hh:nn:ss"
    // Appends "[yyyy-mm-dd hh:nn:ss] text" to today's log file; throws MervantaError.
    void WriteLog(const QString &text);
    // The text rules of core/LicenseText, under the names the program has always used.
    static QString RemoveSpaces(const QString &text);
    static QString RemoveControlCharacters(const QString &text);
    static QString TrimControls(const QString &text);

    // The seam; the program installs the Qt one, tests a scripted one.
    void setUserInterface(UserInterface *ui) { m_ui = ui; }
    UserInterface *userInterface() const { return m_ui; }

    // Reload of the main window's record list, installed by the main window.
    void setListReloader(std::function<void()> reload) { m_reloadList = std::move(reload); }
    void ReloadMainList();
    // A confirmation that a command did its work ("已保存 …"), shown in the main window's
    // status bar; installed by the main window, nothing happens without it.
    void setStatusTeller(std::function<void(const QString &)> tell) { m_tellStatus = std::move(tell); }
    void ShowStatus(const QString &text);
    // What runs before every command's body (RunCommand): the data module's reconnection to
    // the register's server, installed by the data module; nothing without it.
    void setCommandPreparer(std::function<void()> prepare) { m_prepareCommand = std::move(prepare); }
    void PrepareCommand();

private:
    UserInterface &ui() const;

    UserInterface *m_ui = nullptr;
    std::function<void()> m_reloadList;
    std::function<void(const QString &)> m_tellStatus;
    std::function<void()> m_prepareCommand;
};

TShare &Share();

// Runs a command's body: drops a SilentAbort, shows a Refusal in its warning box and any
// other failure's text in an error box; the program goes on. Nothing escapes into the
// event loop.
void RunCommand(const std::function<void()> &body);

// Runs part of a command: a Refusal it throws is shown in its warning box at once, before
// the command's windows close, and ends the command without a second message, as
// AbortWithMessage does.
void TellRefusals(const std::function<void()> &body);
