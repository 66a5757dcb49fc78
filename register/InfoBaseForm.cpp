/*
 * Runs the licence editing window: it fills the inputs from a record or with defaults, checks and
 * saves them, and previews the certificate. Inputs carry the object names of the field catalogue,
 * and loading and reading back go by those names. The first show fills the window and then takes
 * two snapshots: Unchanged decides whether closing asks a question, and m_loadedTexts tells typed
 * values from loaded ones. A save checks the required inputs, strips spaces and calls SaveLicense,
 * whose result decides whether the window closes, empties for another record or shows the latest
 * one. A derived form calls watchKeys once its own inputs exist.
 */
#include "register/InfoBaseForm.h"

#include "core/Dm.h"
#include "core/LicenseFields.h"
#include "core/MessageFlags.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"
#include "core/UploadHistory.h"
#include "register/CertificatePreview.h"
#include "register/DatePicker.h"
#include "register/LicenseDates.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTextDocument>
#include <vector>

namespace {
// The memo shows lines; the record keeps them separated by CR LF.
QString memoText(const QPlainTextEdit *memo)
{
    // The raw text keeps every character as typed (a no-break space stays one).
    QString text = memo->document()->toRawText();
    // The raw text separates paragraphs with U+2029 and lines within a paragraph with U+2028. Both
    // become LF first, so one last replacement gives CR LF for every kind of break.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void setMemoText(QPlainTextEdit *memo, QString text)
{
    // The pairs go first. If single CRs were replaced before them, "a\r\nb" would become "a\n\nb"
    // and show an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->setPlainText(text);
}

QString today()
{
    return LicenseDateText(QDate::currentDate());
}

bool isEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The name of a column's input, as the field catalogue gives it.
QString inputName(LicenseColumn column)
{
    return QLatin1String(Field(column).editorWidget);
}

// The four inputs of the storehouse addresses: "STOREHOUSE_ADDRESS_1" to "_4".
QString storehouseInputName(int index)
{
    return inputName(LicenseColumn::STOREHOUSE_ADDRESS) + QStringLiteral("_%1").arg(index + 1);
}

// The columns the editor has one input for, each named as the catalogue says: every one
// with an input but the storehouse addresses, which are four inputs.
const std::vector<LicenseColumn> &inputColumns()
{
    // Built on the first call and kept. The order is that of the enum, not the tab order.
    static const std::vector<LicenseColumn> columns = [] {
        std::vector<LicenseColumn> list;
        for (int c = 0; c < int(LicenseColumn::Count); ++c)
            if (Field(LicenseColumn(c)).editorWidget && LicenseColumn(c) != LicenseColumn::STOREHOUSE_ADDRESS)
                list.push_back(LicenseColumn(c));
        return list;
    }();
    return columns;
}
} // namespace

TfrmInfoBaseForm::TfrmInfoBaseForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      qryOwn(std::make_unique<QSqlQuery>(Dm().adoConn())), m_printer(std::make_unique<CertificatePrinter>())
{
    setObjectName(QStringLiteral("frmInfoBaseForm"));
    setWindowTitle(QString());
    setFixedSize(799, 542);
    // A small face, as on the printed form: a line of text fits the 19-pixel inputs.
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
    setStyleSheet(QStringLiteral("QLineEdit, QPlainTextEdit { border: 1px solid #808080; }"
                                 "QCheckBox#IS_LOGOUT { background-color: rgb(255, 255, 200); }"));

    // The inputs, each on the certificate just after its printed label; the maximum
    // lengths are the widths of their columns.
    LICENSE_NUM = addEdit(LicenseColumn::LICENSE_NUM, QRect(616, 118, 121, 19), 128);
    CORP_NAME = addEdit(LicenseColumn::CORP_NAME, QRect(140, 162, 257, 19), 255);
    REG_ADDRESS = addEdit(LicenseColumn::REG_ADDRESS, QRect(140, 191, 257, 19), 255);
    CORPORATION = addEdit(LicenseColumn::CORPORATION, QRect(140, 220, 121, 19), 32);
    PRINCIPAL = addEdit(LicenseColumn::PRINCIPAL, QRect(140, 249, 121, 19), 32);
    QUALITY_PRINCIPAL = addEdit(LicenseColumn::QUALITY_PRINCIPAL, QRect(140, 280, 121, 19), 32);
    // The rows start at y 308, 328, 348 and 368, which leaves one pixel between inputs 19 pixels
    // high. 32767 is QLineEdit's own default length, so a single row sets no tighter limit.
    for (int i = 0; i < 4; ++i)
        STOREHOUSE_ADDRESS[i] = addEdit(storehouseInputName(i), QRect(140, 308 + 20 * i, 257, 19), 32767);
    WORKING_SCOPE = new QPlainTextEdit(this);
    WORKING_SCOPE->setObjectName(inputName(LicenseColumn::WORKING_SCOPE));
    WORKING_SCOPE->setGeometry(432, 184, 353, 201);
    WORKING_SCOPE->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the memo as it leaves the other inputs, instead of typing a tab character into
    // the scope.
    WORKING_SCOPE->setTabChangesFocus(true);
    LICENSE_END_DATE = addEdit(LicenseColumn::LICENSE_END_DATE, QRect(432, 392, 121, 19), 32);
    MONITOR_ORG_NAME = addEdit(LicenseColumn::MONITOR_ORG_NAME, QRect(536, 427, 250, 19), 128);
    LICENSE_DATE = addEdit(LicenseColumn::LICENSE_DATE, QRect(536, 461, 121, 19), 32);
    btnSave = addButton(QStringLiteral("btnSave"), QStringLiteral("保存 &S"), QRect(638, 505, 75, 25));
    btnCancel = addButton(QStringLiteral("btnCancel"), QStringLiteral("返回 &C"), QRect(717, 505, 75, 25));
    DateTimePicker1 = addPicker(QStringLiteral("DateTimePicker1"), QRect(552, 391, 20, 22), false);
    btnPrint_fb = addButton(QStringLiteral("btnPrint_fb"), QStringLiteral("打印副本 &D"), QRect(559, 505, 75, 25));
    btnPrint_zb = addButton(QStringLiteral("btnPrint_zb"), QStringLiteral("打印正本 &P"), QRect(480, 505, 75, 25));
    DateTimePicker2 = addPicker(QStringLiteral("DateTimePicker2"), QRect(656, 460, 19, 21), true);
    Logout_date = addEdit(LicenseColumn::LOGOUT_DATE, QRect(160, 126, 121, 19), 50);
    DateTimePicker13 = addPicker(QStringLiteral("DateTimePicker13"), QRect(280, 126, 19, 21), true);
    IS_LOGOUT = new QCheckBox(QStringLiteral("已注销 　注销日期"), this);
    IS_LOGOUT->setObjectName(inputName(LicenseColumn::IS_LOGOUT));
    IS_LOGOUT->setGeometry(24, 128, 137, 17);
    lblScopeFill = new QLabel(this);
    lblScopeFill->setObjectName(QStringLiteral("lblScopeFill"));
    lblScopeFill->setGeometry(24, 509, 450, 17);
    // Called once by hand, because textChanged is connected further down and an untouched memo
    // would show no fill. The memo, the label and m_printer must exist by now.
    showScopeFill();
    lblLastReport = new QLabel(this);
    lblLastReport->setObjectName(QStringLiteral("lblLastReport"));
    lblLastReport->setGeometry(24, 524, 450, 17);
    lblTyped = new QLabel(this);
    lblTyped->setObjectName(QStringLiteral("lblTyped"));
    lblTyped->setGeometry(24, 492, 450, 17);
    lblTyped->setStyleSheet(QStringLiteral("color: #c00000;"));

    setTabOrderOf({LICENSE_NUM,
                   CORP_NAME,
                   REG_ADDRESS,
                   CORPORATION,
                   PRINCIPAL,
                   QUALITY_PRINCIPAL,
                   STOREHOUSE_ADDRESS[0],
                   STOREHOUSE_ADDRESS[1],
                   STOREHOUSE_ADDRESS[2],
                   STOREHOUSE_ADDRESS[3],
                   WORKING_SCOPE,
                   LICENSE_END_DATE,
                   MONITOR_ORG_NAME,
                   LICENSE_DATE,
                   btnSave,
                   btnCancel,
                   DateTimePicker1,
                   btnPrint_fb,
                   btnPrint_zb,
                   DateTimePicker2,
                   Logout_date,
                   DateTimePicker13,
                   IS_LOGOUT});

    connect(btnSave, &QPushButton::clicked, this, [this] { RunCommand([this] { btnSaveClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { RunCommand([this] { btnCancelClick(); }); });
    connect(btnPrint_zb, &QPushButton::clicked, this, [this] { RunCommand([this] { btnPrint_zbClick(); }); });
    connect(btnPrint_fb, &QPushButton::clicked, this, [this] { RunCommand([this] { btnPrint_fbClick(); }); });
    // toggled also fires when the program changes the tick, so showRow and btnSaveClick set off
    // IS_LOGOUTClick too. Setting the state the box already has fires nothing.
    connect(IS_LOGOUT, &QCheckBox::toggled, this, [this] { RunCommand([this] { IS_LOGOUTClick(); }); });
    connect(DateTimePicker1, &DatePicker::dateChanged, this, [this] { DateTimePicker1Change(); });
    connect(DateTimePicker2, &DatePicker::dateChanged, this, [this] { DateTimePicker2Change(); });
    connect(DateTimePicker13, &DatePicker::dateChanged, this, [this] { DateTimePicker13Change(); });
    connect(WORKING_SCOPE, &QPlainTextEdit::textChanged, this, [this] { showScopeFill(); });
}

// Asks the printer how the scope text fits the certificate and shows the answer under the inputs
// and as the memo's tool tip, in red when it overflows. It runs on each change of the text and
// after the template designer has closed.
void TfrmInfoBaseForm::showScopeFill()
{
    const CertificatePrinter::ScopeFill fill = m_printer->scopeFill(WORKING_SCOPE->toPlainText());
    lblScopeFill->setText(fill.text);
    lblScopeFill->setStyleSheet(fill.overflows ? QStringLiteral("color: #c00000;") : QString());
    WORKING_SCOPE->setToolTip(fill.text);
}

// Defined here, where the types behind the unique_ptr members are complete.
TfrmInfoBaseForm::~TfrmInfoBaseForm() = default;

QLineEdit *TfrmInfoBaseForm::addEdit(const QString &name, const QRect &geometry, int maxLength)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    edit->setMaxLength(maxLength);
    edit->setTextMargins(1, 0, 1, 0);
    return edit;
}

QLineEdit *TfrmInfoBaseForm::addEdit(LicenseColumn column, const QRect &geometry, int maxLength)
{
    return addEdit(inputName(column), geometry, maxLength);
}

DatePicker *TfrmInfoBaseForm::addPicker(const QString &name, const QRect &geometry, bool tabStop)
{
    auto *picker = new DatePicker(this);
    picker->setObjectName(name);
    picker->setGeometry(geometry);
    // A picker without a tab stop can still be clicked. It may stand in the tab chain, but Tab
    // passes over it.
    picker->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    return picker;
}

QPushButton *TfrmInfoBaseForm::addButton(const QString &name, const QString &caption, const QRect &geometry)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // No button is the window's default: Enter in an input moves on, it never saves.
    button->setAutoDefault(false);
    return button;
}

void TfrmInfoBaseForm::setTabOrderOf(const QList<QWidget *> &chain)
{
    // Each call puts a widget directly after the one before it, so the pairs must run from front
    // to back. A chain of fewer than two widgets changes nothing.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Lets eventFilter see the keys of the window and of all widgets inside it at this moment, nested
// ones included. Controls made later are not watched. A second call does no harm, since Qt keeps a
// filter object only once per widget.
void TfrmInfoBaseForm::watchKeys()
{
    installEventFilter(this);
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *control : controls)
        control->installEventFilter(this);
}

void TfrmInfoBaseForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can get further show events, for instance when it is restored after being
    // minimised. Filling it again then would wipe out what the operator typed.
    if (m_shown)
        return;
    m_shown = true;
    // Centres the window with its frame in the part of the screen that task bars leave free.
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    RunCommand([this] { FormShow(); });
    // Taken after the filling, so that defaults such as today's date count as unchanged. Closing
    // an untouched new record therefore asks nothing.
    Unchanged = inputs();
    m_loadedTexts = inputTexts();
}

// Mode 0 starts an empty record; any other mode loads RecordId. Both must be set before the window
// is first shown.
void TfrmInfoBaseForm::FormShow()
{
    if (EditMode == 0) {
        ResetControls(true);
        LICENSE_NUM->setFocus();
    } else {
        LoadRecord();
    }
}

// Makes the inputs editable and puts in the defaults for a new record. Even when clear is false,
// the organisation, the licence date and the end date are overwritten. The cancelled tick is not
// touched, so btnSaveClick resets it itself.
void TfrmInfoBaseForm::ResetControls(bool clear)
{
    // Direct children only: a text field inside another control, such as the typing field of a
    // DatePicker, is not an input of the record.
    const QList<QLineEdit *> edits = findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly);
    for (QLineEdit *edit : edits) {
        edit->setReadOnly(false);
        if (clear)
            edit->clear();
    }
    const QList<QPlainTextEdit *> memos = findChildren<QPlainTextEdit *>(Qt::FindDirectChildrenOnly);
    for (QPlainTextEdit *memo : memos) {
        memo->setReadOnly(false);
        if (clear)
            memo->clear();
    }
    const QList<DatePicker *> pickers = findChildren<DatePicker *>(Qt::FindDirectChildrenOnly);
    for (DatePicker *picker : pickers)
        picker->setEnabled(true);

