#include "upload/UploadHistoryForm.h"

#include "core/Dm.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "exchange/ImportProgress.h"
#include "upload/PackageResend.h"
#include "upload/UploadProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Makes a read-only table in which a click selects one whole row; the column count follows from
// the titles, and the parent owns the widget.
QTableWidget *table(const QString &name, const QStringList &titles, QWidget *parent)
{
    auto *widget = new QTableWidget(0, int(titles.size()), parent);
    widget->setObjectName(name);
    widget->setHorizontalHeaderLabels(titles);
    widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    widget->setSelectionBehavior(QAbstractItemView::SelectRows);
    widget->setSelectionMode(QAbstractItemView::SingleSelection);
    widget->verticalHeader()->setVisible(false);
    widget->horizontalHeader()->setStretchLastSection(true);
    widget->setWordWrap(false);
    return widget;
}

// The row must exist already, so callers set the row count first. The table takes ownership of the
// new items and deletes those they replace.
void setRow(QTableWidget *widget, int row, const QStringList &texts)
{
    for (int c = 0; c < texts.size(); ++c)
        widget->setItem(row, c, new QTableWidgetItem(texts[c]));
}

QString packageGoneText(const QString &path)
{
    return Messages::PackageGone(QDir::toNativeSeparators(path));
}

// A button Enter never presses: a press of this window sends or closes only on purpose.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent)
{
    auto *result = new QPushButton(caption, parent);
    result->setObjectName(name);
    result->setAutoDefault(false);
    result->setDefault(false);
    return result;
}

// Tells what stands against the re-send, or asks whether to send; No is the default of
// each question. True when the package is to go.
bool confirmResend(const ResendCheck &check)
{
    if (check.outdated > 0) {
        Share().ShowWarning(Messages::PackageOutdated(check.outdated), Messages::FailedCaption());
        return false;
    }
    if (check.acceptedAt)
        return Share().Confirm(Messages::ResendAcceptedAgainQuestion(*check.acceptedAt), Messages::ConfirmCaption(),
                               false);
    return Share().Confirm(Messages::ResendQuestion(), Messages::ConfirmCaption(), false);
}
} // namespace

