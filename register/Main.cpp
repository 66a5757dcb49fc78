/*
 * Runs the register's main window, from building its controls to the commands on the listed
 * licences. Rows go from the store into m_model, through m_proxy, which filters and sorts them, to
 * the grid dbgMain. Buttons, menu entries and keys trigger shared QActions, whose handlers run
 * inside RunCommand; loading and searching both end in adoqryMainAfterOpen, which brings actions,
 * counts and focus up to date. Beside that, driver notifications and a timer watch for changes by
 * others and show a notice instead of reloading. The constructor builds the controls, but the
 * first load waits for the first show.
 */
#include "register/Main.h"

#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/NewerChange.h"
#include "core/Progress.h"
#include "core/RecycleBin.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserSettings.h"
#include "exchange/ExcelExportCommand.h"
#include "exchange/ExcelImportCommand.h"
#include "exchange/UncImportCommand.h"
#include "register/HickeyInfo.h"
#include "register/ListColumnLayout.h"
#include "register/RecycleBinForm.h"
#include "register/RestoreBackupForm.h"
#include "settings/Option.h"
#include "upload/SendToBureau.h"
#include "upload/UploadHistoryForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <vector>

// The grid's title row: title buttons showing each column's three-state sort marker.
// A click reports the column together with whether Ctrl was held.
class ListTitleHeader : public QHeaderView {
    Q_OBJECT
public:
    // sectionClicked carries no key modifiers, so the Ctrl state noted by the mouse handlers is
    // added here. The markers are held by reference and read at each paint, so a changed marker
    // shows after a repaint.
    ListTitleHeader(const ListSortMarkers &markers, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_markers(markers)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
        connect(this, &QHeaderView::sectionClicked, this, [this](int column) { emit titleClicked(column, m_ctrl); });
    }

    // The width the column's title needs to show whole, its sort marker included.
    int titleWidth(int logicalIndex) const
    {
        // sectionSizeFromContents counts a sort marker only when QHeaderView's own indicator is
        // switched on, which this class does not do. The marker's size and a margin are added so
        // that the title is not cut when a marker appears.
        return sectionSizeFromContents(logicalIndex).width() + style()->pixelMetric(QStyle::PM_HeaderMarkSize) +
               style()->pixelMetric(QStyle::PM_HeaderMargin);
    }

signals:
    void titleClicked(int column, bool ctrl);

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        QHeaderView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Read before the base call, because that call emits sectionClicked and so titleClicked.
        // The state at release decides: Ctrl held at the press but let go before the button counts
        // as a plain click.
        m_ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        QHeaderView::mouseReleaseEvent(event);
    }

    // The style draws each column's own marker.
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        // The base fills the option first; the marker set afterwards replaces its single-column
        // indicator, which lets several titles show a marker at once.
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        switch (m_markers.marker(logicalIndex)) {
        case ListSortMarkers::None: option->sortIndicator = QStyleOptionHeader::None; break;
        case ListSortMarkers::Down: option->sortIndicator = QStyleOptionHeader::SortDown; break;
        case ListSortMarkers::Up: option->sortIndicator = QStyleOptionHeader::SortUp; break;
        }
    }

private:
    const ListSortMarkers &m_markers;
    bool m_ctrl = false;
};

// The grid's row indicator column: an arrow marks the current row.
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
    {
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    // The row is a view row, -1 for none. The whole viewport is repainted, as both the row losing
    // the arrow and the one gaining it must be drawn again.
    void setCurrentRow(int row)
    {
        if (row == m_current)
            return;
        m_current = row;
        viewport()->update();
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (logicalIndex != m_current)
            return;
        // Drawn at the first paint that needs it and then kept, hence mutable in a const method.
        // The triangle points right, from x 1.5 to its tip at (6.5, 4).
        if (m_arrow.isNull()) {
            QPixmap arrow(8, 8);
            arrow.fill(Qt::transparent);
            QPainter painter(&arrow);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::WindowText));
            painter.drawPolygon(QPolygonF({QPointF(1.5, 0), QPointF(1.5, 8), QPointF(6.5, 4)}));
            painter.end();
            m_arrow = QIcon(arrow);
        }
        option->icon = m_arrow;
        option->iconAlignment = Qt::AlignCenter;
    }

private:
    int m_current = -1;
    mutable QIcon m_arrow;
};

