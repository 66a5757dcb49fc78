// The program's message boxes open over the program's own window, also at a moment when
// the operator works in another program (a long import ends while another window is in
// front), and every box and dialog of a run opens above its progress window: owned by it,
// so that any window manager stacks it there.
#include "BureauServer.h"
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "core/MessageFlags.h"
#include "core/QtUserInterface.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/OverrideOrIgnore.h"
#include "register/Main.h"
#include "upload/UploadProtocol.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {
// The real message boxes and dialogs; file dialogs answered from the script. Before each
// box or dialog the window the test chose is put in front, as the operator's clicks would.
class FrontUi : public UserInterface {
public:
    // The scripted interface is held by reference, so it has to outlive this object.
    explicit FrontUi(ScriptedUi &files) : m_files(files) {}
    // Starts as a function that does nothing, because calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> putInFront = [] {};

    int messageBox(const QString &text, const QString &caption, unsigned flags) override
    {
        // The choice is repeated right before the real box opens, so a window activated by the run
        // since the last box doesn't decide the result.
        putInFront();
        return m_real.messageBox(text, caption, flags);
    }
    QString openFileName(const QString &caption, const QString &filter, const QString &start) override
    {
        return m_files.openFileName(caption, filter, start);
    }
    QString saveFileName(const QString &caption, const QString &filter, const QString &start) override
    {
        return m_files.saveFileName(caption, filter, start);
    }
    int execDialog(QObject *dialog) override
    {
        putInFront();
        return m_real.execDialog(dialog);
    }

private:
    QtUserInterface m_real;
    ScriptedUi &m_files;
};

// A box or dialog as it opened: its text, the window that owns it and the window the
// window manager is told it belongs to, and the progress window shown at that moment
// (compared only: it is gone after the run).
struct Opened {
    QString text;
    const QWidget *owner = nullptr;
    const QWindow *transientParent = nullptr;
    const QWidget *progress = nullptr;
    const QWindow *progressWindow = nullptr;
};

// The visible top-level window with the progress form's object name, or null. A form that exists
// but is hidden doesn't count, and null is what later marks a box as opened outside a run.
const QWidget *shownProgressWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == QLatin1String("frmImportProgress"))
            return window;
    return nullptr;
}

// Answers each box and dialog the moment it is open (Yes/No boxes from the queue, else the
// default button; the duplicate decision with "覆盖") and notes how it opened. Between
// them it keeps the chosen window in front.
class Answerer : public QObject {
public:
    Answerer()
    {
        // A zero-interval timer fires whenever the event loop runs, including the nested loop of a
        // modal box. So look() gets its turn while the call that opened the box is still blocked.
        connect(&m_timer, &QTimer::timeout, this, &Answerer::look);
        m_timer.start(0);
    }
    std::function<void()> putInFront = [] {};
    QList<bool> yesNo;
    QList<Opened> opened;

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            putInFront();
            return;
        }
        // A box stays the active modal widget until it has closed, so a further tick could find it
        // again. Without this check it would be noted twice and could take a second answer from
        // yesNo.
        if (m_handled.contains(modal))
            return;
        m_handled << modal;
        Opened seen;
        // window() climbs from a child widget to its top-level window, so an owner given as a
        // control inside the progress window compares equal to the window itself.
        seen.owner = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
        seen.transientParent = modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr;
        seen.progress = shownProgressWindow();
        seen.progressWindow = seen.progress ? seen.progress->windowHandle() : nullptr;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.text = box->text();
            // Noted before the click, since the click ends the box's loop and lets the run go on.
            opened << seen;
            QAbstractButton *press = box->defaultButton();
            const QList<QAbstractButton *> buttons = box->buttons();
            // Just boxes with two buttons and Yes first use up the queue; with {false, false} the
            // first two such boxes get their last button. An information box with one button
            // leaves the queue alone and gets its default, as does a question once the queue is
            // empty.
            if (buttons.size() == 2 && box->buttonRole(buttons.first()) == QMessageBox::YesRole && !yesNo.isEmpty())
                press = yesNo.takeFirst() ? buttons.first() : buttons.last();
            press->click();
        } else if (auto *dialog = qobject_cast<TfrmOverrideOrIgnore *>(modal)) {
            // The text is made from a fixed prefix and the content of Edit1, so the duplicate
            // decision can be listed among the boxes; the import rows expect "重复记录：京010001" from
            // it.
            seen.text = QStringLiteral("重复记录：") + dialog->Edit1->text();
            opened << seen;
            dialog->BitBtn4->click();
        }
    }

    QTimer m_timer;
    // QPointer turns null when its widget is destroyed, so a later box created at the same address
    // isn't taken for one already answered.
    QList<QPointer<QWidget>> m_handled;
};
} // namespace

class TestQtUserInterface : public QObject {
    Q_OBJECT
private slots:
    void messageOpensOverTheProgramsWindow();
    void yesNoCancelQuestion_data();
    void yesNoCancelQuestion();
    void boxesOfARunOpenAboveItsProgressWindow_data();
    void boxesOfARunOpenAboveItsProgressWindow();
};

