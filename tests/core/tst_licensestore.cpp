// The register's statements on both back ends, the data file and a PostgreSQL server: one
// table of cases, each run on each. Then what only the server has: the number's lock that
// keeps two operators' saves of one number to one row, the office's one-send lock, the
// server's clock, a role that may only read.
#include "Backend.h"
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "core/DatabaseFailure.h"
#include "core/LicenseStore.h"
#include "core/LicenseStorePostgres.h"
#include "core/RecycleBin.h"
#include "core/DatabaseLocation.h"
#include "core/SharedRegister.h"
#include "core/Share.h"
#include "core/SqlTransaction.h"
#include "core/UploadHistory.h"
#include "register/LicenseSave.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>

namespace {
// A register on the back end of the running row (Backend::Current()).
struct Register {
    Backend::Register backend; // dropped after the register's connection closes
    TestEnv env;

    QString open() { return backend.open(env); }
    QSqlDatabase &db() { return env.dm->adoConn(); }
    PostgresTestDatabase *pg() { return backend.database(); }
};

#define OPEN_REGISTER(reg)                                                                                       \
    Register reg;                                                                                                \
    if (const QString failure = reg.open(); !failure.isEmpty())                                                 \
    QFAIL(qPrintable(failure))

LicenseRow row(const QString &id, const QString &licenseNum, const QString &corpName)
{
    LicenseRow r;
    r.value(LicenseColumn::ID) = id;
    r.value(LicenseColumn::LICENSE_NUM) = licenseNum;
    r.value(LicenseColumn::CORP_NAME) = corpName;
    r.value(LicenseColumn::STATUS) = QStringLiteral("0");
    r.value(LicenseColumn::IS_LOGOUT) = QStringLiteral("0");
    r.value(LicenseColumn::LAST_UPDATE_TIME) = QStringLiteral("2001-02-03 04:05:06");
    return r;
}

THickeyInfo record(const QString &id, const QString &licenseNum, const QString &corpName)
{
    THickeyInfo r;
    r.ID = id;
    r.LICENSE_NUM = licenseNum;
    r.CORP_NAME = corpName;
    r.WORKING_SCOPE = QStringLiteral("Ⅱ类");
    return r;
}


const QRegularExpression kTimeText(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
} // namespace

class TestLicenseStore : public QObject {
    Q_OBJECT
private slots:
    void sameLicence_data();
    void sameLicence();
    void writesAndReadsRows_data();
    void writesAndReadsRows();
    void importRunWrites_data();
    void importRunWrites();
    void recycleBinMovesWholeRows_data();
    void recycleBinMovesWholeRows();
    void uploadHistoryKeepsTheOrderAndMarks_data();
    void uploadHistoryKeepsTheOrderAndMarks();

    void twoSavesOfOneNumberEndWithOneRow();
    void restoreWaitsForASaveOfTheNumber();
    void oneSendAtATime();
    void readOnlyRoleBrowsesButDoesNotWrite();
    void lostConnectionStopsTheImport();
};

void TestLicenseStore::sameLicence_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("same");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "as typed") << QStringLiteral("京食药监械经营许20150001号")
                                        << QStringLiteral("京食药监械经营许20150001号") << true;
        Backend::newRow(backend, "ASCII letter case") << QStringLiteral("AB-2015x") << QStringLiteral("ab-2015X")
                                                 << true;
        Backend::newRow(backend, "full-width typed") << QStringLiteral("AB2015") << QStringLiteral("ＡＢ２０１５")
                                                << true;
        Backend::newRow(backend, "non-ASCII case differs") << QStringLiteral("Äb1") << QStringLiteral("äb1") << false;
        Backend::newRow(backend, "another number") << QStringLiteral("AB-2015") << QStringLiteral("AB-2016") << false;
    }
}