    // The defaults must follow the clearing, or they would be emptied again. Setting a picker's
    // date emits nothing, so the text beside it is set separately.
    MONITOR_ORG_NAME->setText(SystemInfo().GetMonitorOrgName());
    const QDate now = QDate::currentDate();
    LICENSE_DATE->setText(LicenseDateText(now));
    DateTimePicker2->setDate(now);
    const QDate end = LicenseEndDate(now);
    LICENSE_END_DATE->setText(LicenseDateText(end));
    DateTimePicker1->setDate(end);
}

// Shows the stored state of RecordId and keeps it in LoadedRow, which SaveInputs later hands to
// SaveLicense.
void TfrmInfoBaseForm::LoadRecord()
{
    // An empty map takes the marks of an earlier save off the inputs.
    showTyped({});
    LoadLicense(Dm().adoqryLocalTemp(), RecordId, &LoadedRow);
    // When LoadedRow holds no row, an empty one is shown and the inputs go blank.
    showRow(LoadedRow.value_or(LicenseRow{}));
    lblLastReport->setText(UploadHistory::LastReportText(UploadHistory::LastReport(Dm().store(), RecordId)));
}

void TfrmInfoBaseForm::showRow(const LicenseRow &row)
{
    // The texts first: ticking a box runs its handling, which looks at them (a cancelled
    // record without a date shows today).
    for (const LicenseColumn column : inputColumns()) {
        // A window need not have an input for each column: the base form makes none for the start
        // date. The lookup then gives null, both casts give null and the column is passed over.
        QWidget *input = findChild<QWidget *>(inputName(column), Qt::FindDirectChildrenOnly);
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            showText(edit, row.value(column));
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(input))
            setMemoText(memo, row.value(column));
    }
    // One column holds all the addresses. With two of them, value(2) and value(3) give empty
    // strings, so rows three and four are cleared rather than left with old text.
    const QStringList pieces = SplitStorehouseAddresses(row.value(LicenseColumn::STOREHOUSE_ADDRESS), 4);
    for (int i = 0; i < 4; ++i)
        showText(STOREHOUSE_ADDRESS[i], pieces.value(i));
    // Only the number 1 ticks a box; an empty or non-numeric value reads as 0. If the tick goes
    // from on to off here, IS_LOGOUTClick clears the cancellation date just shown.
    for (const LicenseColumn column : inputColumns())
        if (auto *box = findChild<QCheckBox *>(inputName(column), Qt::FindDirectChildrenOnly))
            box->setChecked(row.value(column).toInt() == 1);
}

