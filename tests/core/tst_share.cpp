/*
 * Checks the helpers that the rest of the program calls, from pure text functions up to services
 * that touch the register, the log or the screen. The text tests are tables of input and expected
 * output and need no environment. The others make a TestEnv of their own, which records message
 * boxes in env.ui instead of waiting for a user. Where a service reports failure by throwing, the
 * test either expects the exception or wraps the call in RunCommand(), which ends the command and
 * decides whether a box appears.
 */
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/Storehouse.h"
#include "core/SystemInfo.h"

#include <QDate>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <thread>

// The shared services: text helpers, message boxes, statements, settings and the log.
class TestShare : public QObject {
    Q_OBJECT
private slots:
    void toHalfWidth_data();
    void toHalfWidth();
    void removeSpaces_data();
    void removeSpaces();
    void removeControlCharacters_data();
    void removeControlCharacters();
    void storehouseSplitAndJoin_data();
    void storehouseSplitAndJoin();
    void newIdIsThirtyTwoUpperHexDigits();
    void nowTextForm();
    void messageBoxFlags_data();
    void messageBoxFlags();
    void abortWithMessageWarnsThenAbortsSilently();
    void runCommandShowsErrorText();
    void openQueryTellsWhenEmpty();
    void selectIntegerOfNoRowOrNull();
    void settingsReadMissingAsEmptyAndUpdateInPlace();
    void valuesAreBoundNotSpliced();
    void writeLogAppendsStampedLines();
    void writeLogFailureReachesTheCaller();
    void execSqlOfEmptyTextDoesNothing();
    void showOptionsDestroysTheWindowOnEveryPath();
    void deleteLicenseFailureRefuses();
};

void TestShare::toHalfWidth_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mixed") << QStringLiteral("京（药）２０Ａ　１") << QStringLiteral("京(药)20A1");
    QTest::newRow("lower full-width letter stays") << QStringLiteral("ｅ１") << QStringLiteral("ｅ1");
    // Among capitals the conversion stops after D: "ＡＢＣＤＥＦ" becomes "ABCDＥＦ". Lower-case letters
    // are not converted either, as the row above shows.
    QTest::newRow("E and beyond stay") << QStringLiteral("ＡＢＣＤＥＦ") << QStringLiteral("ABCDＥＦ");
    QTest::newRow("all digits") << QStringLiteral("１２３４５６７８９０") << QStringLiteral("1234567890");
    QTest::newRow("spaces removed") << QStringLiteral(" a b\t") << QStringLiteral("ab\t");
    // This character takes two UTF-16 units; both must pass through unchanged while the digit
    // after it is converted.
    QTest::newRow("outside the BMP stays") << QStringLiteral("𠀀１") << QStringLiteral("𠀀1");
    QTest::newRow("empty") << QString() << QString();
}

void TestShare::toHalfWidth()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TSystemInfo::ToHalfWidth(input), expected);
}

void TestShare::removeSpaces_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii spaces") << QStringLiteral(" a b ") << QStringLiteral("ab");
    QTest::newRow("tab stays") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    // Unlike ToHalfWidth(), which drops the ideographic space, RemoveSpaces() takes out the ASCII
    // space only.
    QTest::newRow("ideographic space stays") << QStringLiteral("a　b") << QStringLiteral("a　b");
}

void TestShare::removeSpaces()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TShare::RemoveSpaces(input), expected);
}