void TestLicenseStore::sameLicence()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, same);
    OPEN_REGISTER(reg);
    LicenseStore::Insert(reg.env.dm->adoqryLocalTemp(), row(QStringLiteral("R1"), stored, QStringLiteral("甲公司")));
    QCOMPARE(LicenseStore::SameLicenceExists(reg.env.dm->adoqryTmp(), typed), same);
    QCOMPARE(LicenseStore::SameLicenceExists(reg.env.dm->adoqryTmp(), typed, QStringLiteral("R1")), false);
    QCOMPARE(LicenseStore::SameLicenceHolders(reg.db(), typed).size(), std::size_t(same ? 1 : 0));
    LicenseStore::ImportStatements statements(reg.db());
    QCOMPARE(statements.sameLicenceExists(typed), same);
    // The import's overwrite reaches exactly the rows of the same licence.
    statements.overwrite(record(QStringLiteral("X"), typed, QStringLiteral("乙公司")), QStringLiteral("2002-01-01 00:00:00"));
    statements.commit();
    QCOMPARE(LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R1"))->value(LicenseColumn::CORP_NAME),
             same ? QStringLiteral("乙公司") : QStringLiteral("甲公司"));
}

void TestLicenseStore::writesAndReadsRows_data()
{
    Backend::addRows();
}

void TestLicenseStore::writesAndReadsRows()
{
    OPEN_REGISTER(reg);
    QSqlQuery &query = reg.env.dm->adoqryLocalTemp();
    LicenseRow first = row(QStringLiteral("R1"), QStringLiteral("N-1"), QStringLiteral("甲公司"));
    first.value(LicenseColumn::WORKING_SCOPE) = QStringLiteral("第二类医疗器械'\"\\;");
    LicenseStore::Insert(query, first);
    LicenseStore::Insert(query, row(QStringLiteral("R2"), QStringLiteral("N-2"), QStringLiteral("Acme")));

    const std::optional<LicenseRow> found = LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R1"));
    QVERIFY(found);
    QCOMPARE(found->value(LicenseColumn::WORKING_SCOPE), first.value(LicenseColumn::WORKING_SCOPE));
    QCOMPARE(found->value(LicenseColumn::GSP_NUM), QStringLiteral("")); // never NULL
    QVERIFY(!found->value(LicenseColumn::GSP_NUM).isNull());
    QCOMPARE(found->value(LicenseColumn::STATUS), QStringLiteral("0"));
    const QString written = found->value(LicenseColumn::LAST_UPDATE_TIME);
    if (!reg.backend.onServer()) {
        QCOMPARE(written, QStringLiteral("2001-02-03 04:05:06"));
    } else {
        // The server's clock, not the caller's, in the program's time text.
        QVERIFY2(kTimeText.match(written).hasMatch(), qPrintable(written));
        QCOMPARE(written, reg.pg()->value(QStringLiteral("SELECT to_char(now(), 'YYYY-MM-DD HH24:MI:SS')")).toString().left(10) +
                              written.mid(10));
    }
    // The enterprise name compares without regard to ASCII letter case.
    QVERIFY(LicenseStore::FindByCorpName(reg.env.dm->adoqryTmp(), QStringLiteral("ACME"), std::nullopt));
    QVERIFY(!LicenseStore::FindByCorpName(reg.env.dm->adoqryTmp(), QStringLiteral("ACME"), QStringLiteral("R2")));

    LicenseRow changed = first;
    changed.value(LicenseColumn::CORP_NAME) = QStringLiteral("丙公司");
    LicenseStore::Update(query, QStringLiteral("R1"), changed);
    LicenseStore::Delete(query, QStringLiteral("R2"));
    LicenseRows rows;
    LicenseStore::ReadAll(reg.db(), rows);
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows.row(0).value(LicenseColumn::CORP_NAME), QStringLiteral("丙公司"));
    QCOMPARE(rows.row(0).value(LicenseColumn::WORKING_SCOPE), first.value(LicenseColumn::WORKING_SCOPE));
    QCOMPARE(rows.row(0).value(LicenseColumn::IS_LOGOUT), QStringLiteral("0"));
}

void TestLicenseStore::importRunWrites_data()
{
    writesAndReadsRows_data();
}

