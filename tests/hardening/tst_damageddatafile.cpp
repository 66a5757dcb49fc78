#include "TestEnv.h"
#include "WorkerProcess.h"
#include "core/DatabaseFailure.h"
#include "core/Share.h"
#include "core/SqliteHandle.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// A damaged data file, found at start or while the program writes, is named to the operator
// ("数据文件已损坏，请从备份恢复。" with the database's text) and ends the program without
// another write: the register is never shown empty, nor filled anew.
class TestDamagedDataFile : public QObject {
    Q_OBJECT
private slots:
    void damagedAtStart_data();
    void damagedAtStart();
    void damagedWhileWriting();
    void staleLogBesideARestoredRegisterIsNamed();

private:
    static void fillRegister(const QString &databaseFile, int records);
    static QByteArray contents(const QString &file);
    static void overwritePages(const QString &databaseFile, qint64 first, qint64 last);
};

namespace {
const QString kDamaged = QStringLiteral("错误|数据文件已损坏，请从备份恢复。\\r\\n");
}

void TestDamagedDataFile::fillRegister(const QString &databaseFile, int records)
{
    PeekValue(databaseFile,
              QStringLiteral(
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                  "INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, WORKING_SCOPE, STATUS, LAST_UPDATE_TIME, "
                  "IS_LOGOUT) SELECT upper(hex(randomblob(16))), '企业' || i, '京' || i, "
                  "'第二类医疗器械：6815注射穿刺器械，6866医用高分子材料及制品', 0, '2020-01-01 00:00:00', 0 FROM n"),
              {records});
    QCOMPARE(PeekValue(databaseFile, QStringLiteral("SELECT count(*) FROM S_license")).toInt(), records);
}

QByteArray TestDamagedDataFile::contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

// Pages are counted from 1, as SQLite counts them.
void TestDamagedDataFile::overwritePages(const QString &databaseFile, qint64 first, qint64 last)
{
    constexpr qint64 page = 4096;
    QFile file(databaseFile);
    QVERIFY(file.open(QIODevice::ReadWrite));
    for (qint64 number = first; number <= last; ++number) {
        QVERIFY(file.seek((number - 1) * page));
        QCOMPARE(file.write(QByteArray(page, char(0x5A))), page);
    }
}

void TestDamagedDataFile::damagedAtStart_data()
{
    QTest::addColumn<bool>("onePage"); // one page of a register, or no database at all
    QTest::newRow("one damaged page") << true;
    QTest::newRow("not a database") << false;
}

void TestDamagedDataFile::damagedAtStart()
{
    QFETCH(bool, onePage);
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    if (onePage) {
        fillRegister(file, 2000);
        const qint64 pages = QFileInfo(file).size() / 4096;
        overwritePages(file, pages / 2, pages / 2);
    } else {
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbage.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = contents(file);

    WorkerProcess worker({QStringLiteral("start"), env.dir()});
    QVERIFY(worker.finish());
    QVERIFY2(!worker.crashed() && worker.exitCode() == 1, qPrintable(worker.transcript()));
    const QStringList boxes = worker.linesStartingWith(QStringLiteral("box "));
    QVERIFY2(boxes.size() == 1 && boxes.first().startsWith(kDamaged) && boxes.first().size() > kDamaged.size() + 12,
             qPrintable(worker.transcript()));
    QVERIFY(!worker.lines().contains(QStringLiteral("opened")));
    // Nothing was written: the file as it was, no log with anything in it.
    QCOMPARE(contents(file), before);
    const QString wal = file + QStringLiteral("-wal");
    QVERIFY(!QFileInfo::exists(wal) || QFileInfo(wal).size() == 0);
}

void TestDamagedDataFile::damagedWhileWriting()
{
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    // More index pages than SQLite keeps in memory, so new records reach pages on disk.
    fillRegister(file, 20000);
    WorkerProcess worker({QStringLiteral("write"), env.dir(), QStringLiteral("DAMAGE"), QStringLiteral("100000")});
    QVERIFY2(worker.waitForLine(QStringLiteral("wrote 3")), qPrintable(worker.transcript()));
    // The file is damaged under the running program: every page but the first.
    const qint64 pages = QFileInfo(file).size() / 4096;
    overwritePages(file, 2, pages);
    const QByteArray damaged = contents(file);

    QVERIFY(worker.finish());
    QVERIFY2(!worker.crashed() && worker.exitCode() == 1, qPrintable(worker.transcript()));
    const QStringList boxes = worker.linesStartingWith(QStringLiteral("box "));
    QVERIFY2(boxes.size() == 1 && boxes.first().startsWith(kDamaged), qPrintable(worker.transcript()));
    // The program ended there: no further record, no other message, and the damaged file
    // itself was not written again (no copy of the log back into it).
    QVERIFY(worker.linesStartingWith(QStringLiteral("error ")).isEmpty());
    QVERIFY(worker.linesStartingWith(QStringLiteral("wrote ")).size() < 1000);
    QCOMPARE(contents(file), damaged);
}

void TestDamagedDataFile::staleLogBesideARestoredRegisterIsNamed()
{
    // A register whose last changes are still in its log, as a program that was ended
    // leaves it.
    QTemporaryDir other;
    const QString otherFile = other.filePath(QStringLiteral("data.db"));
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), otherFile));
    QFile::setPermissions(otherFile, QFile::ReadOwner | QFile::WriteOwner);
    fillRegister(otherFile, 2000);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ended"));
        db.setDatabaseName(otherFile);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE S_license SET WORKING_SCOPE = WORKING_SCOPE || '，6821'")));
        KeepDataFileAsItIs(SqliteHandle(db));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ended"));
    QVERIFY(QFileInfo(otherFile + QStringLiteral("-wal")).size() > 0);

    // The operator restores an empty register over the data file; that log stays beside it.
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    QVERIFY(QFile::copy(otherFile + QStringLiteral("-wal"), file + QStringLiteral("-wal")));
    const QByteArray before = contents(file);

    WorkerProcess worker({QStringLiteral("start"), env.dir()});
    QVERIFY(worker.finish());
    QVERIFY2(!worker.crashed() && worker.exitCode() == 1, qPrintable(worker.transcript()));
    const QStringList boxes = worker.linesStartingWith(QStringLiteral("box "));
    QVERIFY2(boxes.size() == 1 && boxes.first().startsWith(kDamaged), qPrintable(worker.transcript()));
    QVERIFY2(boxes.first().contains(QStringLiteral("数据文件旁有 ") +
                                    QDir::toNativeSeparators(file + QStringLiteral("-wal"))),
             qPrintable(boxes.first()));
    // Only what lay beside it before the start: the program's own reading made no log of its own.
    QVERIFY2(!boxes.first().contains(QStringLiteral("-shm")), qPrintable(boxes.first()));
    QCOMPARE(contents(file), before);
}

QTEST_GUILESS_MAIN(TestDamagedDataFile)
#include "tst_damageddatafile.moc"
