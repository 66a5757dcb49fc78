// The copy of the local data file into an empty shared register: every table, checked by
// counts, in one transaction on the server, the data file untouched.
#include "PostgresTestDatabase.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Errors.h"
#include "core/RecycleBin.h"
#include "core/RegisterCheck.h"
#include "core/RegisterCopy.h"
#include "core/RegisterSchemaVersion.h"
#include "core/SqlTransaction.h"
#include "core/SystemInfo.h"
#include "core/UploadHistory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Two of them are deleted again by fillDataFile(), so 19998 is the count the copy reports.
constexpr int kLicences = 20000;

// The bytes of the data file and its write-ahead log, as a hash.
QByteArray fileState(const QString &dataFile)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The log is hashed with the file because committed changes may sit in it before a checkpoint
    // moves them.
    for (const QString &file : {dataFile, dataFile + QStringLiteral("-wal")}) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
        // The separator marks where each file ends, so the same bytes divided otherwise between
        // file and log give another hash. A missing log adds just the separator.
        hash.addData("|");
    }
    return hash.result();
}

// The columns of a table.
QString columnsOf(QSqlDatabase &db, const QString &table)
{
    QStringList names;
    // record() asks the driver for the table's columns, so the comparison follows the schema and
    // needs no list of names here.
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names.join(QStringLiteral(", "));
}

// Every row of a table with the given columns, each as its values joined, in the given order.
QStringList rowsOf(QSqlDatabase &db, const QString &table, const QString &columns, const QString &order)
{
    QSqlQuery query(db);
    // Forward-only lets the driver skip caching rows already passed, which counts with 20000
    // licences.
    query.setForwardOnly(true);
    // QVERIFY can't be used in a function that returns a value, so a failed query ends the whole
    // test program with the database's message.
    if (!query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns, table, order)))
        qFatal("%s", qPrintable(query.lastError().text()));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        // A null is written as <null>, so it doesn't compare equal to an empty text.
        for (int i = 0; i < query.record().count(); ++i)
            values << (query.isNull(i) ? QStringLiteral("<null>") : query.value(i).toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

qint64 count(QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) || !query.next())
        qFatal("%s", qPrintable(query.lastError().text()));
    return query.value(0).toLongLong();
}
} // namespace

// The tests start with a fresh environment and an open data file from init(), fill the file with
// known rows, and look at what a copy leaves on the server. Expected refusals are caught as
// Refusal and checked by their text.
class TestRegisterCopy : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copiesEveryTableCheckedByCounts();
    void refusesARegisterThatIsNotEmpty_data();
    void refusesARegisterThatIsNotEmpty();
    void abortCopiesNothing();
    void refusesLicenceNumbersHeldTwice();
    void copiesOnlyAFileWithTheCurrentTables_data();
    void copiesOnlyAFileWithTheCurrentTables();
    void exportsTheSharedRegisterIntoADataFile();

private:
    // Fills the data file: licences, two deleted, settings, one upload run of three records.
    void fillDataFile(int licences);

    // A pointer, so that init() and cleanup() can build and destroy the environment around each
    // test and each data row.
    std::unique_ptr<TestEnv> m_env;
};

void TestRegisterCopy::init()
{
    m_env = std::make_unique<TestEnv>();
    m_env->openReady();
}

void TestRegisterCopy::cleanup()
{
    m_env.reset();
}