void TestLicenseStore::importRunWrites()
{
    OPEN_REGISTER(reg);
    {
        LicenseStore::ImportStatements statements(reg.db());
        for (int i = 0; i < 50; ++i) {
            const THickeyInfo r = record(QStringLiteral("I%1").arg(i), QStringLiteral("N-%1").arg(i % 40),
                                         QStringLiteral("企业%1").arg(i));
            if (statements.sameLicenceExists(r.LICENSE_NUM))
                statements.overwrite(r, QStringLiteral("2003-01-01 00:00:00"));
            else
                statements.insert(r, QStringLiteral("2003-01-01 00:00:00"));
        }
        // A write the database refuses: the same ID again.
        QVERIFY_THROWS_EXCEPTION(LicenseWriteError,
                                 statements.insert(record(QStringLiteral("I1"), QStringLiteral("NEW"), QStringLiteral("x")),
                                                   QStringLiteral("2003-01-01 00:00:00")));
        statements.insert(record(QStringLiteral("I99"), QStringLiteral("N-99"), QStringLiteral("后")),
                          QStringLiteral("2003-01-01 00:00:00"));
    }
    LicenseRows rows;
    LicenseStore::ReadAll(reg.db(), rows);
    QCOMPARE(rows.size(), std::size_t(41));
    const std::optional<LicenseRow> overwritten = LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("I0"));
    QCOMPARE(overwritten->value(LicenseColumn::CORP_NAME), QStringLiteral("企业40"));
    QCOMPARE(overwritten->value(LicenseColumn::WORKING_SCOPE), QStringLiteral("Ⅱ类"));
    QVERIFY(kTimeText.match(overwritten->value(LicenseColumn::LAST_UPDATE_TIME)).hasMatch());
}

void TestLicenseStore::recycleBinMovesWholeRows_data()
{
    writesAndReadsRows_data();
}

void TestLicenseStore::recycleBinMovesWholeRows()
{
    OPEN_REGISTER(reg);
    QSqlQuery &query = reg.env.dm->adoqryLocalTemp();
    LicenseStore::Insert(query, row(QStringLiteral("R1"), QStringLiteral("N-1"), QStringLiteral("甲")));
    LicenseStore::Insert(query, row(QStringLiteral("R2"), QStringLiteral("N-2"), QStringLiteral("乙")));
    QCOMPARE(RecycleBin::MoveToRecycleBin(reg.db(), {QStringLiteral("R1"), QStringLiteral("NONE")},
                                          QStringLiteral("2004-01-01 00:00:00")),
             1);
    std::vector<RecycleBin::Entry> entries = RecycleBin::Entries(reg.db());
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].row.value(LicenseColumn::CORP_NAME), QStringLiteral("甲"));
    // Back in with the same number taken meanwhile: overwrite moves the other out.
    LicenseStore::Insert(query, row(QStringLiteral("R3"), QStringLiteral("n-1"), QStringLiteral("丙")));
    QCOMPARE(RecycleBin::Clashes(reg.db(), entries[0].recycleId).size(), std::size_t(1));
    QVERIFY(RecycleBin::RestoreEntry(reg.db(), entries[0].recycleId, RecycleBin::Restore::Overwrite,
                                     QStringLiteral("2004-01-02 00:00:00"), QStringLiteral("FRESH"))
                .restored);
    QVERIFY(LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R1")));
    QVERIFY(!LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R3")));
    entries = RecycleBin::Entries(reg.db());
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].row.value(LicenseColumn::ID), QStringLiteral("R3"));
    QCOMPARE(RecycleBin::Purge(reg.db(), {entries[0].recycleId}), 1);
    QVERIFY(RecycleBin::Entries(reg.db()).empty());
}

void TestLicenseStore::uploadHistoryKeepsTheOrderAndMarks_data()
{
    writesAndReadsRows_data();
}

void TestLicenseStore::uploadHistoryKeepsTheOrderAndMarks()
{
    OPEN_REGISTER(reg);
    QSqlQuery &query = reg.env.dm->adoqryLocalTemp();
    for (const char *id : {"Z", "A", "M"})
        LicenseStore::Insert(query, row(QLatin1String(id), QLatin1String(id), QLatin1String(id)));
    std::vector<SentRecord> sent;
    for (const char *id : {"Z", "A", "M"})
        sent.push_back({QLatin1String(id),
                        LicenseStore::FindById(reg.env.dm->adoqryTmp(), QLatin1String(id))->value(LicenseColumn::LAST_UPDATE_TIME)});
    UploadHistory::Run run;
    run.packagePath = QStringLiteral("/tmp/11010100_1.zip");
    run.runTime = QStringLiteral("2005-01-01 00:00:00");
    run.recordCount = 3;
    run.outcome = UploadHistory::Outcome::Accepted;
    const qint64 first = UploadHistory::RecordRun(reg.db(), run, sent);
    const qint64 second = UploadHistory::RecordRun(reg.db(), run, {});
    QVERIFY(first > 0);
    QVERIFY(second > first);
    const std::vector<SentRecord> back = UploadHistory::SentRecords(reg.db(), first);
    QCOMPARE(back.size(), std::size_t(3));
    QCOMPARE(back[0].id, QStringLiteral("Z"));
    QCOMPARE(back[2].id, QStringLiteral("M"));
    QCOMPARE(UploadHistory::FindRun(reg.db(), first)->packageName(), QStringLiteral("11010100_1.zip"));

    // A record written since it was sent stays pending; so does one whose time differs.
    LicenseStore::Update(query, QStringLiteral("A"), row(QStringLiteral("A"), QStringLiteral("A2"), QStringLiteral("A")));
    sent[1].lastUpdateTime = QStringLiteral("1999-01-01 00:00:00");
    QCOMPARE(MarkRecordsUploaded(sent), 2);
    QCOMPARE(LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("A"))->value(LicenseColumn::STATUS),
             QStringLiteral("0"));
    QCOMPARE(LicenseStore::FindById(reg.env.dm->adoqryTmp(), QStringLiteral("Z"))->value(LicenseColumn::STATUS),
             QStringLiteral("1"));
}

