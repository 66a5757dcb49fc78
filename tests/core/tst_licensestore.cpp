// The register's statements on both back ends, the data file and a PostgreSQL server: one
// table of cases, each run on each. Then what only the server has: the number's lock that
// keeps two operators' saves of one number to one row, the office's one-send lock, the
// server's clock, a role that may only read.
#include "Backend.h"
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "core/DatabaseFailure.h"
#include "core/DatabaseLocation.h"
#include "core/PostgresRegisterStore.h"
#include "core/RecycleBin.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "core/SqlTransaction.h"
#include "core/UploadHistory.h"
#include "register/LicenseSave.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>

namespace {
// A register on the back end of the running row (Backend::Current()).
struct Register {
    // Members are destroyed in reverse order of declaration, so this one has to stay ahead of env.
    Backend::Register backend; // dropped after the register's connection closes
    TestEnv env;

    QString open() { return backend.open(env); }
    QSqlDatabase &db() { return env.dm->adoConn(); }
    RegisterStore &store() { return env.dm->store(); }
    // The tests take a null pointer to mean the data file, and run their server checks only when
    // there is a database here.
    PostgresTestDatabase *pg() { return backend.database(); }
};

// This is a macro because QFAIL returns from the function it stands in; inside a helper function
// it would leave the helper and let the test run on without a register. It declares the variable
// in the caller's scope and takes its closing semicolon from the caller.
#define OPEN_REGISTER(reg)                                                                                             \
    Register reg;                                                                                                      \
    if (const QString failure = reg.open(); !failure.isEmpty())                                                        \
    QFAIL(qPrintable(failure))

// Columns not set here stay null, which lets a test see how the store writes missing values. The
// update time is a fixed one in the past, so a time stamped by the server can be told from the one
// handed in.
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

// The import's counterpart of row(). The working scope is the same non-ASCII text in each record,
// so a test can check that an overwrite carries more than the name.
THickeyInfo record(const QString &id, const QString &licenseNum, const QString &corpName)
{
    THickeyInfo r;
    r.ID = id;
    r.LICENSE_NUM = licenseNum;
    r.CORP_NAME = corpName;
    r.WORKING_SCOPE = QStringLiteral("Ⅱ类");
    return r;
}

// Checks the shape alone, not whether the date exists: 2001-99-99 00:00:00 would match too.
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

    // These tests need a server, so they have no data function and each creates its own database.
    void twoSavesOfOneNumberEndWithOneRow();
    void restoreWaitsForASaveOfTheNumber();
    void oneSendAtATime();
    void readOnlyRoleBrowsesButDoesNotWrite();
    void lostConnectionStopsTheImport();
};

// Each pair is added once for each back end, so both must give the same answer. Letter case is
// ignored for ASCII letters alone, and full-width letters and digits count as their ASCII forms.
void TestLicenseStore::sameLicence_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("same");
    for (const QString &backend : Backend::Names()) {
        Backend::newRow(backend, "as typed")
            << QStringLiteral("京食药监械经营许20150001号") << QStringLiteral("京食药监械经营许20150001号") << true;
        Backend::newRow(backend, "ASCII letter case")
            << QStringLiteral("AB-2015x") << QStringLiteral("ab-2015X") << true;
        Backend::newRow(backend, "full-width typed")
            << QStringLiteral("AB2015") << QStringLiteral("ＡＢ２０１５") << true;
        Backend::newRow(backend, "non-ASCII case differs") << QStringLiteral("Äb1") << QStringLiteral("äb1") << false;
        Backend::newRow(backend, "another number") << QStringLiteral("AB-2015") << QStringLiteral("AB-2016") << false;
    }
}