void TfrmInfoBaseForm::showText(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    // A long text shows its beginning.
    edit->setCursorPosition(0);
}

// The reverse of showRow. The storehouse column stays unset, because its four inputs are not in
// inputColumns; inputs() and certificateValues() add them from the members.
LicenseRow TfrmInfoBaseForm::inputRow() const
{
    LicenseRow row;
    for (const LicenseColumn column : inputColumns()) {
        const QWidget *input = findChild<QWidget *>(inputName(column), Qt::FindDirectChildrenOnly);
        if (const auto *edit = qobject_cast<const QLineEdit *>(input))
            row.value(column) = edit->text();
        else if (const auto *memo = qobject_cast<const QPlainTextEdit *>(input))
            row.value(column) = memoText(memo);
        else if (const auto *box = qobject_cast<const QCheckBox *>(input))
            row.value(column) = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return row;
}

LicenseInputs TfrmInfoBaseForm::inputs() const
{
    // The four addresses stay separate, so moving a text from one row to another can be told from
    // no change.
    LicenseInputs values = LicenseInputsOf(inputRow());
    for (int i = 0; i < 4; ++i)
        values.STOREHOUSE_ADDRESS[std::size_t(i)] = STOREHOUSE_ADDRESS[i]->text();
    return values;
}

// Tells whether a control is an input that must be filled and is not. The memo is required, and so
// is each line edit except the storehouse rows, CORPORATION and the cancellation date. Other
// controls, such as buttons and labels, give false, so ValidateRequired can pass it whatever the
// focus chain holds.
bool TfrmInfoBaseForm::IsBlankRequired(const QWidget *control) const
{
    if (control->parentWidget() != this)
        return false;
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(control))
        return IsBlankInput(memoText(memo));
    const auto *edit = qobject_cast<const QLineEdit *>(control);
    if (!edit)
        return false;
    const QString name = edit->objectName();
    // Only the cancellation date is compared without regard to case.
    if (name.startsWith(QStringLiteral("STOREHOUSE_ADDRESS_")) || name == QStringLiteral("CORPORATION") ||
        name.toUpper() == QStringLiteral("LOGOUT_DATE"))
        return false;
    return IsBlankInput(edit->text());
}

