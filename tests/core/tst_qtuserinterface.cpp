// The program's message boxes open over the program's own window, also at a moment when
// the operator works in another program (a long import ends while another window is in
// front).
#include "core/MessageFlags.h"
#include "core/QtUserInterface.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestQtUserInterface : public QObject {
    Q_OBJECT
private slots:
    void messageOpensOverTheProgramsWindow();
};

void TestQtUserInterface::messageOpensOverTheProgramsWindow()
{
    QMainWindow main;
    main.resize(600, 400);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QApplication::setActiveWindow(nullptr); // another program is in front
    QVERIFY(!QApplication::activeWindow());
    const QWidget *owner = nullptr;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = true;
            owner = box->parentWidget();
            box->done(0);
        }
    });
    QtUserInterface().messageBox(QStringLiteral("导入完成！"), QStringLiteral("提示"), mb::Ok | mb::IconInformation);
    QVERIFY(shown);
    QCOMPARE(owner, &main);
}

QTEST_MAIN(TestQtUserInterface)
#include "tst_qtuserinterface.moc"