// Puts one pair of numbers through the ways the program compares licences: the lookup before a
// save, the list of holders, the import's lookup, the import's overwrite and, on the server, the
// lock key. They must agree, or a save and an import would disagree about which row a number
// belongs to.
void TestLicenseStore::sameLicence()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, same);
    OPEN_REGISTER(reg);
    reg.store().Insert(reg.env.dm->adoqryLocalTemp(), row(QStringLiteral("R1"), stored, QStringLiteral("甲公司")));
    QCOMPARE(reg.store().SameLicenceExists(reg.env.dm->adoqryTmp(), typed), same);
    // With R1 left out there is no other row to find, so the answer is false for each pair. This
    // is what lets a record be saved again under its own number.
    QCOMPARE(reg.store().SameLicenceExists(reg.env.dm->adoqryTmp(), typed, QStringLiteral("R1")), false);
    QCOMPARE(reg.store().SameLicenceHolders(typed).size(), std::size_t(same ? 1 : 0));
    const std::unique_ptr<RegisterImport> run = reg.store().importRun();
    RegisterImport &statements = *run;
    QCOMPARE(statements.sameLicenceExists(typed), same);
    // The import's overwrite reaches exactly the rows of the same licence.
    statements.overwrite(record(QStringLiteral("X"), typed, QStringLiteral("乙公司")),
                         QStringLiteral("2002-01-01 00:00:00"));
    statements.commit();
    // The overwrite also runs when the numbers differ, and must then change nothing. Stored AB2015
    // and typed ＡＢ２０１５ give 乙公司, while stored AB-2015 and typed AB-2016 keep 甲公司.
    QCOMPARE(reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R1"))->value(LicenseColumn::CORP_NAME),
             same ? QStringLiteral("乙公司") : QStringLiteral("甲公司"));
    // On the server two numbers of the same licence wait for one lock, and two others do not.
    if (reg.pg()) {
        QSqlQuery keys(reg.db());
        // The server itself compares the two keys. LicenceLockKey gives the SQL expression around
        // a placeholder, and LicenceLockValue the value to bind to it, so the two have to be used
        // together.
        QVERIFY(keys.prepare(QStringLiteral("SELECT %1 = %2")
                                 .arg(PostgresRegisterStore::LicenceLockKey(QStringLiteral("?")),
                                      PostgresRegisterStore::LicenceLockKey(QStringLiteral("?")))));
        keys.addBindValue(PostgresRegisterStore::LicenceLockValue(stored));
        keys.addBindValue(PostgresRegisterStore::LicenceLockValue(typed));
        QVERIFY2(keys.exec() && keys.next(), qPrintable(keys.lastError().text()));
        QCOMPARE(keys.value(0).toBool(), same);
    }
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
    // Quotes, a backslash and a semicolon would break or alter a statement built by pasting the
    // text in; they have to come back unchanged.
    first.value(LicenseColumn::WORKING_SCOPE) = QStringLiteral("第二类医疗器械'\"\\;");
    reg.store().Insert(query, first);
    reg.store().Insert(query, row(QStringLiteral("R2"), QStringLiteral("N-2"), QStringLiteral("Acme")));

    const std::optional<LicenseRow> found = reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R1"));
    QVERIFY(found);
    QCOMPARE(found->value(LicenseColumn::WORKING_SCOPE), first.value(LicenseColumn::WORKING_SCOPE));
    QCOMPARE(found->value(LicenseColumn::GSP_NUM), QStringLiteral("")); // never NULL
    // Needed beside the comparison above, because Qt holds a null string equal to an empty one.
    QVERIFY(!found->value(LicenseColumn::GSP_NUM).isNull());
    QCOMPARE(found->value(LicenseColumn::STATUS), QStringLiteral("0"));
    const QString written = found->value(LicenseColumn::LAST_UPDATE_TIME);
    if (!reg.backend.onServer()) {
        QCOMPARE(written, QStringLiteral("2001-02-03 04:05:06"));
    } else {
        // The server's clock, not the caller's, in the program's time text.
        QVERIFY2(kTimeText.match(written).hasMatch(), qPrintable(written));
        // Only the date, the first ten characters, is compared with the server's; the rest is
        // taken from the written value itself, as seconds may pass between the write and this
        // query. A stored 2001-02-03 from the caller would fail here.
        QCOMPARE(written,
                 reg.pg()->value(QStringLiteral("SELECT to_char(now(), 'YYYY-MM-DD HH24:MI:SS')")).toString().left(10) +
                     written.mid(10));
    }
    // The enterprise name compares without regard to ASCII letter case.
    QVERIFY(reg.store().FindByCorpName(reg.env.dm->adoqryTmp(), QStringLiteral("ACME"), std::nullopt));
    // R2 is the one row with this name, so leaving it out must find nothing: a record does not
    // clash with itself.
    QVERIFY(!reg.store().FindByCorpName(reg.env.dm->adoqryTmp(), QStringLiteral("ACME"), QStringLiteral("R2")));

    // Starts from the first row and changes just the name, so the working scope read back below
    // shows that the update kept the other value.
    LicenseRow changed = first;
    changed.value(LicenseColumn::CORP_NAME) = QStringLiteral("丙公司");
    reg.store().Update(query, QStringLiteral("R1"), changed);
    reg.store().Delete(query, QStringLiteral("R2"));
    LicenseRows rows;
    reg.store().ReadAll(rows);
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows.row(0).value(LicenseColumn::CORP_NAME), QStringLiteral("丙公司"));
    QCOMPARE(rows.row(0).value(LicenseColumn::WORKING_SCOPE), first.value(LicenseColumn::WORKING_SCOPE));
    QCOMPARE(rows.row(0).value(LicenseColumn::IS_LOGOUT), QStringLiteral("0"));
}