void TfrmInfoBaseForm::ValidateRequired()
{
    // The blank inputs in tab order, as the operator meets them; the first takes the cursor.
    QList<QWidget *> blank;
    QWidget *control = LICENSE_NUM;
    // The focus chain is a ring, so the walk ends when it is back at LICENSE_NUM. The step count,
    // taken from the number of widgets in the window, ends it even if it never gets back there.
    for (qsizetype steps = findChildren<QWidget *>().size(); control && steps >= 0; --steps) {
        if (IsBlankRequired(control))
            blank << control;
        control = control->nextInFocusChain();
        if (control == LICENSE_NUM)
            break;
    }
    if (blank.isEmpty())
        return;
    QStringList labels;
    for (const QWidget *input : std::as_const(blank))
        labels << InputLabel(input->objectName());
    // The cursor is placed before the refusal, so it already stands in the first blank input when
    // the operator is told.
    blank.first()->setFocus(Qt::OtherFocusReason);
    RefuseBlankInputs(labels);
}

// Every ASCII space removed, and with it every control character a pasted text may have
// brought along (a value of the register holds none).
void TfrmInfoBaseForm::StripSpaces()
{
    const auto strip = [](const QString &text) { return TShare::RemoveSpaces(TShare::RemoveControlCharacters(text)); };
    const QList<QLineEdit *> edits = findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly);
    for (QLineEdit *edit : edits) {
        // The text is written back only when it changed, since setText moves the cursor and drops
        // the undo history.
        const QString stripped = strip(edit->text());
        if (stripped != edit->text())
            edit->setText(stripped);
    }
    const QList<QPlainTextEdit *> memos = findChildren<QPlainTextEdit *>(Qt::FindDirectChildrenOnly);
    for (QPlainTextEdit *memo : memos) {
        const QString text = memoText(memo);
        const QString stripped = strip(text);
        if (stripped != text)
            setMemoText(memo, stripped);
    }
}

