#pragma once

#include "register/LicenseList.h"

#include <QList>
#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class ListTitleHeader;

// The main window: the register's record list and the program's commands.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The record list as the grid shows it: searched and sorted.
    int listRowCount() const;
    LicenseRow listRow(int viewRow) const;
    // The grid's current row in view order, -1 when there is none.
    int currentListRow() const;
    void setCurrentListRow(int viewRow);
    // The current row's ID, empty when there is no current row.
    QString currentRecordId() const;

    // Closes and opens the list again: the search stays in force, the sort and its markers
    // are dropped.
    // Database errors reach the caller.
    void ReloadList();
    // Suspends and resumes the grid's display, for callers that reload after writing.
    void setListUpdatesEnabled(bool enabled);

    // The window's actions by object name (actAdd, actModify, ...); null for another name.
    QAction *action(const QString &objectName) const;
    // Runs a command with its action disabled; at the end, on every path, the action is
    // enabled again only when the list has rows.
    void runWithActionDisabled(QAction *commandAction, const std::function<void()> &body);

    // The text of a status bar panel (0 to 4).
    QString statusPanelText(int panel) const;
    QTableView *grid() const { return dbgMain; }
    const ListSortMarkers &sortMarkers() const { return m_markers; }

    // Handles a click on a grid column's title, as the grid does for a mouse click.
    void dbgMainTitleBtnClick(int column, bool ctrl);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildWindow();
    void buildActions();
    void buildGrid();
    void buildStatusBar();
    void connectCommands();

    void FormCreate();
    void FormShow();
    void FormResize();
    void adoqryMainAfterOpen();
    void focusGrid();
    void setStatusPanel(int panel, const QString &text);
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

public:
    // The actions; their captions are the context menu's texts.
    QAction *actAdd = nullptr;
    QAction *actModify = nullptr;
    QAction *actDelete = nullptr;
    QAction *actImportExcel = nullptr;
    QAction *actImportUnc = nullptr;
    QAction *actExportExcel = nullptr;
    QAction *actSendToNelvor = nullptr;
    QAction *actQuit = nullptr;
    QAction *actOption = nullptr;
    QAction *actFind = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actViewAll = nullptr;

private:
    QLineEdit *edtCORP_NAME = nullptr;
    QLineEdit *edtLICENSE_NUM = nullptr;
    QLineEdit *EdtOrg = nullptr;
    QTableView *dbgMain = nullptr;
    ListTitleHeader *m_titles = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QLabel *m_panels[5] = {};

    LicenseListModel *m_model = nullptr;
    LicenseListProxy *m_proxy = nullptr;
    ListSortMarkers m_markers;
    QList<QAction *> m_running; // commands running with their action disabled
    bool m_shown = false;
};