void TestLicenseStore::importRunWrites_data()
{
    writesAndReadsRows_data();
}

// The numbers repeat after 40, so records 0 to 39 are inserted and 40 to 49 overwrite the rows of
// N-0 to N-9. That leaves 40 rows; the refused insert adds none and I99 makes 41.
void TestLicenseStore::importRunWrites()
{
    OPEN_REGISTER(reg);
    {
        // The run ends with this block and commit() is not called, yet the counts below expect its
        // rows to be there.
        const std::unique_ptr<RegisterImport> run = reg.store().importRun();
        RegisterImport &statements = *run;
        for (int i = 0; i < 50; ++i) {
            const THickeyInfo r = record(QStringLiteral("I%1").arg(i), QStringLiteral("N-%1").arg(i % 40),
                                         QStringLiteral("企业%1").arg(i));
            if (statements.sameLicenceExists(r.LICENSE_NUM))
                statements.overwrite(r, QStringLiteral("2003-01-01 00:00:00"));
            else
                statements.insert(r, QStringLiteral("2003-01-01 00:00:00"));
        }
        // A write the database refuses: the same ID again.
        QVERIFY_THROWS_EXCEPTION(
            LicenseWriteError,
            statements.insert(record(QStringLiteral("I1"), QStringLiteral("NEW"), QStringLiteral("x")),
                              QStringLiteral("2003-01-01 00:00:00")));
        // Shows that the run goes on after a refused write. On PostgreSQL a failed statement
        // blocks its transaction until a rollback, so the store has to recover before this insert
        // can succeed.
        statements.insert(record(QStringLiteral("I99"), QStringLiteral("N-99"), QStringLiteral("后")),
                          QStringLiteral("2003-01-01 00:00:00"));
    }
    LicenseRows rows;
    reg.store().ReadAll(rows);
    QCOMPARE(rows.size(), std::size_t(41));
    // Record 40 has the number N-0, so it lands in the row of I0: the row keeps its ID and takes
    // the new name.
    const std::optional<LicenseRow> overwritten = reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("I0"));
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
    reg.store().Insert(query, row(QStringLiteral("R1"), QStringLiteral("N-1"), QStringLiteral("甲")));
    reg.store().Insert(query, row(QStringLiteral("R2"), QStringLiteral("N-2"), QStringLiteral("乙")));
    // An ID that no row has is passed over and not counted, hence 1 for two IDs.
    QCOMPARE(RecycleBin::MoveToRecycleBin(reg.store(), {QStringLiteral("R1"), QStringLiteral("NONE")},
                                          QStringLiteral("2004-01-01 00:00:00")),
             1);
    std::vector<RecycleBin::Entry> entries = RecycleBin::Entries(reg.store());
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].row.value(LicenseColumn::CORP_NAME), QStringLiteral("甲"));
    // Back in with the same number taken meanwhile: overwrite moves the other out.
    reg.store().Insert(query, row(QStringLiteral("R3"), QStringLiteral("n-1"), QStringLiteral("丙")));
    // The stored n-1 and the deleted N-1 differ in letter case alone, so they count as the same
    // licence.
    QCOMPARE(RecycleBin::Clashes(reg.store(), entries[0].recycleId).size(), std::size_t(1));
    // R3 has to leave the register before R1 comes back, or two rows would hold one number. R1 is
    // looked up below under its old ID, so FRESH must not have replaced it.
    QVERIFY(RecycleBin::RestoreEntry(reg.store(), entries[0].recycleId, RecycleBin::Restore::Overwrite,
                                     QStringLiteral("2004-01-02 00:00:00"), QStringLiteral("FRESH"))
                .restored);
    QVERIFY(reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R1")));
    QVERIFY(!reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("R3")));
    entries = RecycleBin::Entries(reg.store());
    // Still one entry, but another one: R1's was used up by the restore and R3's took its place.
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].row.value(LicenseColumn::ID), QStringLiteral("R3"));
    QCOMPARE(RecycleBin::Purge(reg.store(), {entries[0].recycleId}), 1);
    QVERIFY(RecycleBin::Entries(reg.store()).empty());
}

