// The program's message boxes open over the program's own window, also at a moment when
// the operator works in another program (a long import ends while another window is in
// front).
#include "core/MessageFlags.h"
#include "core/QtUserInterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestQtUserInterface : public QObject {
    Q_OBJECT
private slots:
    void messageOpensOverTheProgramsWindow();
    void yesNoCancelQuestion_data();
    void yesNoCancelQuestion();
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

void TestQtUserInterface::yesNoCancelQuestion_data()
{
    QTest::addColumn<unsigned>("defaultFlag");
    QTest::addColumn<QString>("press"); // a button's text, or a key
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("defaultButton");
    const unsigned third = mb::DefButton3;
    QTest::newRow("是") << third << QStringLiteral("是(&Y)") << mb::IdYes << QStringLiteral("取消");
    QTest::newRow("否") << third << QStringLiteral("否(&N)") << mb::IdNo << QStringLiteral("取消");
    QTest::newRow("取消") << third << QStringLiteral("取消") << mb::IdCancel << QStringLiteral("取消");
    QTest::newRow("Enter on the third default") << third << QStringLiteral("Enter") << mb::IdCancel << QStringLiteral("取消");
    QTest::newRow("Escape") << unsigned(mb::DefButton2) << QStringLiteral("Escape") << mb::IdCancel << QStringLiteral("否(&N)");
    QTest::newRow("Enter on the first") << 0u << QStringLiteral("Enter") << mb::IdYes << QStringLiteral("是(&Y)");
}

void TestQtUserInterface::yesNoCancelQuestion()
{
    QFETCH(unsigned, defaultFlag);
    QFETCH(QString, press);
    QFETCH(int, result);
    QFETCH(QString, defaultButton);
    QStringList buttons;
    QString shownDefault;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        shownDefault = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (press == QLatin1String("Enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (press == QLatin1String("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            for (QAbstractButton *button : box->buttons())
                if (button->text() == press)
                    button->click();
    });
    const int answer = QtUserInterface().messageBox(QStringLiteral("是否保存对该许可证的修改？"), QStringLiteral("确认"),
                                                    mb::YesNoCancel | mb::IconQuestion | defaultFlag);
    QCOMPARE(answer, result);
    buttons.sort();
    QStringList expected{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"), QStringLiteral("取消")};
    expected.sort();
    QCOMPARE(buttons, expected);
    QCOMPARE(shownDefault, defaultButton);
}

QTEST_MAIN(TestQtUserInterface)
#include "tst_qtuserinterface.moc"