namespace {

// The grid's column widths until the window is shown and sizes them to their contents.
constexpr int ColumnWidths[int(ListColumn::Count)] = {178, 102, 139, 82, 63, 58, 97, 96, 98};
// A text of the usual length of each column, so that a column is wide enough for its
// values before the register holds any (a new installation starts empty).
const char *const TypicalText[int(ListColumn::Count)] = {"某某市某某医疗器械有限公司",
                                                         "琼食药监械经营许20160001号",
                                                         "某某省某某市某某区某某路123号",
                                                         "欧阳某某",
                                                         "A-GD-16-0001",
                                                         "待上传",
                                                         "2024-03-03",
                                                         "2027-01-31",
                                                         "2027-01-31"};
// The widest a column gets from its contents alone; the long text columns grow further
// with the window.
constexpr int WidestFromContents = 360;
// The narrowest a long text column gets when the window is made small.
constexpr int NarrowestLongColumn = 100;
// How much of the screen the window takes at its first start.
constexpr double FirstStartShare = 0.8;
// How long a confirmation stays in the status bar.
constexpr int MessageMilliseconds = 15000;

// The enterprise name and the registered address: the long texts, which take the spare width.
bool stretches(int column)
{
    // These columns absorb a change of the window's width in fitColumnsTo; the others keep theirs.
    return column == int(ListColumn::CORP_NAME) || column == int(ListColumn::REG_ADDRESS);
}

// Written by saveLayout and read by restoreLayout; a key changed here leaves a layout stored under
// the old one unread.
const QString LayoutGeometry = QStringLiteral("MainWindow/geometry");
const QString LayoutState = QStringLiteral("MainWindow/state");
const QString LayoutColumns = QStringLiteral("MainWindow/columns");

// What the list's colours mean, in the colours themselves.
QString legendText()
{
    // name() turns each colour into #rrggbb text for the legend's markup, which is why its label
    // is set to rich text.
    return Messages::ExpiryLegend(ExpiredRowText().name(), ExpiringRowBackground().name());
}

QWidget *bandPanel(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

// A button bound to an action: pressing it runs the action, and it is enabled and
// disabled with the action. Its caption is its own.
QPushButton *actionButton(const QString &name, const QString &caption, QAction *action, int width, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setMinimumSize(width, 25);
    button->setAutoDefault(false);
    // Copied once at the start, as QAction::changed tells only of later changes. The two
    // connections have the action and the button as context, so each ends when either of the pair
    // is destroyed.
    button->setEnabled(action->isEnabled());
    QObject::connect(button, &QPushButton::clicked, action, [action] {
        if (action->isEnabled())
            action->trigger();
    });
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

QLabel *rowLabel(const QString &name, const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setMinimumWidth(65);
    return label;
}

QLineEdit *searchEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFixedWidth(95);
    edit->setToolTip(Messages::SearchFieldTip());
    return edit;
}

// The office emblem at the top left.
QPixmap logoPixmap()
{
    QPixmap pixmap(82, 82);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1d, 0x4e, 0x89), 3));
    painter.setBrush(QColor(0x2f, 0x6f, 0xb5));
    // The circle and both bars centre on (41, 41), the middle of the 82 pixel square: each bar
    // runs from 34 to 48 one way and from 17 to 65 the other.
    painter.drawEllipse(QRectF(5, 5, 72, 72));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(34, 17, 14, 48), 2, 2);
    painter.drawRoundedRect(QRectF(17, 34, 48, 14), 2, 2);
    return pixmap;
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Mervanta"));
    // Model and proxy come before the actions, because buildActions calls updateListActions, which
    // asks m_proxy for its row count.
    m_model = new LicenseListModel(this);
    m_model->setObjectName(QStringLiteral("adoqryMain"));
    m_proxy = new LicenseListProxy(this);
    m_proxy->setObjectName(QStringLiteral("dsMain"));
    m_proxy->setListModel(m_model);

    // The order matters: the buttons of buildWindow bind to the actions, and connectCommands needs
    // the search fields and the expiry box that buildWindow makes.
    buildActions();
    buildWindow();
    connectCommands();
    Share().setListReloader([this] { ReloadList(); });
    Share().setStatusTeller([this](const QString &text) { showStatusMessage(text); });
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // The callbacks capture this window; left in place, they would reach a destroyed object at the
    // next reload or message.
    Share().setListReloader({});
    Share().setStatusTeller({});
}

// ---------------------------------------------------------------------------------------
// Building the window

void TfrmMain::buildActions()
{
    const auto make = [this](const QString &name, const QString &caption) {
        auto *action = new QAction(caption, this);
        // action() finds an action by this name, so renaming one also means changing whoever looks
        // it up.
        action->setObjectName(name);
        return action;
    };
    actAdd = make(QStringLiteral("actAdd"), QStringLiteral("添加... &A"));
    actModify = make(QStringLiteral("actModify"), QStringLiteral("编辑... &M"));
    actDelete = make(QStringLiteral("actDelete"), QStringLiteral("删除 &D"));
    actImportExcel = make(QStringLiteral("actImportExcel"), QStringLiteral("导入&Excel..."));
    actImportUnc = make(QStringLiteral("actImportUnc"), QStringLiteral("导入&Unc..."));
    actExportExcel = make(QStringLiteral("actExportExcel"), QStringLiteral("导出Ex&cel..."));
    actSendToNelvor = make(QStringLiteral("actSendToNelvor"), QStringLiteral("传送到国家局... &S"));
    actQuit = make(QStringLiteral("actQuit"), QStringLiteral("退出 &X"));
    actOption = make(QStringLiteral("actOption"), QStringLiteral("设置... &O"));
    actFind = make(QStringLiteral("actFind"), QStringLiteral("查询 &F"));
    actRefresh = make(QStringLiteral("actRefresh"), QStringLiteral("刷新 F5"));
    actViewAll = make(QStringLiteral("actViewAll"), QStringLiteral("显示全部 &V"));
    actUploadHistory = make(QStringLiteral("actUploadHistory"), QStringLiteral("上报记录... &R"));
    actRecycleBin = make(QStringLiteral("actRecycleBin"), QStringLiteral("回收站... &B"));
    actBackup = make(QStringLiteral("actBackup"), QStringLiteral("备份数据... &P"));
    actRestoreBackup = make(QStringLiteral("actRestoreBackup"), QStringLiteral("从备份恢复... &H"));
    // Until the list is open it has no rows.
    updateListActions();

    // The menu takes the same action objects as the buttons, so disabling an action greys both.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({actAdd, actModify, actDelete});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({actImportExcel, actImportUnc, actExportExcel});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({actSendToNelvor, actUploadHistory});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actRecycleBin);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({actBackup, actRestoreBackup});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actOption);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actRefresh);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(actQuit);

    // F5 anywhere in the window refreshes, whichever control has the focus.
    auto *refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refreshKey->setObjectName(QStringLiteral("FormKeyDownF5"));
    refreshKey->setContext(Qt::WindowShortcut);
    connect(refreshKey, &QShortcut::activated, this, [this] {
        if (actRefresh->isEnabled())
            actRefresh->trigger();
    });
    // Ctrl+F goes to the search, in its first field.
    auto *findKey = new QShortcut(QKeySequence::Find, this);
    findKey->setObjectName(QStringLiteral("FormKeyDownCtrlF"));
    findKey->setContext(Qt::WindowShortcut);
    connect(findKey, &QShortcut::activated, this, [this] {
        // The field does not exist yet when this is connected; buildWindow makes it before the
        // window can receive a key.
        edtCORP_NAME->setFocus(Qt::ShortcutFocusReason);
        edtCORP_NAME->selectAll();
    });
}