void TestLicenseStore::twoSavesOfOneNumberEndWithOneRow()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    QSqlDatabase &db = env.dm->adoConn();
    // This operator's save holds the number's lock, its row written and not yet committed.
    SqlTransaction transaction(db);
    QSqlQuery &query = env.dm->adoqryLocalTemp();
    LicenseStorePostgres::LockLicence(query, QStringLiteral("ab-7"));
    QVERIFY(!LicenseStore::SameLicenceExists(query, QStringLiteral("ab-7")));
    LicenseStore::Insert(query, row(QStringLiteral("MINE"), QStringLiteral("ab-7"), QStringLiteral("甲")));

    // The other operator saves the same number in another letter case and width: the lock
    // keeps it waiting until this save commits, and then it finds the row.
    std::atomic<int> other{-1};
    std::atomic<bool> done{false};
    std::thread second([&] {
        {
            QSqlDatabase theirs = QSqlDatabase::database(QStringLiteral("unused"), false);
            QString error;
            if (SharedRegister::Open(pg.connectionText(), QStringLiteral("other-operator"), &error)) {
                theirs = QSqlDatabase::database(QStringLiteral("other-operator"), false);
                theirs.transaction();
                QSqlQuery q(theirs);
                LicenseStorePostgres::LockLicence(q, QStringLiteral("ＡＢ-7"));
                other = LicenseStore::SameLicenceExists(q, QStringLiteral("ＡＢ-7")) ? 1 : 0;
                theirs.commit();
                q.finish();
            }
            theirs.close();
            done = true;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other-operator"));
    });
    QTest::qWait(300);
    QVERIFY2(!done, "the second save waits for the number's lock");
    transaction.commit();
    second.join();
    QCOMPARE(other.load(), 1);
}

// An operator restores a deleted licence over the rows of its number while another saves
// that number: the restore waits for the save's lock, then finds the saved row and moves it
// to the recycle bin, so one row holds the number.
void TestLicenseStore::restoreWaitsForASaveOfTheNumber()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    QSqlDatabase &db = env.dm->adoConn();
    QSqlQuery &query = env.dm->adoqryLocalTemp();
    LicenseStore::Insert(query, row(QStringLiteral("GONE"), QStringLiteral("cd-9"), QStringLiteral("旧")));
    RecycleBin::MoveToRecycleBin(db, {QStringLiteral("GONE")}, QStringLiteral("2026-01-01 00:00:00"));
    const qint64 entry = RecycleBin::Entries(db).front().recycleId;

    SqlTransaction transaction(db);
    LicenseStorePostgres::LockLicence(query, QStringLiteral("CD-9"));
    LicenseStore::Insert(query, row(QStringLiteral("SAVED"), QStringLiteral("CD-9"), QStringLiteral("新")));

    std::atomic<bool> done{false};
    std::thread restorer([&] {
        {
            QSqlDatabase theirs = pg.connect(QStringLiteral("restoring-operator"));
            try {
                RecycleBin::RestoreEntry(theirs, entry, RecycleBin::Restore::Overwrite,
                                         QStringLiteral("2026-01-02 00:00:00"), QStringLiteral("FRESH"));
            } catch (const DatabaseError &) {
            }
            theirs.close();
            done = true;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("restoring-operator"));
    });
    QTest::qWait(300);
    QVERIFY2(!done, "the restore waits for the number's lock");
    transaction.commit();
    restorer.join();
    QCOMPARE(pg.value(QStringLiteral("SELECT string_agg(ID, ',') FROM S_license")).toString(), QStringLiteral("GONE"));
    QCOMPARE(pg.value(QStringLiteral("SELECT string_agg(ID, ',') FROM S_recycle")).toString(), QStringLiteral("SAVED"));
}

