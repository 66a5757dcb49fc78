/*
 * Checks the operator's message for a database failure from two sides. One test provokes real
 * SQLite errors on the data connection and reads the box that the command guard shows; the other
 * builds a DatabaseError from text alone, including PostgreSQL wordings that cannot be provoked
 * here. Both expect the sentence, a CR LF and then the database's text. The real failures alter
 * the shared connection or lock its file, so that state is undone before the results are checked.
 */
#include "TestEnv.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// What the operator reads when the database refuses: a Chinese sentence first, saying what
// failed and what to do, the database's own text on the second line.
class TestDatabaseFailure : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void realFailures_data();
    void realFailures();
    void textAloneIsRecognised_data();
    void textAloneIsRecognised();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TestDatabaseFailure::init()
{
    m_env = std::make_unique<TestEnv>();
    m_env->openReady();
}

void TestDatabaseFailure::cleanup()
{
    m_env.reset();
    // Done here and not in the test, where the local QSqlDatabase would still refer to the
    // connection and Qt would warn that it is in use. It also covers a test that a failed check
    // ended early; for rows that made no such connection it does nothing.
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

void TestDatabaseFailure::realFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("databaseText"); // part of the second line
    QTest::newRow("busy") << "busy" << QStringLiteral("数据库正忙，请稍后重试。") << "database is locked";
    QTest::newRow("read-only") << "readonly"
                               << QStringLiteral("保存失败：数据文件不能写入，请检查数据文件及其目录的权限。")
                               << "readonly database";
    QTest::newRow("value the schema refuses")
        << "constraint" << QStringLiteral("保存失败：数据不符合数据库的要求，请检查输入的内容。")
        << "CHECK constraint failed";
    QTest::newRow("unknown table") << "missing" << QStringLiteral("数据库操作失败，请稍后重试。") << "no such table";
}

// Each failure made for real on the data connection, shown through a command's guard.
void TestDatabaseFailure::realFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, sentence);
    QFETCH(QString, databaseText);
    QSqlQuery &query = Dm().adoqryTmp();
    QSqlDatabase holder;
    // As it stands this insert would be accepted; each branch below spoils one thing about it, the
    // connection's state, the value or the statement.
    QString sql = QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM, STATUS) VALUES (?, 'X1', 0)");
    QVariantList values{Share().NewId()};
    if (failure == QLatin1String("busy")) {
        // SQLite waits this many milliseconds for a lock before it gives up, so the busy row fails
        // almost at once.
        Share().ExecSql(query, QStringLiteral("PRAGMA busy_timeout=10"));
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_env->path(QStringLiteral("data.db")));
        QVERIFY(holder.open());
        // BEGIN IMMEDIATE takes the write lock without writing anything, so the insert on the data
        // connection finds the database locked.
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    } else if (failure == QLatin1String("readonly")) {
        // Makes SQLite refuse writes on this connection alone; the file's permissions stay as they
        // are, so the row works for root too.
        Share().ExecSql(query, QStringLiteral("PRAGMA query_only=1"));
    } else if (failure == QLatin1String("constraint")) {
        // An ID of 65 characters breaks a CHECK constraint of the table.
        values = {QString(65, QLatin1Char('A'))};
    } else {
        sql = QStringLiteral("INSERT INTO S_nothing VALUES (?)");
    }
    // Drops boxes recorded during the set-up, so that the count of 1 below belongs to this
    // command.
    m_env->ui.clear();
    RunCommand([&] { Share().ExecSql(query, sql, values); });
    // The lock has to go before the connection closes and the table is counted; in the other rows
    // holder was never opened.
    if (holder.isOpen()) {
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    // Run for all rows: where query_only was not set, this changes nothing.
    Share().ExecSql(query, QStringLiteral("PRAGMA query_only=0"));

    QCOMPARE(m_env->ui.boxes().size(), 1);
    QCOMPARE(m_env->ui.boxes().first().flags, mb::IconError);
    // Exactly two parts are expected, so the database's text may not bring a CR LF of its own.
    const QStringList lines = m_env->ui.boxes().first().text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), sentence);
    QVERIFY2(lines.last().contains(databaseText), qPrintable(lines.last()));
    // The refused statement must not have left a row behind.
    QCOMPARE(Share().SelectInteger(query, QStringLiteral("SELECT count(*) FROM S_license")), 0);
}

void TestDatabaseFailure::textAloneIsRecognised_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sentence");
    // Here and in the disk-full row the Qt driver's words follow SQLite's, so the message has to
    // be recognised as a part of the text.
    QTest::newRow("locked") << "database is locked Unable to fetch row" << QStringLiteral("数据库正忙，请稍后重试。");
    QTest::newRow("table locked") << "database table is locked" << QStringLiteral("数据库正忙，请稍后重试。");
    QTest::newRow("disk full") << "database or disk is full Unable to fetch row"
                               << QStringLiteral("保存失败：磁盘空间不足，请腾出磁盘空间后重试。");
    QTest::newRow("I/O") << "disk I/O error" << QStringLiteral("保存失败：读写磁盘出错，请检查磁盘后重试。");
    QTest::newRow("other") << "out of memory" << QStringLiteral("数据库操作失败，请稍后重试。");
    // A PostgreSQL server's errors as its Qt driver words them: the SQLSTATE in brackets.
    QTest::newRow("server: no write rights")
        << "ERROR:  permission denied for table s_license\n(42501) QPSQL: Unable to create query"
        << QStringLiteral("没有写入权限。");
    const QString lost =
        QStringLiteral("与数据库服务器的连接已中断，本次操作未完成（已保存的内容不受影响），下一次操作时将重新连接。");
    QTest::newRow("server: session ended")
        << "FATAL:  terminating connection due to administrator command\n(57P01) QPSQL: Unable to create query" << lost;
    // With no SQLSTATE in brackets, the wording itself has to identify the lost connection, and
    // the sentence equals that of 57P01.
    QTest::newRow("server: connection gone without a state")
        << "server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally" << lost;
    QTest::newRow("server: value too long")
        << "ERROR:  value too long for type character varying(32)\n(22001) QPSQL: Unable to create query"
        << QStringLiteral("保存失败：数据不符合数据库的要求，请检查输入的内容。");
    QTest::newRow("server: deadlock") << "ERROR:  deadlock detected\n(40P01) QPSQL: Unable to create query"
                                      << QStringLiteral("数据库正忙，请稍后重试。");
}

// A failure known only by its text (as some statements report it) gets the same sentence.
void TestDatabaseFailure::textAloneIsRecognised()
{
    QFETCH(QString, text);
    QFETCH(QString, sentence);
    const DatabaseError error(text);
    // The text is kept whole behind the sentence, including the line feeds inside the server
    // messages.
    QCOMPARE(error.text(), sentence + QStringLiteral("\r\n") + text);
    QCOMPARE(error.databaseText(), text);
    // Without a result code from SQLite, the error must not be taken for a damaged data file.
    QVERIFY(!IsDataFileDamage(error.sqliteCode()));
}

QTEST_MAIN(TestDatabaseFailure)
#include "tst_databasefailure.moc"