// Needs at least 6 licences, since the rows 1 to 5 are used below: 1 and 2 are deleted, 3 to 5
// become the upload run's records. A caller therefore finds licences - 2 rows in S_license.
void TestRegisterCopy::fillDataFile(int licences)
{
    QSqlDatabase &db = Dm().adoConn();
    QStringList ids;
    {
        // One transaction for the whole load; without it SQLite would commit each insert by
        // itself, which is slow for 20000 rows. The block ends it before the calls below, which
        // are given the same store.
        SqlTransaction transaction = Dm().store().beginWrite();
        SqlStatement insert(db, QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS, LICENSE_NUM, "
                                               "WORKING_SCOPE, STOREHOUSE_ADDRESS, STATUS, LAST_UPDATE_TIME, "
                                               "IS_LOGOUT, LICENSE_END_DATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < licences; ++i) {
            // The index as 32 upper-case hexadecimal digits: 26 becomes 30 zeros followed by 1A.
            // IDs in text order are thus also in index order.
            const QString id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper();
            ids << id;
            // The values vary with the index, so a mixed-up row or column shows. Index 5 gets the
            // number 京食药监械经营许000005, STATUS 1, minute 05 and IS_LOGOUT 0; indexes 0, 7, 14 and so
            // on have a null WORKING_SCOPE, so nulls are copied too.
            insert.exec({id, QStringLiteral("某某医疗器械有限公司%1").arg(i),
                         QStringLiteral("北京市朝阳区某路%1号").arg(i),
                         QStringLiteral("京食药监械经营许%1").arg(i, 6, 10, QLatin1Char('0')),
                         i % 7 ? QVariant(QStringLiteral("Ⅱ类：6815注射穿刺器械")) : QVariant(),
                         QStringLiteral("库房一$$库房二"), i % 2,
                         QStringLiteral("2026-12-20 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')), i % 3 == 0 ? 1 : 0,
                         QStringLiteral("2029-12-31")});
        }
        transaction.commit();
    }
    RecycleBin::MoveToRecycleBin(Dm().store(), {ids.at(1), ids.at(2)}, QStringLiteral("2026-12-20 11:00:00"));
    UploadHistory::Run run;
    run.packagePath = m_env->path(QStringLiteral("11010100_20261220110000.dat"));
    run.runTime = QStringLiteral("2026-12-20 11:00:00");
    run.recordCount = 3;
    run.outcome = UploadHistory::Outcome::Accepted;
    // The times are those the rows were given above: index 3 has minute 03, and so on.
    UploadHistory::RecordRun(Dm().store(), run,
                             {{ids.at(3), QStringLiteral("2026-12-20 10:03:00")},
                              {ids.at(4), QStringLiteral("2026-12-20 10:04:00")},
                              {ids.at(5), QStringLiteral("2026-12-20 10:05:00")}});
    SystemInfo().SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局朝阳区分局"));
}

void TestRegisterCopy::copiesEveryTableCheckedByCounts()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    fillDataFile(kLicences);
    QSqlDatabase &local = Dm().adoConn();
    QSqlDatabase target = pg.connect(QStringLiteral("copy-target"));
    // A new shared register's own settings give way to the data file's.
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES ('ZONE_CODE', '99000000')")));
    const QByteArray before = fileState(SystemInfo().DataFileName());

    // Copied while this run has the data file open, as the options dialog does.
    RecordingProgress progress;
    // Copy() answers with an empty optional when the run is aborted, so the value is checked
    // before it's compared.
    std::optional<RegisterCopy::Counts> copied;
    try {
        copied = RegisterCopy::Copy(SystemInfo().DataFileName(), target, progress);
    } catch (const MervantaError &error) {
        QFAIL(qPrintable(error.text()));
    }
    QVERIFY(copied);
    // In order: licences, regions, settings, deleted licences, upload runs, upload records.
    // Regions and settings are counted in the data file; the others follow from fillDataFile().
    const RegisterCopy::Counts expected{
        kLicences - 2, count(local, QStringLiteral("S_zone")), count(local, QStringLiteral("S_config")), 2, 1, 3};
    QCOMPARE(*copied, expected);
    // One progress step for each row of each table: 19998 + 2 + 1 + 3 = 20004, plus the regions
    // and settings.
    QCOMPARE(progress.max, qint64(kLicences - 2 + expected.regions + expected.settings + 2 + 1 + 3));
    QCOMPARE(progress.pos, progress.max);
    QVERIFY(progress.lines.last().contains(QStringLiteral("许可证 19998 条")));

    // Row for row what the data file holds.
    for (const auto &[table, order] : {std::pair{"S_license", "ID"},
                                       {"S_zone", "ZONE_CODE"},
                                       {"S_config", "CNAME"},
                                       {"S_recycle", "RECYCLE_ID"},
                                       {"S_upload_run", "RUN_ID"},
                                       {"S_upload_record", "RUN_ID, ID"}}) {
        const QString name = QString::fromLatin1(table);
        // The data file's columns: the server's own numbering of upload records aside.
        const QString columns = columnsOf(local, name);
        // Both sides are read with the same columns and sorted by a key, so equal lists mean equal
        // rows whatever order the databases store them in.
        QCOMPARE(rowsOf(target, name, columns, QString::fromLatin1(order)),
                 rowsOf(local, name, columns, QString::fromLatin1(order)));
    }
    // The server numbers new rows after the copied ones.
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_recycle (DELETED_TIME, ID) VALUES ('2026-12-20 12:00:00', 'X')")));
    QSqlQuery localMax(local);
    QVERIFY(localMax.exec(QStringLiteral("SELECT max(RECYCLE_ID) FROM S_recycle")) && localMax.next());
    // The copied rows bring their own RECYCLE_ID values. If the server's numbering weren't moved
    // past them, this insert would get a number already in use or one below the maximum.
    QCOMPARE(pg.value(QStringLiteral("SELECT max(RECYCLE_ID) FROM S_recycle")).toLongLong(),
             localMax.value(0).toLongLong() + 1);
    // Ends the read on the data file before it's hashed.
    localMax.finish();
    // The data file is as it was, byte for byte, and still this run's register.
    QCOMPARE(fileState(SystemInfo().DataFileName()), before);
    QCOMPARE(count(local, QStringLiteral("S_license")), qint64(kLicences - 2));
}