// Shared by the save button and by the question on closing. It stores the inputs and brings the
// window in line with the result, but leaves closing or emptying it to the caller. The stripping
// comes before SaveLicense, so the number and name passed on are the stripped ones.
LicenseSaveResult TfrmInfoBaseForm::SaveInputs()
{
    RefuseWriteToReadOnlyRegister();
    TellRefusals([this] { ValidateRequired(); });
    StripSpaces();

    LicenseSaveResult result;
    {
        // Disabled while the save runs; enabled again on every path.
        btnSave->setEnabled(false);
        // The destructor runs when the block is left, also by an exception. Ctrl+S looks at the
        // same enabled state, so it cannot start a second save meanwhile.
        struct Enable {
            QPushButton *button;
            ~Enable() { button->setEnabled(true); }
        } enableAgain{btnSave};
        // A refusal is shown while the button is still disabled.
        TellRefusals([&] {
            // The form hands over itself, its mode and id, and the row as it was loaded.
            result = SaveLicense(*this, {EditMode, RecordId, LICENSE_NUM->text(), CORP_NAME->text(), LoadedRow},
                                 Dm().adoqryLocalTemp(), *qryOwn, DataChanged, [](const QString &question) {
                                     return Share().Confirm(question, Messages::ConfirmCaption(), true);
                                 });
        });
    }
    if (result == LicenseSaveResult::ShowLatest) {
        // The typed texts must be read before LoadRecord overwrites them. m_loadedTexts is renewed
        // last, because showTyped still needs the texts of the previous load. Unchanged now holds
        // the latest record, so closing asks only about what is typed from here on.
        const QMap<QString, QString> typed = inputTexts();
        LoadRecord();
        Unchanged = inputs();
        showTyped(typed);
        m_loadedTexts = inputTexts();
    } else if (Written(result)) {
        // What was just saved becomes the state to compare with, so closing asks nothing. After
        // any other result Unchanged stays, and closing still asks.
        Unchanged = inputs();
        Share().ShowStatus(SavedText(LICENSE_NUM->text()));
    }
    return result;
}