void TestShare::removeControlCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Together these two units form U+20000, the character "𠀀" used in the first row. On its own
    // each is invalid text.
    const QChar high(0xD840), low(0xDC00);
    // U+007F and U+0085 are control characters as well, but they are kept: of the controls, just
    // those below 32 are removed.
    QTest::newRow("nothing to remove") << QStringLiteral("北京 a\tb\r\nc𠀀\u007F\u0085")
                                       << QStringLiteral("北京 a\tb\r\nc𠀀\u007F\u0085");
    QTest::newRow("NUL inside") << QString(QStringLiteral("北京") + QChar(0) + QStringLiteral("康健"))
                                << QStringLiteral("北京康健");
    // All 32 codes from 0 to 31 in rising order. Tab (9), LF (10) and CR (13) survive, which is
    // why the expected text has them in the order \t\n\r.
    QString controls;
    for (char16_t c = 0; c < 32; ++c)
        controls += QChar(c);
    QTest::newRow("every control but tab, CR, LF")
        << QStringLiteral("a") + controls + QStringLiteral("b") << QStringLiteral("a\t\n\rb");
    QTest::newRow("U+FFFE and U+FFFF") << QStringLiteral("a\uFFFEb\uFFFFc\uFFFD") << QStringLiteral("abc\uFFFD");
    QTest::newRow("lone high surrogate") << QString(QStringLiteral("a") + high + QStringLiteral("b"))
                                         << QStringLiteral("ab");
    QTest::newRow("lone low surrogate") << QString(QStringLiteral("a") + low + QStringLiteral("b"))
                                        << QStringLiteral("ab");
    // Neither unit has its partner in the right place, so both go and nothing is left.
    QTest::newRow("surrogates in the wrong order") << QString(low + QString(high)) << QString();
    // The first high unit is followed by another high one and is dropped; the second has its low
    // unit next to it and stays. A unit must therefore be judged by its direct neighbour.
    QTest::newRow("a pair after a lone high") << QString(QString(high) + high + low) << QString(QString(high) + low);
    // There is no unit after this one, so the look ahead must stop at the end of the text.
    QTest::newRow("lone high at the end") << QString(QStringLiteral("ab") + high) << QStringLiteral("ab");
    QTest::newRow("only controls") << QStringLiteral("\u0001\u0002") << QString();
}

void TestShare::removeControlCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(TShare::RemoveControlCharacters(input), expected);
}

void TestShare::storehouseSplitAndJoin_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("rejoined");
    // Splitting gives four entries whatever the text holds, with empty strings filling up the
    // rest.
    QTest::newRow("empty") << QString() << QStringList{{}, {}, {}, {}} << QString();
    QTest::newRow("one") << QStringLiteral("a") << QStringList{QStringLiteral("a"), {}, {}, {}} << QStringLiteral("a");
    QTest::newRow("two") << QStringLiteral("a$$b") << QStringList{QStringLiteral("a"), QStringLiteral("b"), {}, {}}
                         << QStringLiteral("a$$b");
    // Only the first three separators split. The fifth address stays in the fourth entry as
    // "d$$e", so joining gives back the whole text and nothing is lost.
    QTest::newRow("rest in the fourth") << QStringLiteral("a$$b$$c$$d$$e")
                                        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                       QStringLiteral("d$$e")}
                                        << QStringLiteral("a$$b$$c$$d$$e");
    // Here the round trip is not exact: "x$$$$y" splits into x, empty, y and empty, and joining
    // leaves the empty entries out, giving "x$$y".
    QTest::newRow("gaps closed") << QStringLiteral("x$$$$y")
                                 << QStringList{QStringLiteral("x"), {}, QStringLiteral("y"), {}}
                                 << QStringLiteral("x$$y");
}

void TestShare::storehouseSplitAndJoin()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, inputs);
    QFETCH(QString, rejoined);
    QCOMPARE(SplitStorehouseAddresses(stored), inputs);
    QCOMPARE(JoinStorehouseAddresses(inputs), rejoined);
}

