#include "exchange/ImportProgress.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

// The progress window of long runs: its controls, the abort flag and its lifetime rules.
class TestImportProgress : public QObject {
    Q_OBJECT
private slots:
    void controlsAndWindowKind();
    void showingResetsGaugeAndMemo();
    void abortButtonSetsTheFlagAndKeepsTheWindow();
    void closingAsksTheRunToStop();
    void emptyRunShowsNoBusyIndicator();
    void pendingLinesReachTheMemoInAnEventPass();
};

void TestImportProgress::controlsAndWindowKind()
{
    TfrmImportProgress window;
    QCOMPARE(window.objectName(), QStringLiteral("frmImportProgress"));
    QCOMPARE(window.size(), QSize(464, 252));
    // A dialog with a title bar the operator can move it by, not kept above every window
    // (there it covered the run's own message boxes); a close only asks the run to stop.
    QCOMPARE(window.windowType(), Qt::Dialog);
    QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(window.windowFlags() & Qt::WindowTitleHint);
    QVERIFY(!(window.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(window.windowTitle(), QStringLiteral("正在导入，请稍候..."));
    for (const char *name : {"Label1", "Label2", "Gauge1", "BitBtn1", "Memo1"})
        QVERIFY2(window.findChild<QWidget *>(QString::fromLatin1(name)), name);
    QCOMPARE(window.Label1->text(), QStringLiteral("正在导入，请稍候..."));
    QCOMPARE(window.BitBtn1->text(), QStringLiteral("中止 &C"));
    QVERIFY(window.Memo1->isReadOnly());
    QVERIFY(!window.Aborted);
}

void TestImportProgress::showingResetsGaugeAndMemo()
{
    TfrmImportProgress window;
    window.setMaximum(10);
    window.setPosition(7);
    window.appendLine(QStringLiteral("旧的一行"));
    window.ShowProgress();
    QVERIFY(window.isVisible());
    QCOMPARE(window.position(), 0);
    QCOMPARE(window.Gauge1->value(), 0);
    QVERIFY(window.Memo1->toPlainText().isEmpty());

    window.setTitle(QStringLiteral("正在导出..."));
    window.setCounterText(QStringLiteral("（共 10 条，当前第 5 条）"));
    window.setPosition(5);
    window.appendLine(QStringLiteral("第一行"));
    window.appendLine(QStringLiteral("第二行"));
    QVERIFY(window.Memo1->toPlainText().isEmpty()); // shown a few times a second, not per call
    window.flushPending();
    QCOMPARE(window.Label1->text(), QStringLiteral("正在导出..."));
    QCOMPARE(window.windowTitle(), QStringLiteral("正在导出..."));
    QCOMPARE(window.Label2->text(), QStringLiteral("（共 10 条，当前第 5 条）"));
    QCOMPARE(window.Gauge1->text(), QStringLiteral("50%"));
    QCOMPARE(window.Memo1->toPlainText(), QStringLiteral("第一行\n第二行"));
    window.setGaugeVisible(false);
    QVERIFY(!window.Gauge1->isVisible());
}

void TestImportProgress::abortButtonSetsTheFlagAndKeepsTheWindow()
{
    TfrmImportProgress window;
    window.ShowProgress();
    window.BitBtn1->click();
    QVERIFY(window.Aborted);
    QVERIFY(window.aborted());
    QVERIFY(window.isVisible());
}

void TestImportProgress::closingAsksTheRunToStop()
{
    // The run owns the window and destroys it at its end; a close by other means only
    // asks the run to stop, so the run never holds a dangling window.
    TfrmImportProgress window;
    window.ShowProgress();
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QVERIFY(window.Aborted);
}

void TestImportProgress::emptyRunShowsNoBusyIndicator()
{
    TfrmImportProgress window;
    window.ShowProgress();
    window.setMaximum(0);
    window.setPosition(window.maximum());
    window.flushPending();
    QVERIFY(window.Gauge1->maximum() > window.Gauge1->minimum());
    QCOMPARE(window.Gauge1->text(), QStringLiteral("0%"));
}

void TestImportProgress::pendingLinesReachTheMemoInAnEventPass()
{
    // As while a message box is shown at the end of a run: its event loop shows the lines.
    TfrmImportProgress window;
    window.ShowProgress();
    window.appendLine(QStringLiteral("导入完成！其中："));
    QTRY_COMPARE(window.Memo1->toPlainText(), QStringLiteral("导入完成！其中："));
}

QTEST_MAIN(TestImportProgress)
#include "tst_importprogress.moc"