// The inputs as the operator reads them, keyed by object name, which showTyped uses to find them
// again. Each storehouse row has its own entry.
QMap<QString, QString> TfrmInfoBaseForm::inputTexts() const
{
    QMap<QString, QString> texts;
    for (const QLineEdit *edit : findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        texts.insert(edit->objectName(), edit->text());
    for (const QPlainTextEdit *memo : findChildren<QPlainTextEdit *>(Qt::FindDirectChildrenOnly))
        texts.insert(memo->objectName(), memoText(memo));
    // The tick is kept as words because showTyped may put it into a tool tip.
    texts.insert(IS_LOGOUT->objectName(), IS_LOGOUT->isChecked() ? QStringLiteral("已注销") : QStringLiteral("未注销"));
    return texts;
}

// Marks the inputs whose typed value was replaced by the latest record, and keeps that value in
// the tool tip. With an empty map nothing differs, so it only removes marks.
void TfrmInfoBaseForm::showTyped(const QMap<QString, QString> &typed)
{
    const QMap<QString, QString> shown = inputTexts();
    int marked = 0;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        auto *input = findChild<QWidget *>(it.key(), Qt::FindDirectChildrenOnly);
        // A value counts as typed only if it differs from both the latest and the previously
        // loaded text. Loaded "A", typed "B", latest "C" is marked; an "A" left alone while the
        // latest is "C" is not, since the operator never changed it.
        const bool differs = typed.contains(it.key()) && typed.value(it.key()) != it.value() &&
                             typed.value(it.key()) != m_loadedTexts.value(it.key());
        // Inputs with no mark to set or remove are left alone, so the memo keeps the tool tip that
        // showScopeFill gave it.
        if (!input || (!differs && input->property("typedText").isNull()))
            continue;
        // An invalid QVariant removes the property, which makes the input count as unmarked next
        // time.
        input->setProperty("typedText", differs ? QVariant(typed.value(it.key())) : QVariant());
        input->setToolTip(differs ? Messages::UnsavedInputTip(typed.value(it.key())) : QString());
        input->setStyleSheet(differs ? QStringLiteral("background-color: rgb(255, 214, 153);") : QString());
        marked += differs ? 1 : 0;
    }
    lblTyped->setText(marked > 0 ? Messages::LatestShown(marked) : QString());
}

