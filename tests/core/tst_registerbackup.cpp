/*
 * Tests how copies of the SQLite register are named, thinned out, made and restored, by running
 * the program's own functions on temporary directories and looking at the files they leave. The
 * automatic copies depend on the time, so their test sets the clock of BackupCopies to a fixed
 * noon, and cleanup() takes it away again. Files with an old schema, a newer version number or a
 * foreign trigger come from the sqlite3 program. The results are judged by CheckRegister() and by
 * licence counts, which help tell which register a file holds.
 */
#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/BackupCopies.h"
#include "core/DataDirectoryStore.h"
#include "core/RegisterBackup.h"
#include "core/RegisterCheck.h"
#include "core/RegisterRestore.h"
#include "core/RegisterSchemaVersion.h"
#include "core/RegisterStore.h"
#include "core/SqliteHandle.h"
#include "exchange/ImportSummary.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

// The register's copies made with the online backup: their names, which are kept, when
// the program makes them, and the restore of a copy or of any file.
class TestRegisterBackup : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void copyNames_data();
    void copyNames();
    void keptAndPruned_data();
    void keptAndPruned();
    void copyIsWholeAndChecked();
    void automaticCopies_data();
    void automaticCopies();
    void restore_data();
    void restore();

private:
    static QStringList copiesIn(const QString &folder);
};

namespace {
const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0, 0));

// Runs SQL through the command-line program, which has to be on the PATH. The QVERIFY macros
// return from this helper, not from its caller, so after a failure the test is marked as failed
// but the calling code goes on.
void sqlite(const QString &file, const QString &sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), file, sql});
    QVERIFY(shell.waitForFinished());
    QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
}

// A register of version 1, as the sqlite3 program makes it from the schema, with one licence.
void makeVersionOne(const QString &file)
{
    const QString resources = TestEnv::sourceDir() + QStringLiteral("/resources/");
    sqlite(file, QStringLiteral(".read '%1schema.sql'").arg(resources));
    sqlite(file, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME) "
                                "VALUES ('A1', '旧企业', '京001', 0, '2024-01-01 10:00:00');"));
}
} // namespace

// Hidden files are listed too, so a leftover temporary copy, whose name starts with a dot, is
// counted. Sorted by name, the time in the names puts the oldest copy first. A folder that doesn't
// exist gives an empty list.
QStringList TestRegisterBackup::copiesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TestRegisterBackup::cleanup()
{
    // automaticCopies() installs a clock that captures a local variable by reference; left in
    // place, it would read a dead variable in the next test.
    BackupCopies::SetClock({});
}

void TestRegisterBackup::copyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("a copy") << QStringLiteral("data-20260310120000.db") << kNoon;
    QTest::newRow("the temporary name") << QStringLiteral(".data-20260310120000.db.0123abcd.tmp") << QDateTime();
    // Month 13 and day 40: the digits have the right count but are no date.
    QTest::newRow("not a time") << QStringLiteral("data-20261340120000.db") << QDateTime();
    QTest::newRow("another file") << QStringLiteral("data.db") << QDateTime();
}

void TestRegisterBackup::copyNames()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, time);
    QCOMPARE(BackupCopies::TimeOf(name).value_or(QDateTime()), time);
    if (time.isValid())
        QCOMPARE(BackupCopies::FileName(time), name);
}

void TestRegisterBackup::keptAndPruned_data()
{
    // Copies at hours before noon of today (2026-03-10), as hours back; those removed.
    QTest::addColumn<QList<int>>("hoursBack");
    QTest::addColumn<QList<int>>("removed");
    // Hours back 0 to 11 from noon stay within the same day, 12:00 down to 01:00, and the two
    // oldest are expected to go.
    QList<int> twelveToday;
    for (int i = 0; i < 12; ++i)
        twelveToday << i;
    QTest::newRow("twelve today: the last 10") << twelveToday << QList<int>{10, 11};
    QList<int> daily;
    // Noon of today and of the 39 days before it. Days 0 to 29 stay; the copy 30 days back is the
    // first to go.
    for (int day = 0; day < 40; ++day)
        daily << day * 24;
    QList<int> olderThan30;
    for (int day = 30; day < 40; ++day)
        olderThan30 << day * 24;
    QTest::newRow("one a day for 40 days: 30 days") << daily << olderThan30;
    // Fifteen copies at 0, 1, 2, 24, 25, 26 hours back and so on to 98. The ten newest end with
    // 72, and 96 stays as the newest of day 4, which leaves 73, 74, 97 and 98 to remove.
    QList<int> threeADay;
    for (int day = 0; day < 5; ++day)
        threeADay << day * 24 << day * 24 + 1 << day * 24 + 2;
    // The last 10 are days 0 to 2 and day 3's newest; each day's newest stays too.
    QTest::newRow("three a day for 5 days") << threeADay << QList<int>{3 * 24 + 1, 3 * 24 + 2, 4 * 24 + 1, 4 * 24 + 2};
    QTest::newRow("an old one among few stays") << QList<int>{0, 100 * 24} << QList<int>{};
}

