/*
 * Checks that an event filter on the application gives a dialog back the size it had when last
 * hidden, filed under its object name in the settings. The tests open short-lived dialogs through
 * openAndClose and compare the size each one opens at. TestEnv supplies the settings folder, so it
 * is set up before the filter and taken down after it.
 */
#include "TestEnv.h"
#include "core/ProgramIcon.h"
#include "core/WindowSizes.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

// A dialog the operator resized opens at that size the next time, also after a restart;
// fixed-size dialogs and message boxes are left as they are.
class TestWindowSizes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void resizedDialogOpensAtItsSize();
    void eachDialogKeepsItsOwnSize();
    void fixedSizeAndMessageBoxesAreLeftAlone();
    void neverLargerThanTheScreen();
    void programIconIsBuiltIn();

private:
    // Shows a dialog named `name` and hides it again at `size` (when given); returns the
    // size it opened at.
    QSize openAndClose(const QString &name, const QSize &size = QSize());

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<WindowSizes> sizes;
};

void TestWindowSizes::init()
{
    env = std::make_unique<TestEnv>();
    sizes = std::make_unique<WindowSizes>();
    // Installed on the application, the filter sees the events of the dialogs without any of them
    // being connected to it.
    qApp->installEventFilter(sizes.get());
}

void TestWindowSizes::cleanup()
{
    sizes.reset();
    env.reset();
}

QSize TestWindowSizes::openAndClose(const QString &name, const QSize &size)
{
    QDialog dialog;
    dialog.setObjectName(name);
    dialog.resize(400, 300);
    dialog.show();
    // Read right after show(), so a kept size must already be in force by then and have replaced
    // the 400 by 300 set above.
    const QSize opened = dialog.size();
    // A default QSize is -1 by -1 and so not valid: the dialog is then hidden at the size it
    // opened at.
    if (size.isValid())
        dialog.resize(size);
    dialog.hide();
    return opened;
}

void TestWindowSizes::resizedDialogOpensAtItsSize()
{
    QCOMPARE(openAndClose(QStringLiteral("frmRecycleBin"), QSize(520, 410)), QSize(400, 300));
    QCOMPARE(openAndClose(QStringLiteral("frmRecycleBin")), QSize(520, 410));
    // In the settings file, for the next start.
    QFile store(env->path(QStringLiteral("settings/Mervanta/Mervanta.conf")));
    QVERIFY(store.open(QIODevice::ReadOnly));
    QVERIFY(store.readAll().contains("frmRecycleBin"));
}

void TestWindowSizes::eachDialogKeepsItsOwnSize()
{
    openAndClose(QStringLiteral("frmRecycleBin"), QSize(520, 410));
    openAndClose(QStringLiteral("frmUploadHistory"), QSize(610, 330));
    QCOMPARE(openAndClose(QStringLiteral("frmRecycleBin")), QSize(520, 410));
    QCOMPARE(openAndClose(QStringLiteral("frmUploadHistory")), QSize(610, 330));
    // This name was not opened before, so the dialog's own size stands although two other sizes
    // are kept.
    QCOMPARE(openAndClose(QStringLiteral("dlgCertificatePreview")), QSize(400, 300));
}

void TestWindowSizes::fixedSizeAndMessageBoxesAreLeftAlone()
{
    QDialog fixed;
    fixed.setObjectName(QStringLiteral("frmOption"));
    fixed.setFixedSize(394, 300);
    fixed.show();
    fixed.hide();
    QVERIFY(!WindowSizes::Kept(&fixed));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("失败"), QStringLiteral("文字"));
    QVERIFY(!WindowSizes::Kept(&box));
    QFile store(env->path(QStringLiteral("settings/Mervanta/Mervanta.conf")));
    // A missing file passes as well, since nothing in this test has to write a setting.
    QVERIFY(!store.exists() || (store.open(QIODevice::ReadOnly) && !store.readAll().contains("frmOption")));
}

void TestWindowSizes::neverLargerThanTheScreen()
{
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // On a screen with 1920 by 1080 available this asks for 2420 by 1580.
    openAndClose(QStringLiteral("frmBig"), screen + QSize(500, 500));
    const QSize opened = openAndClose(QStringLiteral("frmBig"));
    QVERIFY(opened.width() <= screen.width() && opened.height() <= screen.height());
}

void TestWindowSizes::programIconIsBuiltIn()
{
    const QIcon icon = ProgramIcon();
    // QIcon may return a smaller pixmap than asked for, so the exact comparison finds a size the
    // icon cannot supply.
    for (int size : {16, 32, 48, 256})
        QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
}

QTEST_MAIN(TestWindowSizes)
#include "tst_windowsizes.moc"