void TfrmMain::buildWindow()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Top band: the logo, then the command row above the search row.
    QWidget *Panel5 = bandPanel(QStringLiteral("Panel5"), central);
    // The 82 pixels hold the two rows of 41, Panel1 and Panel3, and match the height of the logo.
    Panel5->setFixedHeight(82);
    auto *top = new QHBoxLayout(Panel5);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    QWidget *Panel6 = bandPanel(QStringLiteral("Panel6"), Panel5);
    Panel6->setFixedWidth(88);
    auto *Image1 = new QLabel(Panel6);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(logoPixmap());
    Image1->setGeometry(3, 0, 82, 82);
    top->addWidget(Panel6);
    QWidget *Panel7 = bandPanel(QStringLiteral("Panel7"), Panel5);
    auto *rows = new QVBoxLayout(Panel7);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    top->addWidget(Panel7, 1);

    QWidget *Panel1 = bandPanel(QStringLiteral("Panel1"), Panel7);
    Panel1->setFixedHeight(41);
    auto *commands = new QHBoxLayout(Panel1);
    commands->setContentsMargins(0, 8, 11, 8);
    commands->setSpacing(5);
    commands->addStretch(1);
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn10"), QStringLiteral("参数设置... &O"), actOption, 89, Panel1));
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn1"), QStringLiteral("导入&Excel..."), actImportExcel, 75, Panel1));
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn2"), QStringLiteral("导入&Unc..."), actImportUnc, 75, Panel1));
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn3"), QStringLiteral("导出Ex&cel..."), actExportExcel, 75, Panel1));
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn4"), QStringLiteral("传送到国家局... &S"), actSendToNelvor, 113, Panel1));
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn13"), QStringLiteral("上报记录... &R"), actUploadHistory, 75, Panel1));
    commands->addWidget(
        actionButton(QStringLiteral("BitBtn14"), QStringLiteral("回收站... &B"), actRecycleBin, 65, Panel1));
    commands->addWidget(actionButton(QStringLiteral("BitBtn5"), QStringLiteral("退出 &X"), actQuit, 75, Panel1));
    rows->addWidget(Panel1);

    QWidget *Panel3 = bandPanel(QStringLiteral("Panel3"), Panel7);
    Panel3->setFixedHeight(41);
    auto *search = new QHBoxLayout(Panel3);
    search->setContentsMargins(5, 5, 0, 8);
    search->setSpacing(4);
    edtCORP_NAME = searchEdit(QStringLiteral("edtCORP_NAME"), Panel3);
    edtLICENSE_NUM = searchEdit(QStringLiteral("edtLICENSE_NUM"), Panel3);
    EdtOrg = searchEdit(QStringLiteral("EdtOrg"), Panel3);
    search->addWidget(rowLabel(QStringLiteral("Label2"), QStringLiteral("企业名称："), Panel3));
    search->addWidget(edtCORP_NAME);
    search->addSpacing(2);
    search->addWidget(rowLabel(QStringLiteral("Label3"), QStringLiteral("许可证号："), Panel3));
    search->addWidget(edtLICENSE_NUM);
    search->addSpacing(2);
    search->addWidget(rowLabel(QStringLiteral("Label1"), QStringLiteral("发证机关："), Panel3));
    search->addWidget(EdtOrg);
    search->addSpacing(2);
    cbxExpiry = new QComboBox(Panel3);
    cbxExpiry->setObjectName(QStringLiteral("cbxExpiry"));
    // The order of the entries is part of the search: actFindExecute casts the index straight to
    // ExpiryFilter, and actViewAllExecute goes back to entry 0. A new entry needs its enum value
    // at the same place.
    cbxExpiry->addItems({QStringLiteral("全部"), QStringLiteral("30 天内到期"), QStringLiteral("90 天内到期"),
                         QStringLiteral("已过期")});
    cbxExpiry->setToolTip(Messages::ExpiryFilterTip() + Messages::ExpiryLegendTip());
    QLabel *Label4 = rowLabel(QStringLiteral("Label4"), QStringLiteral("到期："), Panel3);
    // Undoes the 65 pixel minimum of rowLabel, so this short caption stands right beside its box.
    Label4->setMinimumWidth(0);
    Label4->setBuddy(cbxExpiry);
    search->addWidget(Label4);
    search->addWidget(cbxExpiry);
    search->addWidget(actionButton(QStringLiteral("BitBtn9"), QStringLiteral("查询 &F"), actFind, 56, Panel3));
    search->addWidget(actionButton(QStringLiteral("BitBtn12"), QStringLiteral("显示全部 &V"), actViewAll, 81, Panel3));
    search->addStretch(1);
    rows->addWidget(Panel3);
    column->addWidget(Panel5);

    buildGrid();
    dbgMain->setParent(central);
    column->addWidget(dbgMain, 1);

    // Bottom band: add, modify, delete at the right.
    QWidget *Panel2 = bandPanel(QStringLiteral("Panel2"), central);
    Panel2->setFixedHeight(41);
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 8, 13, 8);
    bottom->setSpacing(5);
    bottom->addStretch(1);
    bottom->addWidget(actionButton(QStringLiteral("BitBtn6"), QStringLiteral("增加新企业... &A"), actAdd, 102, Panel2));
    bottom->addWidget(actionButton(QStringLiteral("BitBtn7"), QStringLiteral("数据修改... &M"), actModify, 91, Panel2));
    bottom->addWidget(actionButton(QStringLiteral("BitBtn8"), QStringLiteral("删除 &D"), actDelete, 75, Panel2));
    column->addWidget(Panel2);
    setCentralWidget(central);

    buildStatusBar();
    // Comes after the grid and the status bar, since it needs the titles and replaces the default
    // widths set in buildGrid. When it returns false, FormShow sizes the columns to their
    // contents.
    m_columnsKept = restoreLayout();
}

bool TfrmMain::restoreLayout()
{
    const auto store = OpenUserSettings();
    // An absent setting gives an empty byte array, which restoreGeometry rejects, so a first start
    // falls into this branch.
    if (!restoreGeometry(store->value(LayoutGeometry).toByteArray())) {
        // A first start: most of the screen, centred on it.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // The available area leaves out the taskbar. An area of 1920 by 1040 at the origin
            // gives a window of 1536 by 832, placed at (192, 104).
            const QSize size(int(area.width() * FirstStartShare), int(area.height() * FirstStartShare));
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area));
        }
    }
    restoreState(store->value(LayoutState).toByteArray());
    // The header's state holds widths and order together. The result says whether it was usable;
    // the empty array of a first start gives false.
    return m_titles->restoreState(store->value(LayoutColumns).toByteArray());
}