void TestRegisterBackup::keptAndPruned()
{
    QFETCH(QList<int>, hoursBack);
    QFETCH(QList<int>, removed);
    std::vector<QDateTime> times;
    for (int hours : hoursBack)
        times.push_back(kNoon.addSecs(-3600LL * hours));
    std::vector<QDateTime> expected;
    for (int hours : removed)
        expected.push_back(kNoon.addSecs(-3600LL * hours));
    // ToRemove() is expected to answer with the newest first, whatever order a row lists its hours
    // in.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    QCOMPARE(BackupCopies::ToRemove(times, kNoon.date()), expected);

    // The folder holds exactly the kept ones afterwards; other files stay.
    QTemporaryDir folder;
    // Opening for writing creates an empty file, closed again when the temporary QFile goes.
    // Prune() thus has the names to go by, not a register inside.
    for (const QDateTime &time : times)
        QVERIFY(QFile(folder.filePath(BackupCopies::FileName(time))).open(QIODevice::WriteOnly));
    QVERIFY(QFile(folder.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly));
    BackupCopies::Prune(folder.path(), kNoon.date());
    // The one added is notes.txt: for twelve copies of today, 12 - 2 + 1 = 11.
    QCOMPARE(copiesIn(folder.path()).size(), qsizetype(times.size() - expected.size() + 1));
    for (const QDateTime &time : expected)
        QVERIFY(!QFileInfo::exists(folder.filePath(BackupCopies::FileName(time))));
}

void TestRegisterBackup::copyIsWholeAndChecked()
{
    TestEnv env;
    env.openReady();
    for (int i = 0; i < 50; ++i)
        InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京%1").arg(i)}});
    QTemporaryDir target;
    const QString file = target.filePath(QStringLiteral("copy.db"));
    RecordingProgress progress;
    QCOMPARE(env.dm->store().Backup(file, progress), 50);
    // One file, nothing beside it, a sound register of the program's.
    QCOMPARE(copiesIn(target.path()), QStringList{QStringLiteral("copy.db")});
    const RegisterCheck check = CheckRegister(file);
    QCOMPARE(int(check.kind), int(RegisterCheck::Sound));
    QCOMPARE(check.version, RegisterSchemaVersion);
    QCOMPARE(LicenceCountInFile(file), 50);
}

void TestRegisterBackup::automaticCopies_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("copies");
    QTest::newRow("first start of a day") << QStringLiteral("day start") << true << 1;
    QTest::newRow("second start of the day") << QStringLiteral("day start twice") << true << 1;
    QTest::newRow("first start of the next day") << QStringLiteral("day start, next day") << true << 2;
    QTest::newRow("before an import") << QStringLiteral("import") << true << 1;
    QTest::newRow("before a schema upgrade") << QStringLiteral("upgrade") << true << 1;
    QTest::newRow("before a carry-over") << QStringLiteral("carry-over") << true << 1;
    QTest::newRow("turned off") << QStringLiteral("import") << false << 0;
}

void TestRegisterBackup::automaticCopies()
{
    QFETCH(QString, moment);
    QFETCH(bool, automatic);
    QFETCH(int, copies);
    TestEnv env;
    QDateTime now = kNoon;
    // The clock returns now as it stands at each call, so changing the variable later moves the
    // program's time.
    BackupCopies::SetClock([&now] { return now; });
    BackupCopies::Store({QString(), automatic});
    env.installEmptyDatabase();
    QTemporaryDir earlier;
    if (moment == QLatin1String("upgrade")) {
        QFile::remove(env.path(QStringLiteral("data.db")));
        makeVersionOne(env.path(QStringLiteral("data.db")));
    } else if (moment == QLatin1String("carry-over")) {
        // An earlier directory's register replaces this one, which holds a licence.
        AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("京本机1"));
        const QString old = earlier.filePath(QStringLiteral("data.db"));
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), old));
        QString error;
        QVERIFY(DataDirectoryStore::write(earlier.path() + QLatin1Char('/'), &error));
    }
    // Opening is what sets off the upgrade and the carry-over, so those rows need no further step
    // before the copies are counted.
    QVERIFY(env.open());
    if (moment.startsWith(QLatin1String("day start"))) {
        RegisterBackup::CopyRegisterAtDayStart();
        // One minute later is still the same day and adds no copy; 24 hours later is the next day
        // and adds the second. The clock moves after the first call, so the first copy bears
        // kNoon.
        now = now.addSecs(moment.endsWith(QLatin1String("next day")) ? 24 * 3600 : 60);
        if (moment != QLatin1String("day start"))
            RegisterBackup::CopyRegisterAtDayStart();
    } else if (moment == QLatin1String("import")) {
        RecordingProgress progress;
        RunImportShowingOutcome(progress, [] { return ImportResult(); });
    }
    const QStringList made = copiesIn(env.path(QStringLiteral("backup")));
    QCOMPARE(made.size(), copies);
    if (copies > 0) {
        QCOMPARE(made.first(), BackupCopies::FileName(kNoon));
        const RegisterCheck check = CheckRegister(env.path(QStringLiteral("backup/")) + made.first());
        QCOMPARE(int(check.kind), int(RegisterCheck::Sound));
        // The copy is the register as it was before the change.
        QCOMPARE(check.version, moment == QLatin1String("upgrade") ? 1 : RegisterSchemaVersion);
        // The one licence is the old schema's row A1 or, in the carry-over, 京本机1 of the replaced
        // register. The earlier directory's register is empty, so a count of 0 would mean the
        // wrong one was copied.
        QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("backup/")) + made.first()),
                 moment == QLatin1String("upgrade") || moment == QLatin1String("carry-over") ? 1 : 0);
    }
}