TfrmUploadHistory::TfrmUploadHistory(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUploadHistory"));
    setWindowTitle(QStringLiteral("上报记录"));
    resize(820, 560);
    newProgress = [this]() -> std::unique_ptr<Progress> {
        auto window = std::make_unique<TfrmImportProgress>(this);
        window->ShowProgress();
        return window;
    };

    auto *column = new QVBoxLayout(this);
    tblRuns = table(
        QStringLiteral("tblRuns"),
        {QStringLiteral("上报时间"), QStringLiteral("上报文件"), QStringLiteral("记录数"), QStringLiteral("结果")},
        this);
    column->addWidget(tblRuns, 3);
    lblPackage = new QLabel(this);
    lblPackage->setObjectName(QStringLiteral("lblPackage"));
    column->addWidget(lblPackage);
    tblRecords = table(QStringLiteral("tblRecords"),
                       {QStringLiteral("企业名称"), QStringLiteral("许可证号"), QStringLiteral("上报时的更新时间"),
                        QStringLiteral("此后")},
                       this);
    column->addWidget(tblRecords, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnResend = button(QStringLiteral("btnResend"), QStringLiteral("重新发送 &R"), this);
    btnClose = button(QStringLiteral("btnClose"), QStringLiteral("关闭 &C"), this);
    buttons->addWidget(btnResend);
    buttons->addWidget(btnClose);
    column->addLayout(buttons);
    tblRuns->setColumnWidth(0, 140);
    tblRuns->setColumnWidth(1, 260);
    tblRuns->setColumnWidth(2, 60);
    tblRecords->setColumnWidth(0, 260);
    tblRecords->setColumnWidth(1, 160);
    tblRecords->setColumnWidth(2, 140);

    connect(tblRuns, &QTableWidget::currentCellChanged, this, [this] { RunCommand([this] { showRecords(); }); });
    connect(btnResend, &QPushButton::clicked, this, [this] { RunCommand([this] { btnResendClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    reload();
}

TfrmUploadHistory::~TfrmUploadHistory() = default;

void TfrmUploadHistory::reload(qint64 selectRunId)
{
    m_runs = UploadHistory::Runs(Dm().store());
    const QSignalBlocker blocker(tblRuns);
    tblRuns->setRowCount(int(m_runs.size()));
    int selected = m_runs.empty() ? -1 : 0;
    for (int row = 0; row < int(m_runs.size()); ++row) {
        const UploadHistory::Run &run = m_runs[std::size_t(row)];
        setRow(tblRuns, row,
               {run.runTime, run.packageName(), QString::number(run.recordCount),
                UploadHistory::OutcomeText(run.outcome, run.detail)});
        if (run.runId == selectRunId)
            selected = row;
    }
    selectRun(selected);
}

// Blocks the signal and calls showRecords itself, so the records are read exactly once. Relying on
// the signal would fail when the row stays the same, as after a resend, where the records' states
// may have changed.
void TfrmUploadHistory::selectRun(int row)
{
    {
        const QSignalBlocker blocker(tblRuns);
        tblRuns->setCurrentCell(row, 0);
    }
    showRecords();
}

void TfrmUploadHistory::showRecords()
{
    const int row = tblRuns->currentRow();
    tblRecords->setRowCount(0);
    if (row < 0 || row >= int(m_runs.size())) {
        lblPackage->clear();
        btnResend->setEnabled(false);
        return;
    }
    const UploadHistory::Run &run = m_runs[std::size_t(row)];
    const bool onDisk = QFileInfo(run.packagePath).isFile();
    lblPackage->setText(onDisk ? Messages::PackageLine(QDir::toNativeSeparators(run.packagePath))
                               : packageGoneText(run.packagePath));
    lblPackage->setStyleSheet(onDisk ? QString() : QStringLiteral("color: #c00000;"));
    btnResend->setEnabled(onDisk);

    const std::vector<UploadHistory::RunRecord> records = UploadHistory::Records(Dm().store(), run.runId);
    tblRecords->setRowCount(int(records.size()));
    for (int r = 0; r < int(records.size()); ++r) {
        const UploadHistory::RunRecord &record = records[std::size_t(r)];
        setRow(tblRecords, r, {record.corpName, record.licenseNum, record.sent.lastUpdateTime, record.stateText()});
    }
}

void TfrmUploadHistory::btnResendClick()
{
    const int row = tblRuns->currentRow();
    if (row < 0 || row >= int(m_runs.size()))
        return;
    const qint64 runId = m_runs[std::size_t(row)].runId;
    RefuseWriteToReadOnlyRegister();
    const QString packagePath = m_runs[std::size_t(row)].packagePath;
    // A package gone since the window showed it is told before any question.
    if (!QFileInfo(packagePath).isFile()) {
        Share().ShowWarning(packageGoneText(packagePath), Messages::FailedCaption());
        reload(runId);
        return;
    }
    ResendCheck check = CheckResend(Dm().store(), runId);
    ResendOutcome outcome;
    do {
        if (!confirmResend(check))
            return;
        const std::unique_ptr<Progress> progress = newProgress();
        progress->setCounterVisible(false);
        progress->setGaugeVisible(false);
        outcome = ResendPackage(*progress, runId, check);
        progress->flush();
        check = outcome.check; // changed while the question was open: the operator decides again
    } while (outcome.kind == ResendOutcome::Changed);
    reload(runId);
    switch (outcome.kind) {
    case ResendOutcome::NoSuchRun:
    case ResendOutcome::Changed: break;
    case ResendOutcome::PackageGone:
        Share().ShowWarning(packageGoneText(outcome.packagePath), Messages::FailedCaption());
        break;
    case ResendOutcome::Unsendable:
        Share().ShowWarning(UploadProtocol::UnsendablePathText(outcome.packagePath), Messages::FailedCaption());
        break;
    case ResendOutcome::Busy: Share().ShowWarning(Messages::SendBusy(), Messages::NoticeCaption()); break;
    case ResendOutcome::Unreachable: Share().ShowWarning(Messages::ConnectFailed(), Messages::FailedCaption()); break;
    case ResendOutcome::NotAccepted: Share().ShowWarning(outcome.failureText, Messages::FailedCaption()); break;
    case ResendOutcome::Accepted:
        Share().ShowInfo(Messages::ResendAccepted(outcome.marked), Messages::NoticeCaption());
        Share().ReloadMainList();
        break;
    }
}

// The constructor already loads the history, so a failure there ends the command before a dialog
// is shown.
void UploadHistoryCommand(QWidget *parent)
{
    TfrmUploadHistory window(parent);
    Share().ExecDialog(&window);
}
