#include "exchange/ImportProgress.h"

#include "core/Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

// A dialog with a title bar, so that the window manager lets the operator move it, and no
// close button (a close asks the run to stop, see closeEvent). Not kept on top of all
// windows: a window kept on top covered the program's own message boxes on some window
// managers. It stays above the window that opened it, and the boxes of the run are owned
// by it (QtUserInterface), so they open above it.
TfrmImportProgress::TfrmImportProgress(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmImportProgress"));
    setFixedSize(464, 252);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);

    Label1 = new QLabel(panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 14, 185, 18);
    setTitle(Messages::ImportingTitle());

    Label2 = new QLabel(panel);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(176, 14, 209, 18);

    Gauge1 = new QProgressBar(panel);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(8, 40, 353, 20);
    Gauge1->setRange(0, 0);
    Gauge1->setTextVisible(true);
    Gauge1->setFormat(QStringLiteral("%p%"));

    BitBtn1 = new QPushButton(QStringLiteral("中止 &C"), panel);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(376, 37, 75, 25);
    BitBtn1->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmImportProgress::RequestAbort);

    Memo1 = new QPlainTextEdit(panel);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 72, 441, 169);
    Memo1->setReadOnly(true);
    // The memo shows the end of the run: older lines go, and no undo history is kept.
    Memo1->setUndoRedoEnabled(false);
    Memo1->setMaximumBlockCount(MemoLineLimit);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(50);
    connect(&m_flushTimer, &QTimer::timeout, this, &TfrmImportProgress::flushPending);
}

TfrmImportProgress::~TfrmImportProgress() = default;

void TfrmImportProgress::ShowProgress()
{
    QWidget *anchor = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    QRect area;
    if (anchor && anchor != this && anchor->isVisible())
        area = anchor->frameGeometry();
    else if (QScreen *screen = QApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
    repaint();
}

void TfrmImportProgress::RequestAbort()
{
    Aborted = true;
}

// The caption follows the title line: the title bar and the task bar tell what runs.
void TfrmImportProgress::setTitle(const QString &text)
{
    Label1->setText(text);
    setWindowTitle(text);
}

void TfrmImportProgress::setCounterText(const QString &text)
{
    m_counterText = text;
    m_counterDirty = true;
    schedule();
}

void TfrmImportProgress::setCounterVisible(bool visible)
{
    Label2->setVisible(visible);
}

void TfrmImportProgress::setGaugeVisible(bool visible)
{
    Gauge1->setVisible(visible);
}

namespace {
int gaugeValue(qint64 value)
{
    // Clamped before the cast, so that 3,000,000,000 becomes 2,147,483,647 instead of wrapping to
    // a negative value.
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}
} // namespace

void TfrmImportProgress::setMaximum(qint64 maximum)
{
    m_maximum = maximum;
    // A maximum of 0 would turn the bar into a busy indicator; an empty run shows 0 %.
    Gauge1->setRange(0, std::max(1, gaugeValue(maximum)));
    // The range has to be set first, because QProgressBar ignores a value outside it. The minimum
    // keeps a position beyond the maximum at a full bar: position 120 of 100 shows 100 %.
    Gauge1->setValue(gaugeValue(std::min(m_position, m_maximum)));
}

void TfrmImportProgress::setPosition(qint64 position)
{
    m_position = position;
    m_positionDirty = true;
    schedule();
}

qint64 TfrmImportProgress::maximum() const
{
    return m_maximum;
}

qint64 TfrmImportProgress::position() const
{
    return m_position;
}

void TfrmImportProgress::appendLine(const QString &line)
{
    if (m_pendingLines.size() >= MemoLineLimit)
        m_pendingLines.removeFirst();
    m_pendingLines.append(line);
    schedule();
}

void TfrmImportProgress::schedule()
{
    // A timer already running is not restarted; otherwise updates arriving faster than every 50 ms
    // would postpone the flush for as long as they kept coming.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TfrmImportProgress::flushPending()
{
    // A direct call may come while the timer is pending; stopping it saves a second flush with
    // nothing to show.
    m_flushTimer.stop();
    if (m_counterDirty)
        Label2->setText(m_counterText);
    if (m_positionDirty)
        Gauge1->setValue(gaugeValue(std::min(m_position, m_maximum)));
    if (!m_pendingLines.isEmpty())
        Memo1->appendPlainText(m_pendingLines.join(QLatin1Char('\n')));
    m_counterDirty = m_positionDirty = false;
    m_pendingLines.clear();
    // Painted here at once: left to the event passes of the run, the window was painted
    // over and over (the memo's scroll bars above all) and the run slowed to a crawl.
    repaint();
}

void TfrmImportProgress::processEvents()
{
    // The class qualifier is needed: an unqualified call would find this method again and recurse
    // without end.
    QCoreApplication::processEvents();
}

void TfrmImportProgress::showEvent(QShowEvent *event)
{
    // Lines queued before the window is shown are dropped with the old memo text, while a counter
    // text already set survives and is written by the flush below.
    m_pendingLines.clear();
    Memo1->clear();
    setPosition(0);
    flushPending();
    QWidget::showEvent(event);
}

void TfrmImportProgress::closeEvent(QCloseEvent *event)
{
    // The window belongs to the running operation, which destroys it at its end; closing
    // it by other means (Alt+F4) asks that operation to stop instead.
    RequestAbort();
    event->ignore();
}