void TestRegisterBackup::restore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // a part of the refusal's text; empty: restored
    QTest::newRow("sound copy") << QStringLiteral("sound") << QString();
    QTest::newRow("older version, upgraded") << QStringLiteral("older") << QString();
    QTest::newRow("newer version") << QStringLiteral("newer") << QStringLiteral("比本程序所能识别的版本");
    QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("文件已损坏");
    QTest::newRow("not a register") << QStringLiteral("text") << QStringLiteral("不能用");
    QTest::newRow("foreign trigger") << QStringLiteral("trigger") << QStringLiteral("触发器");
    QTest::newRow("the data file itself") << QStringLiteral("itself") << QStringLiteral("正在使用的数据文件");
}

void TestRegisterBackup::restore()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    TestEnv env;
    env.openReady();
    InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京现在1")}});
    QTemporaryDir files;
    QString file = files.filePath(QStringLiteral("chosen.db"));
    // Three licences in the chosen file against one in the open register, so the count at the end
    // tells a restored sound copy from a register left alone.
    int licences = 3;
    if (kind == QLatin1String("older")) {
        makeVersionOne(file);
        licences = 1;
    } else if (kind == QLatin1String("text")) {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("not a database at all, only words\n").repeated(200));
    } else if (kind == QLatin1String("itself")) {
        file = env.path(QStringLiteral("data.db"));
    } else {
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), file));
        for (int i = 0; i < 3; ++i)
            AddLicenceToFile(file, QStringLiteral("京备份%1").arg(i));
        if (kind == QLatin1String("newer"))
            sqlite(file, QStringLiteral("PRAGMA user_version = %1").arg(RegisterSchemaVersion + 1));
        else if (kind == QLatin1String("trigger"))
            sqlite(file, QStringLiteral("CREATE TRIGGER t_ip AFTER INSERT ON S_license BEGIN SELECT 1; END;"));
        else if (kind == QLatin1String("damaged")) {
            QFile bytes(file);
            QVERIFY(bytes.open(QIODevice::ReadWrite));
            // Integer division rounds the middle of the file down to a page boundary: 45056 bytes
            // give 22528, then 5 pages, so offset 20480. The first page with the header stays
            // intact, and one whole page becomes zeros.
            bytes.seek(bytes.size() / 2 / 4096 * 4096);
            bytes.write(QByteArray(4096, '\0'));
        }
    }
    RecordingProgress progress;
    try {
        const RegisterRestore::Restored restored = RegisterRestore::Restore(file, progress);
        QVERIFY2(refusal.isEmpty(), qPrintable(kind));
        QCOMPARE(restored.records, qint64(licences));
        // The register as it was is kept first.
        QCOMPARE(LicenceCountInFile(restored.keptAs), 1);
    } catch (const Refusal &refused) {
        QVERIFY2(!refusal.isEmpty() && refused.text().contains(refusal), qPrintable(refused.text()));
        // After a refusal the open register still has its one licence, and no copy may have been
        // made of it.
        licences = 1;
        QVERIFY(copiesIn(env.path(QStringLiteral("backup"))).isEmpty());
    }
    // The open register, read through its own connection, is what was restored or as it was.
    QSqlQuery count(env.dm->adoConn());
    QVERIFY(count.exec(QStringLiteral("SELECT count(*) FROM S_license")) && count.next());
    QCOMPARE(count.value(0).toInt(), licences);
    QSqlQuery version(env.dm->adoConn());
    QVERIFY(version.exec(QStringLiteral("PRAGMA user_version")) && version.next());
    // The older row has to end at the current version as well, so a restore includes the upgrade.
    QCOMPARE(version.value(0).toInt(), RegisterSchemaVersion);
    QCOMPARE(int(CheckRegister(env.path(QStringLiteral("data.db"))).kind), int(RegisterCheck::Sound));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRegisterBackup)
#include "tst_registerbackup.moc"
