#pragma once

#include "core/Progress.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The progress window of an import, export or upload run: title line, counter line,
// percentage gauge, abort button and the running memo. A movable dialog with a caption
// (the title line), above the window that opened it; created per run and destroyed by the
// run on every path.
class TfrmImportProgress : public QWidget, public Progress {
    Q_OBJECT
public:
    explicit TfrmImportProgress(QWidget *parent = nullptr);
    ~TfrmImportProgress() override;

    // Shows the window without making it modal, centred on its parent (or the active
    // window), and paints it at once.
    void ShowProgress();

    // Counter line, gauge and memo lines reach the screen a few times a second, not once
    // per record: they are applied when the flush timer fires (in any event pass, also
    // inside a message box) or at once through flushPending.
    void flushPending();

    // The abort button's click: the running operation sees it at its next check.
    void RequestAbort();
    bool Aborted = false;

    // Sets the title line and the window's caption.
    void setTitle(const QString &text) override;
    void setCounterText(const QString &text) override;
    void setCounterVisible(bool visible) override;
    void setGaugeVisible(bool visible) override;
    void setMaximum(qint64 maximum) override;
    void setPosition(qint64 position) override;
    qint64 maximum() const override;
    qint64 position() const override;
    void appendLine(const QString &line) override;
    void processEvents() override;
    bool aborted() const override { return Aborted; }
    void flush() override { flushPending(); }

    QLabel *Label1 = nullptr;        // the title line
    QLabel *Label2 = nullptr;        // the counter line
    QProgressBar *Gauge1 = nullptr;  // the percentage gauge
    QPushButton *BitBtn1 = nullptr;  // the abort button
    QPlainTextEdit *Memo1 = nullptr; // the running memo

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void schedule();

    qint64 m_maximum = 0;
    qint64 m_position = 0;
    QString m_counterText;
    QStringList m_pendingLines;
    bool m_counterDirty = false;
    bool m_positionDirty = false;
    QTimer m_flushTimer;
};
