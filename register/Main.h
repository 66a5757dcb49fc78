#pragma once

#include "register/CommandHost.h"
#include "register/LicenseList.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSqlDriver>
#include <functional>

class QAction;
class QKeyEvent;
class QTimer;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;
class ListTitleHeader;

// The main window: the register's record list and the program's commands. The commands
// see it only as their CommandHost; it keeps each command's action disabled while it runs.
class TfrmMain : public QMainWindow, public CommandHost {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The record list as the grid shows it: searched and sorted.
    int listRowCount() const override;
    LicenseRow listRow(int viewRow) const override;
    LicenseRows listedRows() const override;
    int loadedRowCount() const override;
    // The grid's current row in view order, -1 when there is none.
    int currentListRow() const override;
    void setCurrentListRow(int viewRow) override;
    // The current row's ID, empty when there is no current row.
    QString currentRecordId() const;

    // Closes and opens the list again: the search stays in force, the sort and its markers
    // are dropped.
    // Database errors reach the caller.
    void ReloadList() override;
    // Suspends and resumes the grid's display, for callers that reload after writing.
    void setListUpdatesEnabled(bool enabled) override;
    QWidget *commandParent() override { return this; }

    // The window's actions by object name (actAdd, actModify, ...); null for another name.
    QAction *action(const QString &objectName) const;

    // The text of a status bar panel (0 to 5; 6 is the notice that another operator changed
    // the shared register, empty while there is none).
    QString statusPanelText(int panel) const;
    // The confirmation of the last command that did its work ("已保存 …"), shown in the
    // status bar for a while; empty once it is gone.
    QString statusMessage() const;
    void showStatusMessage(const QString &text);
    QTableView *grid() const { return dbgMain; }
    const ListSortMarkers &sortMarkers() const { return m_markers; }

    // Handles a click on a grid column's title, as the grid does for a mouse click.
    void dbgMainTitleBtnClick(int column, bool ctrl);

    // The window's layout as the operator left it: geometry, the columns' widths and order.
    // Kept per user (UserSettings) when the window closes, put on again at the next start.
    void saveLayout() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs a command with its action disabled; at the end, on every path, the action is
    // enabled again only when the list has rows.
    void runWithActionDisabled(QAction *commandAction, const std::function<void()> &body);
    // Connects an action to a command built in another folder, run guarded by its action.
    void connectGuarded(QAction *commandAction, void (*command)(CommandHost &));
    // The same for a command that writes to the register: a read-only data file refuses it first.
    void connectWriting(QAction *commandAction, void (*command)(CommandHost &));

    void buildWindow();
    void buildActions();
    void buildGrid();
    void buildStatusBar();
    void connectCommands();

    void FormCreate();
    void FormShow();
    // Called when the grid's width changes: the long text columns take or give up the
    // difference, so every column stays in view while it can.
    void FormResize();
    // Puts on the layout kept from the last start; a first start sizes the window to most
    // of the screen, centred. Returns whether the columns' layout was kept.
    bool restoreLayout();
    // A first start: every column as wide as its title and its contents need, the long
    // text columns sharing the rest of the grid's width.
    void sizeColumnsToContents();
    void fitColumnsTo(int available);
    // Enter opens the current row in the editor, Del deletes the selected rows.
    bool dbgMainKeyDown(QKeyEvent *event);
    void adoqryMainAfterOpen(); // after each (re)load: actions, status panels, focus
    void focusGrid();
    void setStatusPanel(int panel, const QString &text);
    // On a shared register: listens for the changes other operators make (again after the
    // connection was opened anew) and tells of them in the status bar until the next reload.
    void listenForRegisterChanges();
    void registerChanged(bool onRegisterChannel, bool own);
    // While the window is idle, a connection to the shared register that has ended is
    // opened again in the background (after 1 s, then 2 s, 4 s … up to 60 s between tries),
    // listens again, and the notice is shown when the register changed meanwhile.
    void watchConnection();
    void updateListActions();
    // Changes the list's search or sort; the current and selected records stay so.
    void keepSelection(const std::function<void()> &change);

    void actFindExecute();
    void actViewAllExecute();
    void actRefreshExecute();
    void actDeleteExecute();
    void actOptionExecute();
    void actQuitExecute();
    void dbgMainDblClick();

    // The actions; their captions are the context menu's texts. Tests find them by name
    // through action().
    QAction *actAdd = nullptr;           // a new licence in the editor
    QAction *actModify = nullptr;        // the current licence in the editor
    QAction *actDelete = nullptr;        // deletes the selected licences
    QAction *actImportExcel = nullptr;   // imports a workbook
    QAction *actImportUnc = nullptr;     // imports a Unc package
    QAction *actExportExcel = nullptr;   // exports the list to a workbook
    QAction *actSendToNelvor = nullptr;  // reports pending licences to the national bureau
    QAction *actQuit = nullptr;          // ends the program
    QAction *actOption = nullptr;        // the options dialog
    QAction *actFind = nullptr;          // searches with the three search fields
    QAction *actRefresh = nullptr;       // reloads the list (F5)
    QAction *actViewAll = nullptr;       // clears the search
    QAction *actUploadHistory = nullptr; // the window of past send runs
    QAction *actRecycleBin = nullptr;    // the window of deleted licences
    QAction *actBackup = nullptr;        // a copy of the register to a chosen file
    QAction *actRestoreBackup = nullptr; // the window of the register's copies, to restore one

    QLineEdit *edtCORP_NAME = nullptr;   // search by enterprise name
    QLineEdit *edtLICENSE_NUM = nullptr; // search by licence number
    QLineEdit *EdtOrg = nullptr;         // search by issuing authority
    QComboBox *cbxExpiry = nullptr;      // filter by expiry
    QTableView *dbgMain = nullptr;       // the record list's grid
    ListTitleHeader *m_titles = nullptr;
    QMenu *PopupMenu1 = nullptr; // the grid's context menu
    QLabel *m_panels[7] = {};
    QLabel *m_legend = nullptr;       // what the list's colours mean
    QLabel *m_message = nullptr;      // the last command's confirmation
    QTimer *m_messageTimer = nullptr; // hides it again
    bool m_columnsKept = false;       // the columns' layout came from the last start
    int m_gridWidth = -1;             // the grid's width the columns were fitted to
    QPointer<QSqlDriver> m_listening; // the driver whose notifications the window receives
    QTimer *m_connectionWatch = nullptr;
    int m_reconnectDelay = 1;    // seconds until the next try to connect anew
    QString m_loadedFingerprint; // the register as the list last loaded it

    LicenseListModel *m_model = nullptr; // the loaded rows (object name adoqryMain)
    LicenseListProxy *m_proxy = nullptr; // their search and sort (object name dsMain)
    ListSortMarkers m_markers;
    QList<QAction *> m_running; // commands running with their action disabled
    bool m_shown = false;
};