void TestShare::newIdIsThirtyTwoUpperHexDigits()
{
    // A random UUID (version 4, RFC 4122 variant) without its dashes; ids made on another
    // thread at the same time are as distinct.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{12}4[0-9A-F]{3}[89AB][0-9A-F]{15}$"));
    QStringList other;
    // Until join() only this thread touches the list "other", while the loop below fills "seen",
    // so no lock is needed. The ids of the thread are checked after the join.
    std::thread thread([&other] {
        for (int i = 0; i < 200; ++i)
            other << Share().NewId();
    });
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = Share().NewId();
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    thread.join();
    for (const QString &id : other) {
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // 200 ids from each thread; a single duplicate, within a thread or between the two, would make
    // the set smaller than 400.
    QCOMPARE(seen.size(), 400);
}

void TestShare::nowTextForm()
{
    const QString now = Share().NowText();
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")).match(now).hasMatch());
    QCOMPARE(now.left(10), QDate::currentDate().toString(Qt::ISODate));
}

void TestShare::messageBoxFlags_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("caption");
    // The flags are written as plain numbers rather than through the mb constants, so a changed
    // constant shows up as a failure. The two confirm rows differ by 0x100, the bit that makes No
    // the default.
    QTest::newRow("info") << 0 << 0x40u << QStringLiteral("提示");
    QTest::newRow("warning") << 1 << 0x30u << QStringLiteral("失败");
    QTest::newRow("error") << 2 << 0x10u << QStringLiteral("错误");
    QTest::newRow("confirm yes default") << 3 << 0x24u << QStringLiteral("确认");
    QTest::newRow("confirm no default") << 4 << 0x124u << QStringLiteral("确认");
}

void TestShare::messageBoxFlags()
{
    QFETCH(int, kind);
    QFETCH(unsigned, flags);
    QFETCH(QString, caption);
    TestEnv env;
    switch (kind) {
    case 0: Share().ShowInfo(QStringLiteral("t")); break;
    case 1: Share().ShowWarning(QStringLiteral("t")); break;
    case 2: Share().ShowError(QStringLiteral("t")); break;
    // No answer is set up in the environment, so the result follows the default button that the
    // third argument picks.
    case 3: QVERIFY(Share().Confirm(QStringLiteral("t"), QStringLiteral("确认"), true)); break;
    case 4: QVERIFY(!Share().Confirm(QStringLiteral("t"), QStringLiteral("确认"), false)); break; // Enter answers No
    }
    QCOMPARE(env.ui.boxes().size(), 1);
    QCOMPARE(env.ui.boxes().first().flags, flags);
    QCOMPARE(env.ui.boxes().first().caption, caption);
}

void TestShare::abortWithMessageWarnsThenAbortsSilently()
{
    TestEnv env;
    bool after = false;
    // AbortWithMessage() does not return: control leaves the lambda at that call, so "after" stays
    // false. RunCommand() ends the abort without a second box, hence the count of one.
    RunCommand([&] {
        Share().AbortWithMessage(QStringLiteral("不行"));
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(env.ui.boxes().size(), 1);
    QCOMPARE(env.ui.boxes().first().flags, unsigned(mb::IconWarning));
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("失败"));
}

void TestShare::runCommandShowsErrorText()
{
    TestEnv env;
    // RunCommand() catches the error and shows one box: an explanation for the user first, then
    // the database's own text on the next line.
    RunCommand([] { throw DatabaseError(QStringLiteral("disk I/O error")); });
    QCOMPARE(env.ui.texts(),
             QStringList{QStringLiteral("保存失败：读写磁盘出错，请检查磁盘后重试。\r\ndisk I/O error")});
    QCOMPARE(env.ui.boxes().first().flags, unsigned(mb::IconError));
}

void TestShare::openQueryTellsWhenEmpty()
{
    TestEnv env;
    env.openReady();
    QSqlQuery &q = env.dm->adoqryTmp();
    // With no row found the result is false; the last argument decides only whether the user is
    // told.
    QVERIFY(!Share().OpenQuery(q, QStringLiteral("SELECT * FROM S_license"), {}, true));
    QCOMPARE(env.ui.texts(), QStringList{QStringLiteral("未发现合适条件数据！")});
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("提示"));
    // Forgets the first box, so that the next check sees only what the second call shows.
    env.ui.clear();
    QVERIFY(!Share().OpenQuery(q, QStringLiteral("SELECT * FROM S_license"), {}, false));
    QVERIFY(env.ui.boxes().isEmpty());
    QVERIFY(Share().OpenQuery(q, QStringLiteral("SELECT ZONE_NAME FROM S_zone WHERE ZONE_CODE = ?"),
                              {QStringLiteral("11000000")}, true));
    // The query still stands before its first row: OpenQuery() finds out whether there is one
    // without using it up, so callers start with next() as usual.
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("北京市"));
}