void TestRegisterCopy::refusesARegisterThatIsNotEmpty_data()
{
    QTest::addColumn<QString>("present"); // what the shared register holds already
    // Each row fills a different table, so each of the three is shown to block the copy by itself.
    QTest::newRow("a licence") << QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM) VALUES ('A', 'N1')");
    QTest::newRow("a deleted licence") << QStringLiteral(
        "INSERT INTO S_recycle (DELETED_TIME, ID) VALUES ('2026-12-20 12:00:00', 'A')");
    QTest::newRow("an upload run") << QStringLiteral("INSERT INTO S_upload_run (PACKAGE_PATH, PACKAGE_NAME, RUN_TIME, "
                                                     "RECORD_COUNT, OUTCOME) VALUES ('/p.dat', 'p.dat', "
                                                     "'2026-12-20 12:00:00', 0, 3)");
}

void TestRegisterCopy::refusesARegisterThatIsNotEmpty()
{
    QFETCH(QString, present);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    QVERIFY(pg.exec(present));
    // A setting alone doesn't block a copy, as the first test shows. Here it serves as a mark: a
    // refused copy must leave it unchanged.
    QVERIFY(pg.exec(QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES ('ZONE_CODE', '99000000')")));
    fillDataFile(10);
    QSqlDatabase target = pg.connect(QStringLiteral("copy-target"));
    RecordingProgress progress;
    try {
        RegisterCopy::Copy(SystemInfo().DataFileName(), target, progress);
        QFAIL("a register that is not empty was copied into");
    } catch (const Refusal &refusal) {
        QVERIFY2(refusal.text().contains(QStringLiteral("只能复制到空的登记簿")), qPrintable(refusal.text()));
    }
    QCOMPARE(pg.value(QStringLiteral("SELECT CVALUE FROM S_config WHERE CNAME = 'ZONE_CODE'")).toString(),
             QStringLiteral("99000000"));
    // The sum over the three tables is 1: the row put in beforehand and nothing from the data
    // file.
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toInt() +
                 pg.value(QStringLiteral("SELECT count(*) FROM S_recycle")).toInt() +
                 pg.value(QStringLiteral("SELECT count(*) FROM S_upload_run")).toInt(),
             1);
    // The server's locks went with the transaction: the register can be written at once.
    QVERIFY(pg.exec(QStringLiteral("SET lock_timeout = '2s'; INSERT INTO S_zone VALUES ('99990000', 'x')")));
}

void TestRegisterCopy::abortCopiesNothing()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    fillDataFile(500);
    // A new register can hold regions already, so the count before the copy is kept for comparison
    // instead of expecting 0.
    const qint64 regions = pg.value(QStringLiteral("SELECT count(*) FROM S_zone")).toLongLong();
    QSqlDatabase target = pg.connect(QStringLiteral("copy-target"));
    RecordingProgress progress;
    progress.abortAfterPasses = 100; // among the licences
    QVERIFY(!RegisterCopy::Copy(SystemInfo().DataFileName(), target, progress));
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 0);
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_zone")).toLongLong(), regions);
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_config")).toInt(), 0);
    // Aborted, then copied whole.
    progress = RecordingProgress();
    // The same connection is used again, so the aborted run must have ended its transaction on it.
    QVERIFY(RegisterCopy::Copy(SystemInfo().DataFileName(), target, progress));
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 498);
}