void TfrmInfoBaseForm::btnSaveClick()
{
    const LicenseSaveResult result = SaveInputs();
    if (!Written(result))
        return; // the window stays open, with the typed values or the latest beside them
    if (result == LicenseSaveResult::Inserted) {
        // Taken before ResetControls empties the number it mentions.
        const QString saved = SavedText(LICENSE_NUM->text());
        // Ready for the next record, which starts as not cancelled: the tick goes with its date.
        IS_LOGOUT->setChecked(false);
        ResetControls(true);
        // The fresh defaults become the unchanged state, so closing now asks nothing.
        Unchanged = inputs();
        LICENSE_NUM->setFocus();
        // The window empties for the next record: it tells which one it saved.
        lblLastReport->setText(saved);
        return;
    }
    // Closing leads to reject(), which finds the inputs equal to Unchanged and does not ask.
    close();
}

void TfrmInfoBaseForm::btnCancelClick()
{
    close();
}

// QDialog turns a close into a reject, so the back button, Escape and the title bar all meet this
// question. Yes saves, No discards, and any other answer keeps the window open.
void TfrmInfoBaseForm::reject()
{
    if (inputs() != Unchanged) {
        // Cancel, the default, neither saves nor discards.
        const int answer = Share().ShowMessageBox(Messages::SaveChangesQuestion(), Messages::ConfirmCaption(),
                                                  mb::YesNoCancel | mb::IconQuestion | mb::DefButton3);
        if (answer == mb::IdYes) {
            // A save that is refused keeps the window open with the typed values.
            bool saved = false;
            // saved stays false if SaveInputs does not return, and also when it shows the latest
            // record instead of writing. After a successful save the window closes even in add
            // mode, because the emptying for a next record belongs to btnSaveClick.
            RunCommand([&] { saved = Written(SaveInputs()); });
            if (!saved)
                return;
        } else if (answer != mb::IdNo) {
            return;
        }
    }
    QDialog::reject();
}

void TfrmInfoBaseForm::done(int result)
{
    // The main list is reloaded once on closing, however many records were added while the window
    // was open.
    if (DataChanged)
        RunCommand([] { Share().ReloadMainList(); });
    QDialog::done(result);
}