void TestShare::selectIntegerOfNoRowOrNull()
{
    TestEnv env;
    env.openReady();
    QSqlQuery &q = env.dm->adoqryTmp();
    // 0 is the answer for no row and for NULL alike, so a caller cannot tell these from a real 0.
    // A statement that fails throws instead.
    QCOMPARE(Share().SelectInteger(q, QStringLiteral("SELECT 1 FROM S_license")), 0);
    QCOMPARE(Share().SelectInteger(q, QStringLiteral("SELECT NULL")), 0);
    // The 18 comes from the region list loaded into the register and has to change along with it.
    QCOMPARE(Share().SelectInteger(q, QStringLiteral("SELECT count(*) FROM S_zone WHERE ZONE_CODE LIKE '11%'")), 18);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Share().SelectInteger(q, QStringLiteral("SELECT nonsense FROM nowhere")));
}

void TestShare::settingsReadMissingAsEmptyAndUpdateInPlace()
{
    TestEnv env;
    env.installEmptyDatabase();
    QVERIFY(env.open());
    TSystemInfo &info = SystemInfo();
    // A setting without a row reads as empty text instead of failing.
    QCOMPARE(info.GetIp(), QString());
    info.SetIp(QStringLiteral("http://127.0.0.1/a"));
    // The second write must replace the first; the count below would be 2 if it added another row.
    info.SetIp(QStringLiteral("http://127.0.0.1/b"));
    QCOMPARE(info.GetIp(), QStringLiteral("http://127.0.0.1/b"));
    QCOMPARE(
        Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_config WHERE CNAME='Ip'")),
        1);
    // Only the scheme and the path are fixed here; the host between them is left open.
    QVERIFY(TSystemInfo::DefaultUploadUrl().startsWith(QStringLiteral("http://")));
    QVERIFY(TSystemInfo::DefaultUploadUrl().endsWith(QStringLiteral("/data/uploadServlet?action=upload")));
}

void TestShare::valuesAreBoundNotSpliced()
{
    TestEnv env;
    env.openReady();
    // Quotes that would end an SQL string, pattern characters and a line break, all of which must
    // come back unchanged.
    const QString hostile = QStringLiteral("x' OR '1'='1\"%_*\r\n");
    SystemInfo().SetMonitorOrgName(hostile);
    QCOMPARE(SystemInfo().GetMonitorOrgName(), hostile);
    // Spliced into the statement, the '1'='1' part could match other rows as well; the untouched
    // zone code shows that only one setting was written.
    QCOMPARE(SystemInfo().GetZoneCode(), QStringLiteral("11010100"));
}