void TfrmMain::saveLayout() const
{
    const auto store = OpenUserSettings();
    store->setValue(LayoutGeometry, saveGeometry());
    store->setValue(LayoutState, saveState());
    store->setValue(LayoutColumns, m_titles->saveState());
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Quitting by the menu or the button also passes here, as actQuitExecute calls close().
    saveLayout();
    QMainWindow::closeEvent(event);
}

// Each shown column gets the larger of what its cells and its typical text need, up to
// WidestFromContents. With cells wanting 420 pixels, a typical text of 200 and a title of 80, a
// column gets 360 before the fitting to the window.
void TfrmMain::sizeColumnsToContents()
{
    const QFontMetrics metrics = dbgMain->fontMetrics();
    // Room around the text in a cell, as the typical text is measured bare: a focus margin of 2
    // gives 2 * (2 + 1) + 8 = 14 pixels.
    const int cellMargins = 2 * (dbgMain->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dbgMain) + 1) + 8;
    for (int c = 0; c < int(ListColumn::Count); ++c) {
        if (dbgMain->isColumnHidden(c))
            continue;
        const int typical = metrics.horizontalAdvance(QString::fromUtf8(TypicalText[c])) + cellMargins;
        // The cast is needed because QTableView declares sizeHintForColumn protected, while its
        // base class has it public.
        const int contents =
            std::min(std::max(static_cast<const QAbstractItemView *>(dbgMain)->sizeHintForColumn(c), typical),
                     WidestFromContents);
        // The title has the last word, even over the WidestFromContents limit, so it shows whole.
        m_titles->resizeSection(c, std::max(contents, m_titles->titleWidth(c)));
    }
    fitColumnsTo(dbgMain->viewport()->width());
}

// Starts from the present widths, so the long columns keep their proportion as far as minimums and
// rounding allow. With 500 pixels of other columns and long ones at 200 and 100, an available
// width of 1100 leaves 600 to share, and they become 400 and 200.
void TfrmMain::fitColumnsTo(int available)
{
    std::vector<int> shown;
    std::vector<ListColumnSpace> spaces;
    for (int c = 0; c < int(ListColumn::Count); ++c) {
        if (dbgMain->isColumnHidden(c))
            continue;
        // Hidden columns are left out of spaces, so shown maps a position in the result back to
        // the column's number.
        shown.push_back(c);
        const int title = m_titles->titleWidth(c);
        spaces.push_back(
            {m_titles->sectionSize(c), stretches(c) ? std::max(title, NarrowestLongColumn) : title, stretches(c)});
    }
    const std::vector<int> widths = FitListColumns(spaces, available);
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (m_titles->sectionSize(shown[i]) != widths[i])
            m_titles->resizeSection(shown[i], widths[i]);
}

void TfrmMain::buildGrid()
{
    dbgMain = new QTableView(this);
    dbgMain->setObjectName(QStringLiteral("dbgMain"));
    m_titles = new ListTitleHeader(m_markers, dbgMain);
    m_titles->setObjectName(QStringLiteral("dbgMainTitles"));
    dbgMain->setHorizontalHeader(m_titles);
    // The model must be set before the widths and before the selection model is connected: the
    // header has no sections without a model, and setModel installs a new selection model.
    dbgMain->setModel(m_proxy);
    dbgMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dbgMain->setWordWrap(false);
    // Tab goes on to the next control; the arrow keys move within the grid.
    dbgMain->setTabKeyNavigation(false);
    // eventFilter takes key presses from the grid and resizes from its viewport, the viewport's
    // width being what the columns have to fill.
    dbgMain->installEventFilter(this);
    dbgMain->viewport()->installEventFilter(this);
    dbgMain->setFrameShape(QFrame::Box);
    dbgMain->setFrameShadow(QFrame::Plain);
    // With this policy Qt leaves the event to the parent, so a right click on the grid reaches the
    // window's contextMenuEvent.
    dbgMain->setContextMenuPolicy(Qt::NoContextMenu);
    // The selection stays visible when the grid has no focus.
    QPalette palette = dbgMain->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    dbgMain->setPalette(palette);
    // The row indicator column at the left.
    auto *indicator = new RowIndicator(dbgMain);
    indicator->setObjectName(QStringLiteral("dbgMainIndicator"));
    dbgMain->setVerticalHeader(indicator);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setDefaultSectionSize(dbgMain->fontMetrics().height() + 6);
    indicator->setFixedWidth(12);
    m_titles->setSectionResizeMode(QHeaderView::Interactive);
    m_titles->setStretchLastSection(false);
    // The operator may put the columns in another order; it is kept with their widths.
    m_titles->setSectionsMovable(true);
    for (int c = 0; c < int(ListColumn::Count); ++c)
        m_titles->resizeSection(c, ColumnWidths[c]);

    connect(m_titles, &ListTitleHeader::titleClicked, this,
            [this](int column, bool ctrl) { dbgMainTitleBtnClick(column, ctrl); });
    connect(dbgMain, &QAbstractItemView::doubleClicked, this, [this] { dbgMainDblClick(); });
    // With no current row the index is invalid and its row is -1, which takes the arrow away.
    connect(dbgMain->selectionModel(), &QItemSelectionModel::currentRowChanged, indicator,
            [indicator](const QModelIndex &current) { indicator->setCurrentRow(current.row()); });
}