CertificateValues TfrmInfoBaseForm::certificateValues() const
{
    CertificateValues values;
    values.inputs = inputRow();
    for (int i = 0; i < 4; ++i)
        values.storehouses[i] = STOREHOUSE_ADDRESS[i]->text();
    return values;
}

// Works on the current inputs, saved or not. The preview returns the column it could not use, or
// nothing.
void TfrmInfoBaseForm::printCertificate(CertificateCopy copy)
{
    // A date that is not one: the cursor goes into its input.
    if (const std::optional<LicenseColumn> bad = m_printer->preview(copy, certificateValues(), this))
        if (auto *input = findChild<QLineEdit *>(inputName(*bad), Qt::FindDirectChildrenOnly))
            input->setFocus(Qt::OtherFocusReason);
}

void TfrmInfoBaseForm::btnPrint_zbClick()
{
    printCertificate(CertificateCopy::Main);
}

void TfrmInfoBaseForm::btnPrint_fbClick()
{
    printCertificate(CertificateCopy::Duplicate);
}

// Keeps tick and date together: unticking removes the date, and ticking fills in today only where
// no date stands.
void TfrmInfoBaseForm::IS_LOGOUTClick()
{
    if (!IS_LOGOUT->isChecked())
        Logout_date->clear();
    else if (Logout_date->text().isEmpty())
        Logout_date->setText(today());
}

// Only the text is saved and printed; the picker's date is never read back from there. Each picker
// handler therefore has to write its choice into the edit.
void TfrmInfoBaseForm::DateTimePicker1Change()
{
    LICENSE_END_DATE->setText(LicenseDateText(DateTimePicker1->date()));
}

void TfrmInfoBaseForm::DateTimePicker2Change()
{
    LICENSE_DATE->setText(LicenseDateText(DateTimePicker2->date()));
}

void TfrmInfoBaseForm::DateTimePicker13Change()
{
    Logout_date->setText(LicenseDateText(DateTimePicker13->date()));
}

// Returning true keeps the key from the control it was meant for. Events other than key presses
// and releases pass through untouched.
bool TfrmInfoBaseForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    bool handled = false;
    if (event->type() == QEvent::KeyPress)
        FormKeyPress(qobject_cast<QWidget *>(watched), key, handled);
    else
        FormKeyUp(key, handled);
    return handled || QDialog::eventFilter(watched, event);
}

void TfrmInfoBaseForm::FormKeyPress(QWidget *watched, QKeyEvent *event, bool &handled)
{
    if (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier)) {
        if (btnSave->isEnabled())
            btnSave->click();
        // Handled even while the button is disabled, so the key goes no further during a save.
        handled = true;
    } else if (isEnter(event)) {
        // Enter presses a focused button; anywhere else it moves on to the next control,
        // in the memo too: it never types a line break.
        if (auto *button = qobject_cast<QPushButton *>(watched))
            button->click();
        else
            focusNextChild();
        // Keeps Enter from the memo and from the dialog's own key handling. A date picker is a
        // tool button, not a QPushButton, so Enter on it moves on as well.
        handled = true;
    } else if (event->key() == Qt::Key_Escape) {
        // Escape closes the window as the back button does, asking first about typed values.
        close();
        // If the key went further, it would reach the dialog and ask the question a second time
        // after the operator chose to stay.
        handled = true;
    }
}

void TfrmInfoBaseForm::FormKeyUp(QKeyEvent *event, bool &handled)
{
    // A key held down sends repeated releases; only the real one opens the designer.
    if (event->isAutoRepeat())
        return;
    // F2 and F3 open the template designer on the main and the duplicate copy.
    if (event->key() == Qt::Key_F2 || event->key() == Qt::Key_F3) {
        const CertificateCopy copy = event->key() == Qt::Key_F2 ? CertificateCopy::Main : CertificateCopy::Duplicate;
        RunCommand([&] { m_printer->design(copy, this); });
        // The template may have changed in the designer, and with it the room for the scope.
        showScopeFill();
        handled = true;
    }
}