void TestShare::writeLogAppendsStampedLines()
{
    TestEnv env;
    Share().WriteLog(QStringLiteral("第一行"));
    Share().WriteLog(QStringLiteral("second"));
    // The log has one file a day, named after the date.
    QFile file(env.path(QStringLiteral("log/") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                        QStringLiteral(".log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The log is written in the local 8-bit encoding. The file is opened without the Text flag, so
    // \r\n reaches the pattern as it stands.
    const QString text = QString::fromLocal8Bit(file.readAll());
    // Anchored at both ends: exactly these two lines, so the second call appended and did not
    // overwrite.
    const QRegularExpression line(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] 第一行\r\n"
                                                 "\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\] second\r\n$"));
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
}

void TestShare::writeLogFailureReachesTheCaller()
{
    TestEnv env;
    // A file where the log directory belongs: the directory cannot be made.
    QFile blocker(env.path(QStringLiteral("log")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(MervantaError, Share().WriteLog(QStringLiteral("x")));
    // WriteLog() throws but shows nothing itself; telling the user is left to the caller.
    QVERIFY(env.ui.boxes().isEmpty());
}

void TestShare::execSqlOfEmptyTextDoesNothing()
{
    TestEnv env;
    env.openReady();
    QSqlQuery &q = env.dm->adoqryTmp();
    QVERIFY(Share().OpenQuery(q, QStringLiteral("SELECT ZONE_CODE FROM S_zone ORDER BY ZONE_CODE")));
    // The same query object goes in. Had the empty text been prepared or run on it, the open
    // result would be lost and next() below would fail.
    Share().ExecSql(q, QString());
    // The open result is left as it was.
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("11000000"));
}

namespace {
// Counts its living instances, so a test can tell that a window was destroyed and not merely
// closed.
class CountedDialog : public QDialog {
public:
    CountedDialog() { ++alive; }
    ~CountedDialog() override { --alive; }
    static inline int alive = 0;
};
} // namespace

void TestShare::showOptionsDestroysTheWindowOnEveryPath()
{
    TestEnv env;
    // A QPointer turns null when its object is destroyed, which gives a second proof beside the
    // counter.
    QPointer<QObject> shown;
    int aliveWhileShown = 0;
    // The handler runs in place of the user while the dialog exists, and its return value becomes
    // the result of ShowOptions().
    env.ui.onDialog([&](QObject *dialog) {
        shown = dialog;
        aliveWhileShown = CountedDialog::alive;
        static_cast<QDialog *>(dialog)->accept();
        return int(QDialog::Accepted);
    });
    QCOMPARE(Share().ShowOptions<CountedDialog>(), int(QDialog::Accepted));
    QCOMPARE(aliveWhileShown, 1);
    QVERIFY(shown.isNull());
    QCOMPARE(CountedDialog::alive, 0);

    // A failure while the window is up still destroys it.
    env.ui.onDialog([](QObject *) -> int { throw DatabaseError(QStringLiteral("disk I/O error")); });
    RunCommand([] { Share().ShowOptions<CountedDialog>(); });
    QCOMPARE(CountedDialog::alive, 0);
    QCOMPARE(env.ui.texts(),
             QStringList{QStringLiteral("保存失败：读写磁盘出错，请检查磁盘后重试。\r\ndisk I/O error")});
}

void TestShare::deleteLicenseFailureRefuses()
{
    TestEnv env;
    env.openReady();
    QSqlQuery &q = env.dm->adoqryTmp();
    Share().ExecSql(q, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS) VALUES (?, ?, ?, 0)"),
                    {QStringLiteral("A1"), QStringLiteral("甲"), QStringLiteral("N1")});
    // The plain case first: the row goes and no box appears, so the refusal further down is due to
    // the trigger alone.
    RunCommand([&] { Share().DeleteLicense(Dm().store(), q, QStringLiteral("A1")); });
    QCOMPARE(Share().SelectInteger(q, QStringLiteral("SELECT count(*) FROM S_license")), 0);
    QVERIFY(env.ui.boxes().isEmpty());
    // A database that refuses the delete: the refusal's warning and nothing else.
    Share().ExecSql(
        q,
        QStringLiteral("CREATE TRIGGER no_delete BEFORE DELETE ON S_license BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    Share().ExecSql(
        q, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS) VALUES ('A2', 'x', 'y', 0)"));
    RunCommand([&] { Share().DeleteLicense(Dm().store(), q, QStringLiteral("A2")); });
    // The one box holds the general refusal. The database's own text, "locked", is not shown,
    // unlike an error that reaches RunCommand() directly.
    QCOMPARE(env.ui.texts(), QStringList{QStringLiteral("删除记录失败，请稍后再试！")});
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("失败"));
}

// The dialog test needs a QApplication, which QTEST_MAIN creates when the test is built with Qt
// Widgets.
QTEST_MAIN(TestShare)
#include "tst_share.moc"