void TfrmMain::buildStatusBar()
{
    QStatusBar *StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setMinimumHeight(19);
    // Panels 0 and 2 are captions for the values in 1 and 3. Width 0 marks panel 4, which has no
    // fixed width and stretches over what is left.
    const int widths[5] = {70, 150, 60, 150, 0};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(StatusBar1);
        panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        if (i == 1 || i == 3)
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (widths[i] > 0)
            panel->setFixedWidth(widths[i]);
        StatusBar1->addWidget(panel, widths[i] > 0 ? 0 : 1);
        m_panels[i] = panel;
    }
    // The notice that another operator changed the shared register; shown only then.
    auto *changed = new QLabel(StatusBar1);
    changed->setObjectName(QStringLiteral("StatusBar1Panel6"));
    QPalette red = changed->palette();
    red.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
    changed->setPalette(red);
    changed->hide();
    StatusBar1->addWidget(changed, 1);
    // Panel numbers do not follow the places on the bar: 6 stands to the left of 5, which is a
    // permanent widget at the right.
    m_panels[6] = changed;
    // The confirmation of the last command that did its work, for a while.
    m_message = new QLabel(StatusBar1);
    m_message->setObjectName(QStringLiteral("StatusBar1Message"));
    // Plain text, so that a name or number with < or & in it shows as written.
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    StatusBar1->addWidget(m_message, 1);
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    m_messageTimer->setInterval(MessageMilliseconds);
    // Clearing goes through showStatusMessage, so the version panel comes back when the time is
    // up.
    connect(m_messageTimer, &QTimer::timeout, this, [this] { showStatusMessage(QString()); });
    // What the list's colours mean.
    m_legend = new QLabel(legendText(), StatusBar1);
    m_legend->setObjectName(QStringLiteral("StatusBar1Legend"));
    m_legend->setTextFormat(Qt::RichText);
    m_legend->setToolTip(Messages::ExpiryLegendTip());
    StatusBar1->addPermanentWidget(m_legend);
    // The licences that run out soon, over the whole register.
    auto *expiring = new QLabel(StatusBar1);
    expiring->setObjectName(QStringLiteral("StatusBar1Panel5"));
    expiring->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    expiring->setToolTip(Messages::ExpiryLegendTip());
    StatusBar1->addPermanentWidget(expiring);
    m_panels[5] = expiring;
    setStatusPanel(0, Messages::RecordsShownStatus());
    setStatusPanel(2, Messages::RecordCountStatus());
}

void TfrmMain::connectCommands()
{
    // The member pointer is copied into the connection, because the connection outlives this call.
    const auto command = [this](QAction *action, void (TfrmMain::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { RunCommand([&] { (this->*handler)(); }); });
    };
    command(actOption, &TfrmMain::actOptionExecute);
    command(actQuit, &TfrmMain::actQuitExecute);
    command(actFind, &TfrmMain::actFindExecute);
    command(actViewAll, &TfrmMain::actViewAllExecute);
    command(actRefresh, &TfrmMain::actRefreshExecute);
    command(actDelete, &TfrmMain::actDeleteExecute);
    // activated comes only from the operator's choice, not from setCurrentIndex, so the reset in
    // actViewAllExecute starts no second search.
    connect(cbxExpiry, &QComboBox::activated, this, [this] {
        if (actFind->isEnabled())
            actFind->trigger();
    });
    // Enter in a search field searches.
    for (QLineEdit *edit : {edtCORP_NAME, edtLICENSE_NUM, EdtOrg})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (actFind->isEnabled())
                actFind->trigger();
        });

    // Commands built in other folders
    connect(actAdd, &QAction::triggered, this, [this] { RunCommand([&] { LicenseAddCommand(*this); }); });
    connectGuarded(actModify, LicenseModifyCommand);
    connectWriting(actImportExcel, ExcelImportCommand);
    connectWriting(actImportUnc, UncImportCommand);
    connectGuarded(actExportExcel, ExcelExportCommand);
    connectWriting(actSendToNelvor, SendToBureauCommand);
    connect(actUploadHistory, &QAction::triggered, this, [this] { RunCommand([&] { UploadHistoryCommand(this); }); });
    connect(actRecycleBin, &QAction::triggered, this, [this] { RunCommand([&] { RecycleBinCommand(this); }); });
    connect(actBackup, &QAction::triggered, this, [this] { RunCommand([&] { BackupCommand(this); }); });
    connect(actRestoreBackup, &QAction::triggered, this, [this] {
        RunCommand([&] {
            // Called first, so that a refusal keeps the restore dialog from opening.
            RefuseWriteToReadOnlyRegister();
            RestoreBackupCommand(this);
        });
    });
}

// Disabling the action for the length of the command keeps a second press, say while its dialog is
// open, from starting it again. The command gets this window as its CommandHost.
void TfrmMain::connectGuarded(QAction *commandAction, void (*command)(CommandHost &))
{
    connect(commandAction, &QAction::triggered, this, [this, commandAction, command] {
        RunCommand([&] { runWithActionDisabled(commandAction, [&] { command(*this); }); });
    });
}

void TfrmMain::connectWriting(QAction *commandAction, void (*command)(CommandHost &))
{
    connect(commandAction, &QAction::triggered, this, [this, commandAction, command] {
        RunCommand([&] {
            // Stands outside runWithActionDisabled, so a refused write neither marks the action as
            // running nor starts the command.
            RefuseWriteToReadOnlyRegister();
            runWithActionDisabled(commandAction, [&] { command(*this); });
        });
    });
}

// ---------------------------------------------------------------------------------------
// The list

int TfrmMain::listRowCount() const
{
    return m_proxy->rowCount();
}

LicenseRow TfrmMain::listRow(int viewRow) const
{
    return m_proxy->record(viewRow);
}

LicenseRows TfrmMain::listedRows() const
{
    // The copy has the listed columns alone, and its rows are those the view shows: filtered, and
    // in the sorted order.
    const std::vector<LicenseColumn> &columns = LicenseListModel::listedColumns();
    LicenseRows rows(columns);
    const int count = listRowCount();
    rows.reserve(std::size_t(count));
    // One buffer serves all rows. It has room for every column, but only its first
    // columns().size() places are filled.
    std::array<QStringView, LicenseRows::Columns> values;
    for (int row = 0; row < count; ++row) {
        // In the rows' own order of columns, which is the table's.
        for (std::size_t f = 0; f < rows.columns().size(); ++f)
            values[f] = m_proxy->value(row, rows.columns()[f]);
        rows.append(values.data());
    }
    return rows;
}

int TfrmMain::loadedRowCount() const
{
    return m_model->recordCount();
}

