/*
 * Builds small program layouts inside a test environment and asks DataDirectory::locate which
 * directory it picks for them. Since an added licence marks one register and the installed one is
 * empty, the licence count in the chosen data file tells which register it came from. The later
 * tests cover a second start, a user directory that cannot be created, and the hand-over from an
 * earlier directory, where locate has to run before the database is opened.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "core/DataDirectory.h"
#include "core/DataDirectoryStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>
#include <unistd.h>

// Which directory holds the data: the program's own when it may write there, the user's
// for an installed program, with the empty register copied there at the first start.
class TestDataDirectory : public QObject {
    Q_OBJECT
private slots:
    void chosenDirectory_data();
    void chosenDirectory();
    void userRegisterIsNeverReplaced();
    void userDirectoryThatCannotBeMadeEndsTheStart();
    void earlierProgramDirectoryIsCarriedOverIntoTheUsersDirectory();
};

void TestDataDirectory::chosenDirectory_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("inUserDirectory");
    QTest::addColumn<int>("licences"); // in the data file found there
    // A build folder: the register beside the executable, as it always was.
    QTest::newRow("build folder") << QStringLiteral("build") << false << 1;
    // <prefix>/bin/mervanta with <prefix>/share/mervanta/data.db: the empty register is copied.
    QTest::newRow("installed") << QStringLiteral("installed") << true << 0;
    // A copy in a directory the operator may not write: it starts from the register beside it.
    QTest::newRow("read-only copy") << QStringLiteral("read-only") << true << 1;
}

void TestDataDirectory::chosenDirectory()
{
    QFETCH(QString, layout);
    QFETCH(bool, inUserDirectory);
    QFETCH(int, licences);
    if (layout == QLatin1String("read-only") && ::geteuid() == 0)
        QSKIP("root may write into any directory, so no directory is read-only to this test");
    TestEnv env;
    // Both directories are written with a closing slash because locate's result is compared as
    // text and file names are appended to it directly.
    const QString program = env.path(QStringLiteral("prefix/bin/"));
    const QString user = env.path(QStringLiteral("home/.local/share/Mervanta/"));
    QVERIFY(QDir().mkpath(program));
    if (layout == QLatin1String("installed")) {
        QVERIFY(QDir().mkpath(env.path(QStringLiteral("prefix/share/mervanta"))));
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), DataDirectory::installedRegister(program)));
        // Pins the path worked out from the program directory: from prefix/bin/ it leads to the
        // sibling prefix/share/mervanta/data.db.
        QCOMPARE(DataDirectory::installedRegister(program), env.path(QStringLiteral("prefix/share/mervanta/data.db")));
    } else {
        QVERIFY(QFile::copy(TestEnv::emptyDatabase(), program + QStringLiteral("data.db")));
        // QFile::copy hands on the source's permissions, and the source may be write-protected;
        // adding the licence needs a writable file.
        QFile::setPermissions(program + QStringLiteral("data.db"), QFile::ReadOwner | QFile::WriteOwner);
        AddLicenceToFile(program + QStringLiteral("data.db"), QStringLiteral("京1"));
    }
    // Taken away after the register is in place, since nothing could be created here afterwards.
    // The execute right stays, as without it the files inside could not be reached.
    if (layout == QLatin1String("read-only"))
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);

    QString error;
    const QString chosen = DataDirectory::locate(program, user, &error);
    // Given back before the first check that could leave the function, so that a failure does not
    // leave a directory that cannot be emptied.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(chosen, inUserDirectory ? user : program);
    // When the program's own directory is used, the user's must not even be created.
    QCOMPARE(QFileInfo::exists(user), inUserDirectory);
    QCOMPARE(LicenceCountInFile(chosen + QStringLiteral("data.db")), licences);
    if (inUserDirectory) {
        // The copy has to be writable in its new place, whatever the rights of the directory it
        // came from.
        QVERIFY(QFileInfo(chosen + QStringLiteral("data.db")).isWritable());
        // Nothing under this interim name may remain beside the register once locate has returned.
        QVERIFY(!QFileInfo::exists(chosen + QStringLiteral("data.db.new")));
    }
}

void TestDataDirectory::userRegisterIsNeverReplaced()
{
    TestEnv env;
    const QString program = env.path(QStringLiteral("prefix/bin/"));
    const QString user = env.path(QStringLiteral("user/"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(env.path(QStringLiteral("prefix/share/mervanta"))));
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), DataDirectory::installedRegister(program)));
    QString error;
    // The first start puts the empty register into the user's directory. The licence added next
    // makes that file differ from the installed one, so a second copy would bring the count back
    // to 0.
    QCOMPARE(DataDirectory::locate(program, user, &error), user);
    AddLicenceToFile(user + QStringLiteral("data.db"), QStringLiteral("京1"));
    QCOMPARE(DataDirectory::locate(program, user, &error), user);
    QCOMPARE(LicenceCountInFile(user + QStringLiteral("data.db")), 1);
}

void TestDataDirectory::userDirectoryThatCannotBeMadeEndsTheStart()
{
    TestEnv env;
    const QString program = env.path(QStringLiteral("prefix/bin/"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(env.path(QStringLiteral("prefix/share/mervanta"))));
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), DataDirectory::installedRegister(program)));
    // A plain file named as the parent directory makes creating share/Mervanta fail for root as
    // well, which a missing write right would not.
    QFile blocker(env.path(QStringLiteral("share")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the directory would go
    blocker.close();
    QString error;
    // Failure shows as an empty path together with an error text that names the directory in the
    // system's own spelling.
    QCOMPARE(DataDirectory::locate(program, env.path(QStringLiteral("share/Mervanta")), &error), QString());
    QVERIFY2(error.contains(QDir::toNativeSeparators(env.path(QStringLiteral("share/Mervanta")))), qPrintable(error));
}

void TestDataDirectory::earlierProgramDirectoryIsCarriedOverIntoTheUsersDirectory()
{
    // Run from a build folder first, then installed: the data module carries the build
    // folder's register over into the user's directory, as for any moved program.
    TestEnv env;
    const QString build = env.path(QStringLiteral("build/"));
    const QString program = env.path(QStringLiteral("prefix/bin/"));
    const QString user = env.path(QStringLiteral("user/"));
    QVERIFY(QDir().mkpath(build) && QDir().mkpath(program) &&
            QDir().mkpath(env.path(QStringLiteral("prefix/share/mervanta"))));
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), DataDirectory::installedRegister(program)));
    QVERIFY(QFile::copy(TestEnv::emptyDatabase(), build + QStringLiteral("data.db")));
    QFile::setPermissions(build + QStringLiteral("data.db"), QFile::ReadOwner | QFile::WriteOwner);
    AddLicenceToFile(build + QStringLiteral("data.db"), QStringLiteral("京1"));
    // Records the build folder as the directory of the previous run; opening the database relies
    // on this record to know where to carry the register from.
    QVERIFY(DataDirectoryStore::write(build, nullptr));

    QString error;
    // Has to precede the opening, which works on AppDir. By now locate has put an empty register
    // into the user's directory, so the count of 1 below shows that the licence came over from the
    // build folder.
    SystemInfo().setAppDir(DataDirectory::locate(program, user, &error));
    QCOMPARE(SystemInfo().AppDir(), user);
    QVERIFY(env.open());
    // Closed first, so that the register is counted from the file after the program's own
    // connection has gone.
    env.closeDatabase();
    // The record now names the user's directory, so a later start finds nothing left to carry
    // over.
    QCOMPARE(DataDirectoryStore::read(), user);
    QCOMPARE(LicenceCountInFile(user + QStringLiteral("data.db")), 1);
    // The register is moved, not copied: two files that could drift apart must not remain.
    QVERIFY(!QFileInfo::exists(build + QStringLiteral("data.db")));
}

QTEST_GUILESS_MAIN(TestDataDirectory)
#include "tst_datadirectory.moc"