void TestLicenseStore::uploadHistoryKeepsTheOrderAndMarks_data()
{
    writesAndReadsRows_data();
}

void TestLicenseStore::uploadHistoryKeepsTheOrderAndMarks()
{
    OPEN_REGISTER(reg);
    QSqlQuery &query = reg.env.dm->adoqryLocalTemp();
    // The IDs are deliberately not in alphabetical order. A history that came back sorted would
    // start with A and end with Z, and the checks on the first and last record would fail.
    for (const char *id : {"Z", "A", "M"})
        reg.store().Insert(query, row(QLatin1String(id), QLatin1String(id), QLatin1String(id)));
    std::vector<SentRecord> sent;
    // The time is read back from the register and not taken from row(), because the server stamps
    // its own.
    for (const char *id : {"Z", "A", "M"})
        sent.push_back(
            {QLatin1String(id),
             reg.store().FindById(reg.env.dm->adoqryTmp(), QLatin1String(id))->value(LicenseColumn::LAST_UPDATE_TIME)});
    UploadHistory::Run run;
    run.packagePath = QStringLiteral("/tmp/11010100_1.zip");
    run.runTime = QStringLiteral("2005-01-01 00:00:00");
    run.recordCount = 3;
    run.outcome = UploadHistory::Outcome::Accepted;
    const qint64 first = UploadHistory::RecordRun(reg.store(), run, sent);
    // A run without records is still recorded and gets an ID of its own, greater than the one
    // before.
    const qint64 second = UploadHistory::RecordRun(reg.store(), run, {});
    QVERIFY(first > 0);
    QVERIFY(second > first);
    const std::vector<SentRecord> back = UploadHistory::SentRecords(reg.store(), first);
    QCOMPARE(back.size(), std::size_t(3));
    QCOMPARE(back[0].id, QStringLiteral("Z"));
    QCOMPARE(back[2].id, QStringLiteral("M"));
    // The run is stored with the full path; packageName() gives its last part.
    QCOMPARE(UploadHistory::FindRun(reg.store(), first)->packageName(), QStringLiteral("11010100_1.zip"));

    // A record written since it was sent stays pending; so does one whose time differs.
    reg.store().Update(query, QStringLiteral("A"), row(QStringLiteral("A"), QStringLiteral("A2"), QStringLiteral("A")));
    // This is the entry of A. row() hands the update the same fixed time as the insert, so the
    // sent time is changed to make sure the two differ. Z and M still match and are marked, which
    // gives the 2 below.
    sent[1].lastUpdateTime = QStringLiteral("1999-01-01 00:00:00");
    QCOMPARE(Dm().store().MarkUploaded(sent), 2);
    QCOMPARE(reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("A"))->value(LicenseColumn::STATUS),
             QStringLiteral("0"));
    QCOMPARE(reg.store().FindById(reg.env.dm->adoqryTmp(), QStringLiteral("Z"))->value(LicenseColumn::STATUS),
             QStringLiteral("1"));
}