int TfrmMain::currentListRow() const
{
    const QModelIndex current = dbgMain->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// A row outside the list clears the current index. Otherwise the row becomes current and the one
// selected row, and is scrolled into view.
void TfrmMain::setCurrentListRow(int viewRow)
{
    if (viewRow < 0 || viewRow >= listRowCount()) {
        dbgMain->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = m_proxy->index(viewRow, 0);
    dbgMain->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dbgMain->scrollTo(index);
}

QString TfrmMain::currentRecordId() const
{
    const int row = currentListRow();
    return row < 0 ? QString() : m_proxy->value(row, LicenseColumn::ID).toString();
}

// The search on the proxy is not touched here, and adoqryMainAfterOpen shows whether one is
// active. The notice of others' changes is cleared only after load() has returned, so a load that
// throws leaves it standing.
void TfrmMain::ReloadList()
{
    // The sort is dropped, markers and all, before the rows come anew, so they are not
    // sorted twice.
    m_markers.clear();
    m_titles->viewport()->update();
    m_proxy->sortByColumn(-1, Qt::AscendingOrder);
    // Taken before the rows: a change between the two shows the notice later, never hides it.
    m_loadedFingerprint = Dm().store().ChangeFingerprint();
    m_model->load(Dm().store());
    // The list now shows what the register holds, the other operators' changes included.
    setStatusPanel(6, QString());
    // Repeated at each load because the connection may have a new driver by then; when the window
    // already listens on it, the call returns early.
    listenForRegisterChanges();
    // Like a freshly opened list, the first row is current and none is selected.
    dbgMain->selectionModel()->setCurrentIndex(m_proxy->index(0, 0), QItemSelectionModel::NoUpdate);
    adoqryMainAfterOpen();
}

void TfrmMain::setListUpdatesEnabled(bool enabled)
{
    dbgMain->setUpdatesEnabled(enabled);
    dbgMain->viewport()->setUpdatesEnabled(enabled);
}

QAction *TfrmMain::action(const QString &objectName) const
{
    // A new action must be added to this list to be found by name; an unknown name gives null.
    for (QAction *candidate :
         {actAdd, actModify, actDelete, actImportExcel, actImportUnc, actExportExcel, actSendToNelvor, actQuit,
          actOption, actFind, actRefresh, actViewAll, actUploadHistory, actRecycleBin, actBackup, actRestoreBackup})
        if (candidate->objectName() == objectName)
            return candidate;
    return nullptr;
}

void TfrmMain::runWithActionDisabled(QAction *commandAction, const std::function<void()> &body)
{
    // The actions that need rows in the list.
    const bool needsRows = commandAction == actModify || commandAction == actDelete ||
                           commandAction == actExportExcel || commandAction == actSendToNelvor;
    struct Running {
        TfrmMain &window;
        QAction *action;
        bool needsRows;
        // A destructor, so the action comes back also when body throws. The rows there are by then
        // decide: after a delete that emptied the list, actDelete stays disabled.
        ~Running()
        {
            window.m_running.removeOne(action);
            action->setEnabled(!needsRows || window.listRowCount() > 0);
        }
    } running{*this, commandAction, needsRows};
    // The entry in m_running keeps updateListActions from enabling the action when body reloads
    // the list, and tells watchConnection that the connection is in use.
    m_running.append(commandAction);
    commandAction->setEnabled(false);
    body();
}

// Remembers the current and the selected rows by their place in the model, as view rows shift with
// a sort or a search. The change may therefore touch the proxy only: after a reload the same
// source rows could be other licences.
void TfrmMain::keepSelection(const std::function<void()> &change)
{
    QItemSelectionModel *selection = dbgMain->selectionModel();
    const int current = m_proxy->sourceRowOf(currentListRow());
    std::vector<int> selected;
    for (const QModelIndex &index : selection->selectedRows())
        selected.push_back(m_proxy->sourceRowOf(index.row()));
    // The grid stays scrolled sideways as it was: a title clicked on the right stays in view.
    const int across = dbgMain->horizontalScrollBar()->value();
    change();

    std::vector<int> rows;
    // A row the new search hides has no view row and drops out of the selection.
    for (int source : selected)
        if (const int row = m_proxy->proxyRowOf(source); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    QItemSelection restored;
    const int lastColumn = m_proxy->columnCount() - 1;
    // Neighbouring rows are joined into one range, which keeps the selection small on a long list:
    // rows 2, 3, 4 and 7 become the ranges 2 to 4 and 7 to 7.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        restored.select(m_proxy->index(rows[i], 0), m_proxy->index(rows[end - 1], lastColumn));
        i = end;
    }
    // When the current row is hidden now, row 0 becomes current instead. NoUpdate moves the
    // current index without selecting the row.
    const int row = m_proxy->proxyRowOf(current);
    selection->setCurrentIndex(m_proxy->index(qMax(row, 0), 0), QItemSelectionModel::NoUpdate);
    if (!restored.isEmpty())
        selection->select(restored, QItemSelectionModel::Select);
    // Comes last, because making a cell in column 0 current may scroll the grid to the left.
    dbgMain->horizontalScrollBar()->setValue(across);
}

// An action in m_running is passed over: runWithActionDisabled sets it when its command ends.
void TfrmMain::updateListActions()
{
    const bool hasRows = m_proxy->rowCount() > 0;
    for (QAction *action : {actModify, actDelete, actExportExcel, actSendToNelvor})
        if (!m_running.contains(action))
            action->setEnabled(hasRows);
}

QString TfrmMain::statusPanelText(int panel) const
{
    // Panels 0 to 6 exist, and another number gives an empty text. setStatusPanel needs a number
    // in that range.
    return panel >= 0 && panel < 7 ? m_panels[panel]->text() : QString();
}

void TfrmMain::setStatusPanel(int panel, const QString &text)
{
    m_panels[panel]->setText(text);
    // The notice of another operator's change takes the place of the version panel and of
    // the colours' legend while it is shown, so it is read whole however narrow the window.
    if (panel == 6) {
        m_panels[6]->setVisible(!text.isEmpty());
        // The version panel returns only when neither the notice nor a confirmation holds its
        // place; showStatusMessage makes the same test from its side.
        m_panels[4]->setVisible(text.isEmpty() && m_message->text().isEmpty());
        m_legend->setVisible(text.isEmpty());
    }
}

QString TfrmMain::statusMessage() const
{
    return m_message->text();
}

void TfrmMain::showStatusMessage(const QString &text)
{
    // Like the notice, it stands where the version panel was.
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    m_panels[4]->setVisible(text.isEmpty() && m_panels[6]->text().isEmpty());
    // Starting a running timer begins its time anew, so a second message also stays for the full
    // 15 seconds.
    if (text.isEmpty())
        m_messageTimer->stop();
    else
        m_messageTimer->start();
}

void TfrmMain::listenForRegisterChanges()
{
    const QString channel = Dm().store().ChangeChannel();
    // A store without a channel has nothing to listen to, and the connection watch below is then
    // not started either.
    if (channel.isEmpty())
        return;
    QSqlDriver *driver = Dm().adoConn().driver();
    // Both the driver and the subscription are tested: after a reconnect the driver may be another
    // object, or the same one without its subscription.
    if (!driver || (driver == m_listening && driver->subscribedToNotifications().contains(channel)))
        return;
    // Without this, connecting again on the same driver would handle each notification twice.
    if (m_listening)
        disconnect(m_listening, nullptr, this, nullptr);
    m_listening = driver;
    // Read once and copied into the handler with the channel, so a notification is judged without
    // asking the store.
    const QString mark = Dm().store().OwnChangeMark();
    connect(driver, &QSqlDriver::notification, this,
            [this, channel, mark](const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload) {
                // The program's own changes: through the window's connection, or through
                // one an import opened beside it.
                const bool own = source == QSqlDriver::SelfSource || payload.toString() == mark;
                registerChanged(name == channel, own);
            });
    if (!driver->subscribedToNotifications().contains(channel))
        driver->subscribeToNotification(channel);
    // Made once. The timer is single-shot and watchConnection starts it again when it is done, so
    // checks do not pile up however long a reconnect takes.
    if (!m_connectionWatch) {
        m_connectionWatch = new QTimer(this);
        m_connectionWatch->setSingleShot(true);
        connect(m_connectionWatch, &QTimer::timeout, this, &TfrmMain::watchConnection);
        m_connectionWatch->start(1000);
    }
}

void TfrmMain::watchConnection()
{
    const auto again = [this](int seconds) { m_connectionWatch->start(seconds * 1000); };
    // A command, a dialog or a long operation has the connection; it reconnects itself.
    const bool idle = m_running.isEmpty() && !QApplication::activeModalWidget() && !Progress::Innermost();
    // While the connection holds or is in use, the next look comes in a second and the delay
    // between tries goes back to 1.
    if (!idle || !Dm().store().ConnectionEnded()) {
        m_reconnectDelay = 1;
        again(1);
        return;
    }
    // Each try waits at most the connect time-out.
    QString error;
    QString now;
    // An error of the program's own leaves now empty, just as a failed reconnect does, and both
    // lead to another try.
    try {
        if (Dm().reconnectIfLost(&error))
            now = Dm().store().ChangeFingerprint();
    } catch (const MervantaError &) {
    }
    if (now.isEmpty()) {
        // The waits grow with each failed try: 1, 2, 4, 8, 16 and 32 seconds, then 60, since 64 is
        // cut to the limit.
        again(m_reconnectDelay);
        m_reconnectDelay = qMin(2 * m_reconnectDelay, 60);
        return;
    }
    m_reconnectDelay = 1;
    listenForRegisterChanges();
    // Notifications sent while the connection was down do not arrive later. Comparing the
    // fingerprint with the one taken at the last load finds such changes.
    if (now != m_loadedFingerprint)
        setStatusPanel(6, Messages::RegisterChangedNotice());
    again(1);
}

void TfrmMain::registerChanged(bool onRegisterChannel, bool own)
{
    // The program's own changes reload the list themselves.
    if (own || !onRegisterChannel)
        return;
    setStatusPanel(6, Messages::RegisterChangedNotice());
}

void TfrmMain::focusGrid()
{
    if (dbgMain->isVisible() && dbgMain->isEnabled())
        dbgMain->setFocus();
}

// ---------------------------------------------------------------------------------------
// Events

void TfrmMain::FormCreate()
{
    // A data file that may only be read keeps what it holds; the send is refused anyway.
    RunCommand([] {
        // Only an empty address is filled in, so one that is already set stays.
        if (!Dm().readOnly() && SystemInfo().GetIp().isEmpty())
            SystemInfo().SetIp(TSystemInfo::DefaultUploadUrl());
    });
    // Start-up goes on whatever the operator does in the options dialog.
    RunCommand([] {
        // Either value being empty opens the dialog, so it comes again at each start until both
        // are filled in.
        if (SystemInfo().GetZoneCode().isEmpty() || SystemInfo().GetMonitorOrgName().isEmpty())
            Share().ShowOptions<TfrmOption>();
    });
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window gets a show event again when it comes back from being minimised. Without this test
    // the list would be reloaded each time, losing its sort.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TfrmMain::FormShow()
{
    // Hidden after restoreLayout has run, because the stored header state also carries which
    // columns are hidden.
    dbgMain->setColumnHidden(int(ListColumn::GSP_NUM), true);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Mervanta"));
    setWindowTitle(QStringLiteral("Mervanta"));
    setStatusPanel(4, QStringLiteral("Tarnovel  2007.03.30"));
    // The rows are loaded before the columns are sized, as the sizing measures their contents.
    RunCommand([this] { ReloadList(); });
    setStatusPanel(1, Messages::AllDataStatus());
    if (!m_columnsKept)
        sizeColumnsToContents();
    // From here on FormResize fits the columns: it ignores resizes while this value is negative.
    m_gridWidth = dbgMain->viewport()->width();
    focusGrid();
}

// The common end of a load and a search. Panel 3 counts the rows the proxy lets through, while
// panel 5 is counted by the model, so a search does not narrow it.
void TfrmMain::adoqryMainAfterOpen()
{
    updateListActions();
    setStatusPanel(3, Messages::RecordCountValue(listRowCount()));
    setStatusPanel(1, m_proxy->search().isEmpty() ? Messages::AllDataStatus() : Messages::SearchResultStatus());
    setStatusPanel(5, Messages::Expiring90DaysStatus(m_model->expiringWithin90Days(QDate::currentDate())));
    focusGrid();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // The resize goes on to the base class after FormResize has used it; a key press that
    // dbgMainKeyDown reports as handled stops here and does not reach the grid.
    if (watched == dbgMain->viewport() && event->type() == QEvent::Resize)
        FormResize();
    else if (watched == dbgMain && event->type() == QEvent::KeyPress)
        return dbgMainKeyDown(static_cast<QKeyEvent *>(event));
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormResize()
{
    // Before the window is first shown its columns are not laid out yet.
    const int width = dbgMain->viewport()->width();
    if (m_gridWidth < 0 || width == m_gridWidth)
        return;
    // Kept before the columns change, so that a further resize at the same width ends at the test
    // above.
    m_gridWidth = width;
    fitColumnsTo(width);
}

bool TfrmMain::dbgMainKeyDown(QKeyEvent *event)
{
    // Enter on the numeric pad carries KeypadModifier and must still count. With Shift, Ctrl or
    // Alt held the key is left to the grid.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: dbgMainDblClick(); return true;
    case Qt::Key_Delete:
        if (actDelete->isEnabled())
            actDelete->trigger();
        // Reported as handled even when the action is disabled, so the grid does not act on the
        // key.
        return true;
    default: return false;
    }
}

void TfrmMain::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() returns without waiting for a choice; the chosen entry arrives through its action's
    // triggered signal.
    PopupMenu1->popup(event->globalPos());
    event->accept();
}

void TfrmMain::dbgMainTitleBtnClick(int column, bool ctrl)
{
    // Returns before the markers are touched, so a click on the titles of an empty list does not
    // leave a marker behind.
    if (!m_model->isOpen() || listRowCount() == 0)
        return;
    if (column < 0 || column >= int(ListColumn::Count) || !ListColumnSortable(ListColumn(column)))
        return;
    // The markers change first and give the direction for the sort. The sort touches the proxy
    // alone, as keepSelection requires.
    const Qt::SortOrder order = m_markers.click(column, ctrl);
    keepSelection([&] { m_proxy->sortByColumn(column, order); });
    m_titles->viewport()->update();
}

void TfrmMain::dbgMainDblClick()
{
    // Enter in the grid also comes here, and can be pressed with no rows in the list.
    if (listRowCount() > 0 && actModify->isEnabled())
        actModify->trigger();
}

// ---------------------------------------------------------------------------------------
// Commands

void TfrmMain::actFindExecute()
{
    // The search is put together whole before it is applied, with today's date fixed in it, so the
    // rows are tested against the same day.
    const ListSearch search{ListSearchText(edtCORP_NAME->text()), ListSearchText(edtLICENSE_NUM->text()),
                            ListSearchText(EdtOrg->text()), ExpiryFilter(cbxExpiry->currentIndex()),
                            QDate::currentDate()};
    keepSelection([&] { m_proxy->setSearch(search); });
    adoqryMainAfterOpen();
}

void TfrmMain::actViewAllExecute()
{
    // The fields are cleared along with the search, so that the next search does not bring the old
    // terms back. The sort stays, unlike after ReloadList.
    edtCORP_NAME->clear();
    edtLICENSE_NUM->clear();
    EdtOrg->clear();
    cbxExpiry->setCurrentIndex(0);
    keepSelection([&] { m_proxy->setSearch({}); });
    adoqryMainAfterOpen();
}

void TfrmMain::actRefreshExecute()
{
    ReloadList();
}

void TfrmMain::actDeleteExecute()
{
    const QModelIndexList selected = dbgMain->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // Tested before the question, so the operator does not confirm a delete that is then refused.
    RefuseWriteToReadOnlyRegister();
    runWithActionDisabled(actDelete, [&] {
        if (!Share().Confirm(Messages::DeleteSelectedQuestion(selected.size()), Messages::ConfirmCaption(), true))
            return;
        // The rows as the list shows them: a row another operator wrote since is asked about
        // (with nothing held) before it goes, and tested again as it goes.
        std::vector<LicenseRow> seen;
        for (const QModelIndex &index : selected)
            seen.push_back(m_proxy->listed(index.row()));
        // Only the columns the list loads are compared; a change in another column does not bring
        // up the question.
        const std::vector<LicenseColumn> &compared = LicenseListModel::listedColumns();
        // The rows go whole into the recycle table, all of them or, on a failure, none.
        for (;;) {
            // A new outcome for each pass: an empty changed list ends the loop, and going ahead
            // after the question starts another pass.
            RecycleBin::MoveOutcome outcome;
            try {
                outcome = RecycleBin::MoveUnchangedToRecycleBin(Dm().store(), seen, compared, Share().NowText());
            } catch (const DatabaseError &error) {
                Share().AbortWithMessage(WriteFailureText(error, Messages::DeleteFailed()), Messages::FailedCaption());
            }
            if (outcome.changed.empty())
                break;
            // With three rows selected and one of them changed, the question speaks of 1. On going
            // ahead, that row's new state replaces the one in seen, matched by ID, and the next
            // pass tries all three again.
            const NewerChangeAnswer answer = AskAboutNewerChange(NewerChangeWrite::Delete, int(outcome.changed.size()));
            // Cancelling leaves the list and its selection as they are, without a reload.
            if (answer == NewerChangeAnswer::Cancel)
                return;
            if (answer == NewerChangeAnswer::ShowLatest)
                break; // the list is read again; nothing deleted
            // Deleted as they are now, should nobody write them again meanwhile.
            for (LicenseRow &row : seen)
                for (const LicenseRow &now : outcome.changed)
                    if (now.value(LicenseColumn::ID) == row.value(LicenseColumn::ID))
                        row = now;
        }
        // Runs while actDelete still counts as running, so the guard enables the action afterwards
        // by the rows left after the reload.
        ReloadList();
    });
}

void TfrmMain::actOptionExecute()
{
    Share().ShowOptions<TfrmOption>();
}

void TfrmMain::actQuitExecute()
{
    close();
}

#include "Main.moc"