// The shared register holds each licence number once (in the same-licence rule's form): a
// data file with two rows of one number is refused, naming it, and nothing is copied.
void TestRegisterCopy::refusesLicenceNumbersHeldTwice()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    fillDataFile(10);
    // The same number as the sixth row's, its digits full-width.
    SqlStatement(Dm().adoConn(), QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM) VALUES "
                                                "('TWICE', '另一家', '京食药监械经营许０００００５')"))
        .exec();
    QSqlDatabase target = pg.connect(QStringLiteral("copy-target"));
    RecordingProgress progress;
    try {
        RegisterCopy::Copy(SystemInfo().DataFileName(), target, progress);
        QFAIL("a data file holding a licence number twice was copied");
    } catch (const Refusal &refusal) {
        // The message gives the number in half-width digits, though one of the two rows holds it
        // full-width, and says how many rows share it.
        QVERIFY2(refusal.text().contains(QStringLiteral("许可证号相同的记录：")) &&
                     refusal.text().contains(QStringLiteral("京食药监械经营许000005")) &&
                     refusal.text().contains(QStringLiteral("（2 条）")),
                 qPrintable(refusal.text()));
    }
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 0);
}

void TestRegisterCopy::copiesOnlyAFileWithTheCurrentTables_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("copied");
    QTest::newRow("of version 2, whose tables are today's") << 2 << true;
    QTest::newRow("newer than the program") << RegisterSchemaVersion + 1 << false;
}

// A data file not yet opened by this program since the steps that changed the server's
// register only is copied as it is; one of a newer program is refused, naming its version.
void TestRegisterCopy::copiesOnlyAFileWithTheCurrentTables()
{
    QFETCH(int, version);
    QFETCH(bool, copied);
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    fillDataFile(10);
    SqlStatement(Dm().adoConn(), QStringLiteral("PRAGMA user_version = %1").arg(version)).exec();
    QSqlDatabase target = pg.connect(QStringLiteral("copy-target"));
    RecordingProgress progress;
    try {
        RegisterCopy::Copy(SystemInfo().DataFileName(), target, progress);
        // Reached when the copy succeeded, which is a failure for the newer version; the catch
        // block makes the opposite check.
        QVERIFY2(copied, "a data file of a newer program was copied");
    } catch (const Refusal &refusal) {
        QVERIFY2(!copied, qPrintable(refusal.text()));
        QVERIFY2(refusal.text().contains(
                     QStringLiteral("的版本为 %1，本程序的版本为 %2").arg(version).arg(RegisterSchemaVersion)),
                 qPrintable(refusal.text()));
    }
    // 8 of the 10 licences when copied, none after a refusal.
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toLongLong(),
             copied ? count(Dm().adoConn(), QStringLiteral("S_license")) : 0);
}

// The reverse: the shared register into a new data file, every table row for row, a sound
// register of the program's version.
void TestRegisterCopy::exportsTheSharedRegisterIntoADataFile()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QVERIFY(pg.createRegister());
    fillDataFile(300);
    QSqlDatabase &local = Dm().adoConn();
    QSqlDatabase server = pg.connect(QStringLiteral("export-source"));
    RecordingProgress progress;
    // The server's register is filled from the data file first, so the export can be compared with
    // that same data file afterwards.
    QVERIFY(RegisterCopy::Copy(SystemInfo().DataFileName(), server, progress));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("data.db"));
    RecordingProgress exporting;
    const RegisterCopy::Counts exported = RegisterCopy::Export(server, file, exporting);
    QCOMPARE(exported.licences, qint64(298));
    QCOMPARE(exported.uploadRecords, qint64(3));
    const RegisterCheck check = CheckRegister(file);
    QVERIFY2(check.kind == RegisterCheck::Sound, qPrintable(check.reason()));
    QCOMPARE(check.version, RegisterSchemaVersion);
    {
        // The block limits the life of copy: removeDatabase() needs that no QSqlDatabase object
        // still refers to the connection.
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exported"));
        copy.setDatabaseName(file);
        QVERIFY(copy.open());
        for (const auto &[table, order] : {std::pair{"S_license", "ID"},
                                           {"S_zone", "ZONE_CODE"},
                                           {"S_config", "CNAME"},
                                           {"S_recycle", "RECYCLE_ID"},
                                           {"S_upload_run", "RUN_ID"},
                                           {"S_upload_record", "rowid"}}) {
            const QString name = QString::fromLatin1(table);
            const QString columns = columnsOf(local, name);
            // Both sides are SQLite files here, so upload records can be ordered by rowid, which
            // the comparison with the server couldn't use; the order they were stored in has to
            // match too.
            QCOMPARE(rowsOf(copy, name, columns, QString::fromLatin1(order)),
                     rowsOf(local, name, columns, QString::fromLatin1(order)));
        }
        // Closed before the folder is listed, since an open connection can keep side files there.
        copy.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exported"));
    // Nothing but the data file in the folder.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.db")});
}

QTEST_MAIN(TestRegisterCopy)
#include "tst_registercopy.moc"