void TestLicenseStore::twoSavesOfOneNumberEndWithOneRow()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    // This operator's save holds the number's lock, its row written and not yet committed.
    SqlTransaction transaction = env.dm->store().beginWrite();
    QSqlQuery &query = env.dm->adoqryLocalTemp();
    // The lock comes before the lookup. Were it taken afterwards, two operators could both find
    // the number free and both insert it.
    env.dm->store().LockLicence(query, QStringLiteral("ab-7"));
    QVERIFY(!env.dm->store().SameLicenceExists(query, QStringLiteral("ab-7")));
    env.dm->store().Insert(query, row(QStringLiteral("MINE"), QStringLiteral("ab-7"), QStringLiteral("甲")));

    // The other operator saves the same number in another letter case and width: the lock
    // keeps it waiting until this save commits, and then it finds the row.
    std::atomic<int> other{-1};
    std::atomic<bool> done{false};
    std::thread second([&] {
        {
            // Qt allows a connection to be used only in the thread that created it, so this one is
            // opened here. The variable starts as an invalid handle and gets the real connection
            // once the open has succeeded.
            QSqlDatabase theirs = QSqlDatabase::database(QStringLiteral("unused"), false);
            QString error;
            if (SharedRegister::Open(pg.connectionText(), QStringLiteral("other-operator"), &error)) {
                theirs = QSqlDatabase::database(QStringLiteral("other-operator"), false);
                theirs.transaction();
                QSqlQuery q(theirs);
                PostgresRegisterStore store(theirs);
                store.LockLicence(q, QStringLiteral("ＡＢ-7"));
                // Runs once the lock is granted, so it sees what the first save committed. The
                // result is 1 for found and 0 for not found; it stays -1 if the connection could
                // not be opened.
                other = store.SameLicenceExists(q, QStringLiteral("ＡＢ-7")) ? 1 : 0;
                theirs.commit();
                q.finish();
            }
            theirs.close();
            done = true;
        }
        // Stands outside the inner block because Qt wants a connection's handles and queries gone
        // before its name is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("other-operator"));
    });
    // Gives the other thread time to connect and reach the lock.
    QTest::qWait(300);
    QVERIFY2(!done, "the second save waits for the number's lock");
    // The commit has to come before the join: the thread is waiting for the lock that this
    // transaction holds, and joining first would wait for ever.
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
    QSqlQuery &query = env.dm->adoqryLocalTemp();
    env.dm->store().Insert(query, row(QStringLiteral("GONE"), QStringLiteral("cd-9"), QStringLiteral("旧")));
    RecycleBin::MoveToRecycleBin(env.dm->store(), {QStringLiteral("GONE")}, QStringLiteral("2026-01-01 00:00:00"));
    // Read before the transaction starts, and passed to the other thread as the entry to restore.
    const qint64 entry = RecycleBin::Entries(env.dm->store()).front().recycleId;

    SqlTransaction transaction = env.dm->store().beginWrite();
    env.dm->store().LockLicence(query, QStringLiteral("CD-9"));
    // Written but not committed, so the other connection cannot see it yet. A restore that did not
    // wait would find the number free and put GONE beside it.
    env.dm->store().Insert(query, row(QStringLiteral("SAVED"), QStringLiteral("CD-9"), QStringLiteral("新")));

    std::atomic<bool> done{false};
    std::thread restorer([&] {
        {
            QSqlDatabase theirs = pg.connect(QStringLiteral("restoring-operator"));
            // An exception that left the thread function would end the whole program. A failed
            // restore is caught here and shows in the two queries at the end of the test.
            try {
                PostgresRegisterStore store(theirs);
                RecycleBin::RestoreEntry(store, entry, RecycleBin::Restore::Overwrite,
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
    // Releases the lock, and so has to precede the join, or neither thread would go on.
    transaction.commit();
    restorer.join();
    // string_agg lists the IDs of the whole table, so this checks the number of rows as well: two
    // rows holding the number would give both IDs separated by a comma.
    QCOMPARE(pg.value(QStringLiteral("SELECT string_agg(ID, ',') FROM S_license")).toString(), QStringLiteral("GONE"));
    QCOMPARE(pg.value(QStringLiteral("SELECT string_agg(ID, ',') FROM S_recycle")).toString(), QStringLiteral("SAVED"));
}

// Two connections stand for two operators, each with its own store.
void TestLicenseStore::oneSendAtATime()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    QSqlDatabase first = pg.connect(QStringLiteral("first-operator"));
    QSqlDatabase second = pg.connect(QStringLiteral("second-operator"));
    PostgresRegisterStore firstStore(first);
    PostgresRegisterStore secondStore(second);
    {
        const std::unique_ptr<SendLock> sending = firstStore.takeSendLock();
        QVERIFY(sending->held());
        // The second attempt does not wait for the first: it returns at once with an object whose
        // held() is false, which the caller has to ask.
        const std::unique_ptr<SendLock> refused = secondStore.takeSendLock();
        QVERIFY(!refused->held());
    }
    // The first lock went with its object at the end of the block, so the same store that was
    // refused now gets it.
    const std::unique_ptr<SendLock> afterwards = secondStore.takeSendLock();
    QVERIFY(afterwards->held());
}

void TestLicenseStore::readOnlyRoleBrowsesButDoesNotWrite()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    {
        // The register and its row are made by a role that may write, and this environment is gone
        // before the reader starts.
        TestEnv writer;
        writer.openReadyOn(pg.connectionText());
        writer.dm->store().Insert(writer.dm->adoqryLocalTemp(),
                                  row(QStringLiteral("R1"), QStringLiteral("N-1"), QStringLiteral("甲")));
    }
    const QString reader = pg.readOnlyRole();
    TestEnv env;
    // The reader's connection text reaches the program through the environment, as at a real
    // start. It is unset right after the start so that nothing later in this process picks it up.
    qputenv(DatabaseLocationStore::EnvironmentVariable, reader.toUtf8());
    env.dm = std::make_unique<TfrmDm>();
    const StartOutcome started = env.dm->DataModuleCreate();
    qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    QVERIFY(bool(started));
    LicenseRows rows;
    env.dm->store().ReadAll(rows);
    QCOMPARE(rows.size(), std::size_t(1));
    // Found through the other letter case, so a reader gets the same comparison of numbers as a
    // writer.
    QVERIFY(env.dm->store().SameLicenceExists(env.dm->adoqryTmp(), QStringLiteral("n-1")));

    try {
        // Must throw. The line after it is reached only if the delete went through, and then fails
        // the test.
        env.dm->store().Delete(env.dm->adoqryLocalTemp(), QStringLiteral("R1"));
        QFAIL("the delete was not refused");
    } catch (const DatabaseError &error) {
        QVERIFY(error.writeRefused());
        QVERIFY2(error.text().startsWith(QStringLiteral("没有写入权限。")), qPrintable(error.text()));
    }
    LicenseInputs inputs;
    inputs.LICENSE_NUM = QStringLiteral("N-2");
    inputs.CORP_NAME = QStringLiteral("乙");
    try {
        // The save reports the refusal as a Refusal, not a DatabaseError, and its text is exactly
        // the one sentence, where the store's error only starts with it.
        InsertLicense(env.dm->adoqryLocalTemp(), inputs);
        QFAIL("the save was not refused");
    } catch (const Refusal &refusal) {
        QCOMPARE(refusal.text(), QStringLiteral("没有写入权限。"));
    }
    const std::unique_ptr<RegisterImport> run = env.dm->store().importRun();
    RegisterImport &statements = *run;
    // The lookup works for a reader, so an import gets as far as its first write before it is
    // refused.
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
    const std::unique_ptr<RegisterImport> run = env.dm->store().importRun();
    RegisterImport &statements = *run;
    QVERIFY(!statements.sameLicenceExists(QStringLiteral("N-1")));
    // Written before the connection is cut, so that there is one row to count at the end.
    statements.insert(record(QStringLiteral("I1"), QStringLiteral("N-1"), QStringLiteral("甲")), QString());
    // Ends the other sessions on this database from the server's side, the import's among them.
    // The session that runs the statement is left out by its own pid, as it is needed for the
    // count afterwards.
    QVERIFY(pg.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1' AND "
                                   "pid <> pg_backend_pid()")
                        .arg(pg.name())));
    try {
        // The lookup may be the first to notice the loss. It has to throw and not answer false,
        // because false would mean that the number is free and would send the import on to an
        // insert.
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