void TestLicenseStore::oneSendAtATime()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QSqlDatabase first = pg.connect(QStringLiteral("first-operator"));
    QSqlDatabase second = pg.connect(QStringLiteral("second-operator"));
    {
        const LicenseStorePostgres::SendingLock sending(first);
        QVERIFY(sending.held());
        const LicenseStorePostgres::SendingLock refused(second);
        QVERIFY(!refused.held());
    }
    const LicenseStorePostgres::SendingLock afterwards(second);
    QVERIFY(afterwards.held());
}

void TestLicenseStore::readOnlyRoleBrowsesButDoesNotWrite()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    {
        TestEnv writer;
        writer.openReadyOn(pg.connectionText());
        LicenseStore::Insert(writer.dm->adoqryLocalTemp(), row(QStringLiteral("R1"), QStringLiteral("N-1"), QStringLiteral("甲")));
    }
    const QString reader = pg.readOnlyRole();
    TestEnv env;
    qputenv(DatabaseLocationStore::EnvironmentVariable, reader.toUtf8());
    env.dm = std::make_unique<TfrmDm>();
    const StartOutcome started = env.dm->DataModuleCreate();
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    QVERIFY(bool(started));
    LicenseRows rows;
    LicenseStore::ReadAll(env.dm->adoConn(), rows);
    QCOMPARE(rows.size(), std::size_t(1));
    QVERIFY(LicenseStore::SameLicenceExists(env.dm->adoqryTmp(), QStringLiteral("n-1")));

    try {
        LicenseStore::Delete(env.dm->adoqryLocalTemp(), QStringLiteral("R1"));
        QFAIL("the delete was not refused");
    } catch (const DatabaseError &error) {
        QVERIFY(error.writeRefused());
        QVERIFY2(error.text().startsWith(QStringLiteral("没有写入权限。")), qPrintable(error.text()));
    }
    LicenseInputs inputs;
    inputs.LICENSE_NUM = QStringLiteral("N-2");
    inputs.CORP_NAME = QStringLiteral("乙");
    try {
        InsertLicense(env.dm->adoqryLocalTemp(), inputs);
        QFAIL("the save was not refused");
    } catch (const Refusal &refusal) {
        QCOMPARE(refusal.text(), QStringLiteral("没有写入权限。"));
    }
    LicenseStore::ImportStatements statements(env.dm->adoConn());
    QVERIFY(!statements.sameLicenceExists(QStringLiteral("N-3")));
    try {
        statements.insert(record(QStringLiteral("I1"), QStringLiteral("N-3"), QStringLiteral("丙")), QString());
        QFAIL("the import's write was not refused");
    } catch (const LicenseWriteError &error) {
        QVERIFY(error.writeRefused());
    }
}

void TestLicenseStore::lostConnectionStopsTheImport()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    LicenseStore::ImportStatements statements(env.dm->adoConn());
    QVERIFY(!statements.sameLicenceExists(QStringLiteral("N-1")));
    statements.insert(record(QStringLiteral("I1"), QStringLiteral("N-1"), QStringLiteral("甲")), QString());
    QVERIFY(pg.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND "
                                   "pid <> pg_backend_pid()").arg(pg.name())));
    try {
        if (!statements.sameLicenceExists(QStringLiteral("N-2")))
            statements.insert(record(QStringLiteral("I2"), QStringLiteral("N-2"), QStringLiteral("乙")), QString());
        QFAIL("the lost connection went unnoticed");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.connectionLost(), qPrintable(error.text()));
        QVERIFY2(error.text().startsWith(QStringLiteral("与数据库服务器的连接已中断")), qPrintable(error.text()));
    }
    // What was committed stays.
    QCOMPARE(pg.value(QStringLiteral("SELECT count(*) FROM S_license")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestLicenseStore)
#include "tst_licensestore.moc"
