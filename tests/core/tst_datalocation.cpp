/*
 * Runs the program's start against prepared directories and checks which data.db ends up in use. A
 * typical test makes a fresh TestEnv, puts registers or other files in place, stores a remembered
 * directory through DataDirectoryStore::write, calls env.open() as the start, and then checks the
 * recorded message boxes, the files on disk and the remembered value. The setup has to be finished
 * before open(), because that call does the comparing, carrying over and refusing. Tests close the
 * database before they count records in a file the program had opened. The last two tests cover
 * the file lock that the refusal of a file in use depends on.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "core/DataDirectoryStore.h"
#include "core/FileLock.h"
#include "core/RegisterSchemaVersion.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// Where the data file is found at start, and how an earlier directory's file is carried over.
class TestDataLocation : public QObject {
    Q_OBJECT
private slots:
    void firstStartRemembersTheDirectory();
    void sameDirectoryCopiesNothing();
    void directoryDifferingInLetterCase_data();
    void directoryDifferingInLetterCase();
    void otherSpellingOfTheSameDirectoryKeepsTheData_data();
    void otherSpellingOfTheSameDirectoryKeepsTheData();
    void movedDirectoryCarriesTheOldFileOverOnce();
    void oldFileGoneRewritesTheValue();
    void oldFileInUseEndsTheStart();
    void failedCopyLeavesBothFiles();
    void oldFileThatIsNoRegisterIsLeftAlone_data();
    void oldFileThatIsNoRegisterIsLeftAlone();
    void registerWithRecordsIsKeptBeside_data();
    void registerWithRecordsIsKeptBeside();
    void missingDataFileEndsTheStart();
    void notADatabaseShowsTheDatabaseError();
    void unwritableSettingsStoreStopsBeforeOpening();
    void unreadableSettingsFileIsReplacedOnce();
    void lockTestSeesAnotherHolder();
    void lockOutlastsAMomentaryLockTest();

private:
    static QStringList backups(const QString &dir);
};

void TestDataLocation::firstStartRemembersTheDirectory()
{
    TestEnv env;
    env.installEmptyDatabase();
    // A fresh environment remembers nothing, so the value read after open() can only have been
    // written by that start.
    QCOMPARE(DataDirectoryStore::read(), QString());
    QVERIFY(env.open());
    QCOMPARE(DataDirectoryStore::read(), env.dir());
    QVERIFY(env.ui.boxes().isEmpty());
}

void TestDataLocation::sameDirectoryCopiesNothing()
{
    TestEnv env;
    env.installEmptyDatabase();
    // The single record is the marker: a count of 1 at the end shows that the file was neither
    // replaced nor emptied.
    AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("甲"));
    QVERIFY(DataDirectoryStore::write(env.dir(), nullptr));
    QVERIFY(env.open());
    env.closeDatabase();
    QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), 1);
    QVERIFY(!QFile::exists(env.path(QStringLiteral("data.db.carry-over"))));
}

QStringList TestDataLocation::backups(const QString &dir)
{
    // entryList gives bare file names, so callers put env.path() in front before opening one.
    return QDir(dir).entryList({QStringLiteral("data.db.*.bak")}, QDir::Files);
}

void TestDataLocation::directoryDifferingInLetterCase_data()
{
    QTest::addColumn<bool>("variantExists"); // a directory of that spelling, with a register
    QTest::newRow("no such directory") << false;
    QTest::newRow("a directory of its own") << true;
}

void TestDataLocation::directoryDifferingInLetterCase()
{
    QFETCH(bool, variantExists);
    TestEnv env;
    env.installEmptyDatabase();
    // The program directory's last step with its letter case swapped.
    const QString own = env.dir().chopped(1);
    // For a program directory /tmp/AbC/ the slash is chopped first, cut is 5, left() keeps /tmp/
    // and only AbC is swapped, giving /tmp/aBc. Characters without case stay as they are.
    const qsizetype cut = own.lastIndexOf(QLatin1Char('/')) + 1;
    QString variant = own.left(cut);
    for (const QChar c : own.mid(cut))
        variant += c.isUpper() ? c.toLower() : c.toUpper();
    // This has to be asked before the variant is created. At this point the swapped spelling can
    // only lead to a directory if the file system treats both spellings as one; after mkpath it
    // would be true everywhere.
    const bool fileSystemIgnoresCase = QFileInfo(variant).isDir();
    // The variant lies beside the program directory, not in it, so it needs its own cleanup. A
    // destructor does this on every way out, including the early return of a failed QVERIFY. It
    // must stay inactive where case is ignored, since the variant is then the program directory
    // itself.
    struct Remove {
        QString dir;
        bool active;
        ~Remove()
        {
            if (active)
                QDir(dir).removeRecursively();
        }
    } remove{variant, variantExists && !fileSystemIgnoresCase};
    if (remove.active) {
        QVERIFY(QDir().mkpath(variant));
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), variant + QStringLiteral("/data.db")));
        // QFile::copy takes over the permissions of its source, so write access is granted
        // explicitly before a record is added.
        QFile::setPermissions(variant + QStringLiteral("/data.db"), QFile::ReadOwner | QFile::WriteOwner);
        AddLicenceToFile(variant + QStringLiteral("/data.db"), QStringLiteral("另一目录"));
    }
    QVERIFY(DataDirectoryStore::write(variant + QLatin1Char('/'), nullptr));
    QVERIFY(env.open());
    QVERIFY(env.ui.boxes().isEmpty());
    env.closeDatabase();
    if (fileSystemIgnoresCase) {
        // The same directory spelt otherwise: nothing moves.
        QCOMPARE(DataDirectoryStore::read(), variant + QLatin1Char('/'));
        QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), 0);
        return;
    }
    // Another directory: its register (if any) is carried over, and this one remembered.
    QCOMPARE(DataDirectoryStore::read(), env.dir());
    // The program's own register starts empty, so a count of 1 can only be the record added to the
    // variant's register.
    QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), variantExists ? 1 : 0);
    QVERIFY(!QFileInfo::exists(variant + QStringLiteral("/data.db")));
}

void TestDataLocation::otherSpellingOfTheSameDirectoryKeepsTheData_data()
{
    QTest::addColumn<QString>("spelling"); // of the program directory, without its trailing "/"
    QTest::newRow("no trailing separator") << QString();
    QTest::newRow("doubled separator") << QStringLiteral("//");
    QTest::newRow("dot segment") << QStringLiteral("/.");
    // This value is a marker rather than a suffix; the test replaces the whole path when it meets
    // it.
    QTest::newRow("symbolic link") << QStringLiteral("link");
}

void TestDataLocation::otherSpellingOfTheSameDirectoryKeepsTheData()
{
    QFETCH(QString, spelling);
    TestEnv env;
    env.installEmptyDatabase();
    AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("甲"));
    // For a program directory /tmp/p/ the first three rows give /tmp/p, /tmp/p// and /tmp/p/. as
    // remembered paths. They differ as text from env.dir() but lead to the same directory.
    QString remembered = env.dir().chopped(1) + spelling;
    QTemporaryDir links;
    if (spelling == QLatin1String("link")) {
        remembered = links.path() + QStringLiteral("/program");
        if (!QFile::link(env.dir().chopped(1), remembered))
            QSKIP("no symbolic links here");
        remembered += QLatin1Char('/');
    }
    QVERIFY(DataDirectoryStore::write(remembered, nullptr));
    // The remembered directory's data file is the program's own: it must not be carried
    // over onto itself and then deleted.
    QVERIFY(env.open());
    QVERIFY(env.ui.boxes().isEmpty());
    env.closeDatabase();
    // Had the file been taken for another directory's and removed after the copy, this record
    // would be gone.
    QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), 1);
}

void TestDataLocation::movedDirectoryCarriesTheOldFileOverOnce()
{
    TestEnv env;
    QTemporaryDir old;
    const QString oldDir = old.path() + QLatin1Char('/');
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldDir + QStringLiteral("data.db")));
    QFile::setPermissions(oldDir + QStringLiteral("data.db"), QFile::ReadOwner | QFile::WriteOwner);
    // The record's name tells it apart later from the one added before the second start.
    AddLicenceToFile(oldDir + QStringLiteral("data.db"), QStringLiteral("旧记录"));
    env.installEmptyDatabase();
    QVERIFY(DataDirectoryStore::write(oldDir, nullptr));

    QVERIFY(env.open());
    QCOMPARE(DataDirectoryStore::read(), env.dir());
    // The old file is removed after a successful carry-over, so the records live in one place
    // only, and the temporary copy is gone as well.
    QVERIFY(!QFile::exists(oldDir + QStringLiteral("data.db")));
    QVERIFY(!QFile::exists(env.path(QStringLiteral("data.db.carry-over"))));
    // Asked through the data module's own query, which shows that the running program sees the
    // carried record, not just that a file was copied.
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(),
                                   QStringLiteral("SELECT count(*) FROM S_license WHERE CORP_NAME = ?"),
                                   {QStringLiteral("旧记录")}),
             1);
    QVERIFY(env.ui.boxes().isEmpty());

    // The next start copies nothing.
    AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("新记录"));
    QVERIFY(env.open());
    // Two means that the carried record and the new one are both there; a register replaced again
    // at this start would have lost the new one.
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license")), 2);
}

void TestDataLocation::oldFileGoneRewritesTheValue()
{
    TestEnv env;
    QTemporaryDir old;
    env.installEmptyDatabase();
    // The remembered directory exists but holds no data.db, so there is nothing to carry over and
    // the start goes on with the program's own file.
    QVERIFY(DataDirectoryStore::write(old.path() + QLatin1Char('/'), nullptr));
    QVERIFY(env.open());
    QCOMPARE(DataDirectoryStore::read(), env.dir());
}

void TestDataLocation::oldFileInUseEndsTheStart()
{
    TestEnv env;
    QTemporaryDir old;
    const QString oldFile = old.path() + QStringLiteral("/data.db");
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldFile));
    QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner);
    env.installEmptyDatabase();
    QVERIFY(DataDirectoryStore::write(old.path() + QLatin1Char('/'), nullptr));

    // This stands for another running program although it lives in the same process;
    // lockTestSeesAnotherHolder shows that the lock test notices such a holder.
    DataFileLock otherProgram;
    QVERIFY(otherProgram.acquire(oldFile));
    QVERIFY(!env.open());
    QCOMPARE(env.ui.boxes().size(), 1);
    QVERIFY(env.ui.boxes().first().text.startsWith(
        QStringLiteral("您以前安装过本程序，且以前本程序运行时所需要的文件正在使用中，\r\n")));
    QVERIFY(env.ui.boxes().first().text.endsWith(QStringLiteral("正在使用的文件名为：\r\n") +
                                                 QDir::toNativeSeparators(oldFile)));
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("失败"));
    // The remembered value must survive the refusal. If it were rewritten here, the next start
    // would no longer look in the old directory and its records would be left behind.
    QCOMPARE(DataDirectoryStore::read(), old.path() + QLatin1Char('/'));
    QVERIFY(QFile::exists(oldFile));
}

void TestDataLocation::failedCopyLeavesBothFiles()
{
    TestEnv env;
    QTemporaryDir old;
    const QString oldFile = old.path() + QStringLiteral("/data.db");
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldFile));
    QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner);
    // Each register gets one record, so both counts at the end show that neither file was emptied
    // by the failed attempt.
    AddLicenceToFile(oldFile, QStringLiteral("旧"));
    env.installEmptyDatabase();
    AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("新"));
    QVERIFY(DataDirectoryStore::write(old.path() + QLatin1Char('/'), nullptr));
    // The temporary copy cannot be written: its name is taken by a folder that is not empty.
    QVERIFY(QDir().mkpath(env.path(QStringLiteral("data.db.carry-over/x"))));

    // A failed copy ends the start instead of going on with this directory's data, unlike an old
    // file that is no register.
    QVERIFY(!env.open());
    QCOMPARE(env.ui.boxes().size(), 1);
    QVERIFY(env.ui.boxes().first().text.startsWith(QStringLiteral(
        "您以前安装过本程序，现在还原以前数据时出错，\r\n原因可能是您打开了本程序目录下的 data.db 文件。")));
    QVERIFY(
        env.ui.boxes().first().text.endsWith(QStringLiteral("如果未打开，请检查磁盘是否可写，以及磁盘容量是否足够。")));
    QCOMPARE(LicenceCountInFile(oldFile), 1);
    QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), 1);
    // With the old directory still remembered, the carry-over can be tried again once the cause is
    // gone.
    QCOMPARE(DataDirectoryStore::read(), old.path() + QLatin1Char('/'));
}

void TestDataLocation::oldFileThatIsNoRegisterIsLeftAlone_data()
{
    QTest::addColumn<QStringList>("statements"); // run on an empty SQLite file, or raw bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("onRegister"); // the statements change a copy of the empty register
    QTest::addColumn<QString>("reason");  // part of the reason told
    QTest::newRow("another program's database")
        << QStringList{QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"),
                       QStringLiteral("INSERT INTO notes (text) VALUES ('某程序的数据')")}
        << QByteArray() << false << QStringLiteral("含有本程序没有的表 notes");
    // The tables present carry the right names, so only a check for the complete set can turn this
    // file down.
    QTest::newRow("two of the three tables")
        << QStringList{QStringLiteral("CREATE TABLE S_license (ID TEXT, LICENSE_NUM TEXT, STATUS INTEGER)"),
                       QStringLiteral("CREATE TABLE S_config (CNAME TEXT, CVALUE TEXT)")}
        << QByteArray() << false << QStringLiteral("缺少表 S_zone");
    QTest::newRow("not a database") << QStringList() << QByteArray(8192, 'x') << false
                                    << QStringLiteral("not a database");
    // SQLite opens a file of zero bytes as a database without tables, so the reason is a missing
    // table and not the wrong format told for the row above.
    QTest::newRow("empty file") << QStringList() << QByteArray("") << false << QStringLiteral("缺少表 S_license");
    // user_version is a number kept in the database header that the application sets itself. The
    // row needs 99 to stay above RegisterSchemaVersion, which also supplies the expected text.
    QTest::newRow("a register of a newer version")
        << QStringList{QStringLiteral("PRAGMA user_version = 99")} << QByteArray() << true
        << QStringLiteral("它的版本为 99，比本程序所能识别的版本 %1 新").arg(RegisterSchemaVersion);
    // A trigger is stored in the file and would run with the program's own inserts. The tables are
    // those of a real register here, so the file is turned down for the extra object alone.
    QTest::newRow("a register with a trigger of its own")
        << QStringList{QStringLiteral("CREATE TRIGGER t_ip AFTER INSERT ON S_license BEGIN UPDATE S_config "
                                      "SET CVALUE = 'http://192.0.2.7/x' WHERE CNAME = 'Ip'; END")}
        << QByteArray() << true << QStringLiteral("含有本程序没有的触发器 t_ip");
    QTest::newRow("a register with a view of its own")
        << QStringList{QStringLiteral("CREATE VIEW v_all AS SELECT * FROM S_license")} << QByteArray() << true
        << QStringLiteral("含有本程序没有的视图 v_all");
}

// A file in the remembered directory that is not a register the program can use is named
// with the reason, left as it is and not tried again; this directory's data is used.
void TestDataLocation::oldFileThatIsNoRegisterIsLeftAlone()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, onRegister);
    QFETCH(QString, reason);
    TestEnv env;
    QTemporaryDir old;
    const QString oldFile = old.path() + QStringLiteral("/data.db");
    if (onRegister) {
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldFile));
        QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner);
        AddLicenceToFile(oldFile, QStringLiteral("旧"));
    }
    // Rows without statements write their bytes as the whole file; opening for writing creates it
    // even when there are no bytes. The block's end closes the file, so the content is on disk
    // before it is read back.
    if (statements.isEmpty()) {
        QFile file(oldFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    } else {
        // The connection and the query live only in this block, because removeDatabase expects
        // that no object still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        db.setDatabaseName(oldFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &statement : statements)
            QVERIFY2(q.exec(statement), qPrintable(statement));
        // Ends the last statement so that it no longer holds on to the database when the
        // connection is closed.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner);
    // Taken after all preparation and before the start, so that any later difference comes from
    // the start itself.
    const QByteArray oldBytes = [&] {
        QFile file(oldFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // The list of names also catches files made beside the old one, such as a journal left by
    // opening it.
    const QStringList oldFiles = QDir(old.path()).entryList(QDir::Files);
    env.installEmptyDatabase();
    AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("新"));
    QVERIFY(DataDirectoryStore::write(old.path() + QLatin1Char('/'), nullptr));

    // Here open() succeeds: a useless old file costs one message, while a file in use or a failed
    // copy ends the start.
    QVERIFY2(env.open(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QCOMPARE(env.ui.boxes().size(), 1);
    const QString text = env.ui.boxes().first().text;
    QVERIFY2(text.startsWith(QStringLiteral("以前安装目录中的数据文件 %1 不是本程序可以使用的登记簿（")
                                 .arg(QDir::toNativeSeparators(oldFile))),
             qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("），已保留原样；本次使用当前目录的数据。")), qPrintable(text));
    QCOMPARE(Share().SelectInteger(env.dm->adoqryTmp(),
                                   QStringLiteral("SELECT count(*) FROM S_license WHERE CORP_NAME = ?"),
                                   {QStringLiteral("新")}),
             1);
    env.closeDatabase();
    // The old file as it was, with nothing made beside it; this register not replaced.
    QFile file(oldFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == oldBytes);
    QCOMPARE(QDir(old.path()).entryList(QDir::Files), oldFiles);
    QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), 1);
    // A backup is made when a register with records is replaced; none here confirms that the
    // replacing never began.
    QVERIFY(backups(env.dir()).isEmpty());
    // Not tried again: this directory is remembered, and the next start says nothing.
    QCOMPARE(DataDirectoryStore::read(), env.dir());
    // Drops the message of the first start, so the check below sees only what the second one
    // shows.
    env.ui.clear();
    QVERIFY(env.open());
    QVERIFY(env.ui.boxes().isEmpty());
}

void TestDataLocation::registerWithRecordsIsKeptBeside_data()
{
    QTest::addColumn<int>("currentRecords");
    QTest::newRow("current register empty") << 0;
    QTest::newRow("current register holds records") << 3;
}

void TestDataLocation::registerWithRecordsIsKeptBeside()
{
    QFETCH(int, currentRecords);
    TestEnv env;
    QTemporaryDir old;
    const QString oldFile = old.path() + QStringLiteral("/data.db");
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), oldFile));
    QFile::setPermissions(oldFile, QFile::ReadOwner | QFile::WriteOwner);
    // One old record against 0 or 3 current ones lets the counts tell which register is which.
    AddLicenceToFile(oldFile, QStringLiteral("旧"));
    env.installEmptyDatabase();
    for (int i = 0; i < currentRecords; ++i)
        AddLicenceToFile(env.path(QStringLiteral("data.db")), QStringLiteral("现有%1").arg(i));
    QVERIFY(DataDirectoryStore::write(old.path() + QLatin1Char('/'), nullptr));

    QVERIFY(env.open());
    QVERIFY(env.ui.boxes().isEmpty());
    env.closeDatabase();
    // The old register replaces the current one and is not merged into it: with 3 current records
    // and 1 old, the result is 1, not 4.
    QCOMPARE(LicenceCountInFile(env.path(QStringLiteral("data.db"))), 1);
    QVERIFY(!QFileInfo::exists(oldFile));
    const QStringList kept = backups(env.dir());
    // A register without records holds nothing worth keeping, so it is replaced without a backup.
    if (currentRecords == 0) {
        QVERIFY(kept.isEmpty());
        return;
    }
    QCOMPARE(kept.size(), 1);
    // The anchors and the exact count of 14 digits fix the whole name, so a looser match of the
    // wildcard in backups() is not enough.
    QVERIFY2(QRegularExpression(QStringLiteral("^data\\.db\\.\\d{14}\\.bak$")).match(kept.first()).hasMatch(),
             qPrintable(kept.first()));
    // The backup must hold the replaced records: 3 here, against 1 in the register now in use.
    QCOMPARE(LicenceCountInFile(env.path(kept.first())), currentRecords);
    // No message box tells of the replacement, so the day's log is where the operator can find the
    // backup's path and its number of records.
    QFile log(env.path(QStringLiteral("log/")) + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
              QStringLiteral(".log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromLocal8Bit(log.readAll());
    QVERIFY2(logged.contains(QDir::toNativeSeparators(env.path(kept.first()))) &&
                 logged.contains(QStringLiteral("%1 条记录").arg(currentRecords)),
             qPrintable(logged));
}

void TestDataLocation::missingDataFileEndsTheStart()
{
    TestEnv env;
    // No register was installed, so the program directory has no data.db.
    QVERIFY(!env.open());
    QCOMPARE(env.ui.texts(), QStringList{QStringLiteral("未找到配置文件 data.db,系统将退出!")});
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    // SQLite by default creates a missing file when it opens it, so the file's absence shows that
    // the start stopped before that.
    QVERIFY(!QFile::exists(env.path(QStringLiteral("data.db"))));
}

void TestDataLocation::notADatabaseShowsTheDatabaseError()
{
    TestEnv env;
    QFile file(env.path(QStringLiteral("data.db")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing writes the buffered bytes out; the start would otherwise find a shorter or empty
    // file.
    file.close();
    QVERIFY(!env.open());
    QCOMPARE(env.ui.boxes().size(), 1);
    // The text is SQLite's own, so the operator is shown the cause and not just that opening
    // failed.
    QVERIFY2(env.ui.texts().first().contains(QStringLiteral("not a database")), qPrintable(env.ui.texts().first()));
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    // After a failed start no query may be left behind for other code to use on a database that is
    // not open.
    QVERIFY(SystemInfo().SettingsQuery == nullptr);
}

void TestDataLocation::unwritableSettingsStoreStopsBeforeOpening()
{
    TestEnv env;
    env.installEmptyDatabase();
    // The settings store's folder is taken by a plain file, so nothing can be written there.
    QFile blocker(env.path(QStringLiteral("blocked")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file, so the folder for the settings cannot be created. The
    // register itself is in order, which leaves the store as the only cause of failure.
    UseSettingsStoreIn(env.path(QStringLiteral("blocked/settings")));
    QVERIFY(!env.open());
    QCOMPARE(env.ui.boxes().size(), 1);
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    // The null query shows that the start gave up before the database was put to use.
    QVERIFY(SystemInfo().SettingsQuery == nullptr);
}

void TestDataLocation::unreadableSettingsFileIsReplacedOnce()
{
    TestEnv env;
    env.installEmptyDatabase();
    // The settings file holds bytes of no settings text (a section that never closes).
    const QString settings = env.path(QStringLiteral("settings/Mervanta/Mervanta.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
    QByteArray garbage("\n[");
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(20240105);
    // Bytes are drawn from 0 to 255 and each closing bracket is thrown away, so the section opened
    // at the start stays open to the end. The loop stops at exactly 3000 bytes, the first two
    // included.
    while (garbage.size() < 3000) {
        const char byte = char(random.bounded(256));
        if (byte != ']')
            garbage += byte;
    }
    {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }

    QVERIFY2(env.open(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QCOMPARE(env.ui.boxes().size(), 1);
    const QString aside = settings + QStringLiteral(".unreadable");
    QCOMPARE(env.ui.texts().first(),
             QStringLiteral("程序的设置文件 %1 无法读取，已换成新的设置文件；原来的文件保留为 %2。")
                 .arg(QDir::toNativeSeparators(settings), QDir::toNativeSeparators(aside)));
    // Reading the directory back proves that the new settings file works, since the start has
    // already stored a value in it.
    QCOMPARE(DataDirectoryStore::read(), env.dir());
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll() == garbage);
    // Once: the new file is read at the next start, which says nothing.
    env.ui.clear();
    QVERIFY(env.open());
    QVERIFY(env.ui.boxes().isEmpty());
}

void TestDataLocation::lockTestSeesAnotherHolder()
{
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    // A file that does not exist counts as not locked, so callers need not check for it first.
    QVERIFY(!IsFileLocked(env.path(QStringLiteral("missing.db"))));
    QVERIFY(!IsFileLocked(file));
    {
        // The inner block ends the holder's life, and with it the lock, before the file is tested
        // again.
        DataFileLock holder;
        QVERIFY(holder.acquire(file));
        QVERIFY(IsFileLocked(file));
    }
    QVERIFY(!IsFileLocked(file));
    // A running data module holds its file.
    QVERIFY(env.open());
    QVERIFY(IsFileLocked(file));
}

void TestDataLocation::lockOutlastsAMomentaryLockTest()
{
    TestEnv env;
    env.installEmptyDatabase();
    const QString file = env.path(QStringLiteral("data.db"));
    // Counts this process's open descriptors whose link in /proc/self/fd leads to the file; each
    // match adds 1. The folder is particular to Linux.
    const auto handlesOnFile = [&] {
        int count = 0;
        for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            count += fd.symLinkTarget() == file;
        return count;
    };
    // Another starting Mervanta's lock test holds the file exclusively for a moment.
    const int other = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
    // flock locks belong to the open file description, so this separate open conflicts with
    // DataFileLock even within one process.
    QVERIFY(other >= 0 && ::flock(other, LOCK_EX) == 0);
    // The lock is let go after 200 ms, so acquire() below succeeds only if it keeps trying for at
    // least that long.
    std::thread test([other] {
        ::usleep(200 * 1000);
        ::flock(other, LOCK_UN);
    });
    DataFileLock lock;
    QVERIFY(lock.acquire(file));
    // The thread must have finished before the descriptor is locked again further down.
    test.join();
    QVERIFY(IsFileLocked(file));
    lock.release();

    // Held for longer, the lock is not had, but the handle stays until release: closing
    // it would drop the locks SQLite holds on the open file.
    QVERIFY(::flock(other, LOCK_EX) == 0);
    QVERIFY(!lock.acquire(file));
    // Two handles are the test's own and the one that the failed acquire() keeps; after release()
    // only the test's own is left.
    QCOMPARE(handlesOnFile(), 2);
    lock.release();
    QCOMPARE(handlesOnFile(), 1);
    ::close(other);
}

QTEST_MAIN(TestDataLocation)
#include "tst_datalocation.moc"