// Leaves the program without an active window, then opens a real box and reads its parent from
// inside the box's own event loop.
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
    // Queued before the box opens, because messageBox() doesn't return until the box closes; the
    // callback runs in the box's loop.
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
    // The streamed values must have the column's exact type, so the enumerator goes through an
    // unsigned here, by a cast in the Escape row and as 0u in the last.
    const unsigned third = mb::DefButton3;
    QTest::newRow("是") << third << QStringLiteral("是(&Y)") << mb::IdYes << QStringLiteral("取消");
    QTest::newRow("否") << third << QStringLiteral("否(&N)") << mb::IdNo << QStringLiteral("取消");
    QTest::newRow("取消") << third << QStringLiteral("取消") << mb::IdCancel << QStringLiteral("取消");
    QTest::newRow("Enter on the third default")
        << third << QStringLiteral("Enter") << mb::IdCancel << QStringLiteral("取消");
    // The default is No here, yet Cancel is expected, so the row separates Escape from a press of
    // the default button.
    QTest::newRow("Escape") << unsigned(mb::DefButton2) << QStringLiteral("Escape") << mb::IdCancel
                            << QStringLiteral("否(&N)");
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
    const int answer =
        QtUserInterface().messageBox(QStringLiteral("是否保存对该许可证的修改？"), QStringLiteral("确认"),
                                     mb::YesNoCancel | mb::IconQuestion | defaultFlag);
    QCOMPARE(answer, result);
    // Both lists are sorted, so the test asks which buttons there are and not in what order they
    // stand.
    buttons.sort();
    QStringList expected{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"), QStringLiteral("取消")};
    expected.sort();
    QCOMPARE(buttons, expected);
    QCOMPARE(shownDefault, defaultButton);
}

void TestQtUserInterface::boxesOfARunOpenAboveItsProgressWindow_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<bool>>("yesNo");
    QTest::addColumn<BureauServer::Answer>("answer");
    QTest::addColumn<QStringList>("whileRunning"); // the start of each text opened over the progress window
    using A = BureauServer::Answer;
    for (const char *front : {"main window in front", "another program in front"}) {
        // The row name ends with the window in front, as in "send, refused, another program in
        // front", and the test reads the choice back from that ending.
        const auto row = [front](const char *name) -> QTestData & { return QTest::addRow("%s, %s", name, front); };
        row("send, accepted") << "actSendToNelvor" << QList<bool>{true} << A::Accept
                              << QStringList{QStringLiteral("已生成上报文件"), QStringLiteral("上传成功！")};
        row("send, refused") << "actSendToNelvor" << QList<bool>{true} << A::Failed
                             << QStringList{QStringLiteral("已生成上报文件"),
                                            QStringLiteral("上传失败，请稍后重试！\r\n国家局服务器拒收了上报包")};
        row("send, kept") << "actSendToNelvor" << QList<bool>{false, false} << A::Accept
                          << QStringList{QStringLiteral("已生成上报文件"), QStringLiteral("是否修改上传标记？")};
        row("import with a duplicate") << "actImportUnc" << QList<bool>{} << A::Accept
                                       << QStringList{QStringLiteral("重复记录：京010001"),
                                                      QStringLiteral("导入完成！")};
        row("export refused") << "actExportExcel" << QList<bool>{true} << A::Accept
                              << QStringList{QStringLiteral("导出期间请不要打开正在导出的Excel文件！")};
    }
}

void TestQtUserInterface::boxesOfARunOpenAboveItsProgressWindow()
{
    QFETCH(QString, command);
    QFETCH(QList<bool>, yesNo);
    QFETCH(BureauServer::Answer, answer);
    QFETCH(QStringList, whileRunning);
    const bool mainInFront =
        QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("main window in front"));

    TestEnv env;
    env.openReady();
    BureauServer server;
    server.setPostAnswer(answer);
    SystemInfo().SetIp(server.url());
    SystemInfo().SetZoneCode(QStringLiteral("11000000"));
    SetUploadTimeouts(5);
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("北京康健医疗器械有限公司")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("京010001")}});
    const QString package = env.path(QStringLiteral("in.unc"));
    WriteZipArchive(package, {{QStringLiteral("data.xml"), UncDocumentBytes({UncItem()})}});
    // The export's target name is taken by a folder: the export is refused while it runs.
    const QString target = env.path(QStringLiteral("folder.xls"));
    // The inner folder keeps folder.xls non-empty, so it can't be removed or replaced the way an
    // empty directory could.
    QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    env.ui.answerFile(command == QLatin1String("actImportUnc") ? package : target);

    TfrmMain main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    FrontUi ui(env.ui);
    Answerer answerer;
    answerer.yesNo = yesNo;
    const auto putInFront = [&] { QApplication::setActiveWindow(mainInFront ? &main : nullptr); };
    ui.putInFront = putInFront;
    answerer.putInFront = putInFront;
    Share().setUserInterface(&ui);
    main.action(command)->trigger();
    // The shared pointer to ui has to be taken back here: ui is a local and is destroyed at the
    // end of the function, before env.
    Share().setUserInterface(&env.ui);

    QStringList shownWhileRunning;
    for (const Opened &seen : std::as_const(answerer.opened)) {
        // Boxes opened before the progress window appeared or after it went aren't part of the
        // claim.
        if (!seen.progress)
            continue;
        shownWhileRunning << seen.text;
        QVERIFY2(seen.owner == seen.progress, qPrintable(seen.text));
        // The null test matters: with no native progress window and no transient parent both sides
        // would be null and equal.
        QVERIFY2(seen.transientParent && seen.transientParent == seen.progressWindow, qPrintable(seen.text));
    }
    // QCOMPARE leaves the function on a mismatch, so the loop below can't index past the shorter
    // list.
    QCOMPARE(shownWhileRunning.size(), whileRunning.size());
    for (int i = 0; i < whileRunning.size(); ++i)
        QVERIFY2(shownWhileRunning.at(i).startsWith(whileRunning.at(i)), qPrintable(shownWhileRunning.at(i)));
}

// QTEST_MAIN creates a QApplication, which widgets need; the .moc include below brings in the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestQtUserInterface)
#include "tst_qtuserinterface.moc"
