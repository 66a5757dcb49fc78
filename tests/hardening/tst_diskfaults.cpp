/*
 * Runs an import, an export and a packaging in a separate worker process under one of two faults,
 * then judges the outcome from outside: by the lines the worker printed, the files left behind and
 * the records in the database. Each test takes its two rows from addFaultColumns and seeds its
 * records and files first, because prepare puts the fault in place just before the worker starts.
 * Once the worker has finished, the test reopens the directory with mode 0755 before it looks at
 * anything. The directory's mode is the state they share, and WritableAgain resets it when a check
 * ends a test early.
 */
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "WorkerProcess.h"
#include "core/Share.h"

#include <QDir>
#include <QtTest>
#include <sys/stat.h>

// A full disk (RLIMIT_FSIZE in the worker) and a program directory the program may not
// write, during an Unc import, an Excel export and the packing of an upload: the
// operation's message or the system's reason, the data file sound with its records, and
// the files already there untouched.
class TestDiskFaults : public QObject {
    Q_OBJECT
private slots:
    void uncImport_data();
    void uncImport();
    void excelExport_data();
    void excelExport();
    void packageBuild_data();
    void packageBuild();

private:
    void addFaultColumns();
    WorkerProcess::Limits prepare(TestEnv &env, bool diskFull, qint64 limit);
    void checkDatabase(TestEnv &env, int licences);
};

namespace {
// RLIMIT_FSIZE caps the size of each single file, not the total written, so the limit of 65536
// bytes is met only when one output file grows past it.
constexpr qint64 kTinyDisk = 64 * 1024;

// The result of chmod is not looked at, so prepare can name -wal and -shm files that may not
// exist.
void setMode(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Restores the program directory's permissions when the test ends, however it ends.
struct WritableAgain {
    QString dir;
    // A failed QVERIFY or QCOMPARE returns from the test at once and skips its own setMode call.
    // The guard is declared after env, so it runs before env is destroyed and the directory is
    // writable again by then.
    ~WritableAgain() { setMode(dir, 0755); }
};
} // namespace

void TestDiskFaults::addFaultColumns()
{
    // The name and type must match the QFETCH(bool, diskFull) in the three tests.
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("disk full") << true;
    QTest::newRow("program directory read-only") << false;
}

// The worker's limits for the case; a read-only program directory keeps its data files
// writable, as when only the folder's rights were taken away.
WorkerProcess::Limits TestDiskFaults::prepare(TestEnv &env, bool diskFull, qint64 limit)
{
    WorkerProcess::Limits limits;
    if (diskFull) {
        limits.fileSizeLimit = limit;
        return limits;
    }
    // Permission bits do not hold root back, so the modes set below only take effect in a worker
    // without root's rights.
    limits.unprivileged = true;
    WorkerProcess::openToOthers(env.dir());
    for (const char *name : {"data.db", "data.db-wal", "data.db-shm"})
        setMode(env.path(QString::fromLatin1(name)), 0666);
    setMode(env.path(QStringLiteral("settings")), 0777);
    // Mode 0555 still lets the worker list and enter the directory but not create, rename or
    // delete entries in it. The data files, at 0666, can still be changed in place.
    setMode(env.dir(), 0555);
    return limits;
}

// Counts only the records a test inserted itself, whose numbers begin with 早. A failed comparison
// leaves this helper but not the calling test, which goes on to its next check.
void TestDiskFaults::checkDatabase(TestEnv &env, int licences)
{
    const QString file = env.path(QStringLiteral("data.db"));
    QCOMPARE(IntegrityCheck(file), QStringLiteral("ok"));
    QCOMPARE(PeekValue(file, QStringLiteral("SELECT count(*) FROM S_license WHERE LICENSE_NUM LIKE '早%'")).toInt(),
             licences);
}

void TestDiskFaults::uncImport_data()
{
    addFaultColumns();
}

void TestDiskFaults::uncImport()
{
    QFETCH(bool, diskFull);
    TestEnv env;
    env.openReady();
    WritableAgain restore{env.dir()};
    InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("早1")}});
    QTemporaryDir packages;
    QList<UncItem> items;
    // The unpacked document has to exceed kTinyDisk: 65536 / 400 is about 164, so each item must
    // take up at least that many bytes of it.
    for (int i = 0; i < 400; ++i) {
        UncItem item;
        item.licenseNum = QStringLiteral("京D%1").arg(i);
        items << item;
    }
    const QString package = packages.filePath(QStringLiteral("big.unc"));
    WriteZipArchive(package, {{QStringLiteral("data.xml"), UncDocumentBytes(items)}});

    WorkerProcess worker({QStringLiteral("import-unc"), env.dir(), package, QStringLiteral("0")},
                         prepare(env, diskFull, kTinyDisk));
    QVERIFY(worker.finish());
    setMode(env.dir(), 0755);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which kills a process by default. A worker that
    // did not crash met the full disk as an ordinary write error.
    QVERIFY2(!worker.crashed(), qPrintable(worker.transcript()));
    if (diskFull) {
        // The document could not be unpacked whole: the unpacking's own warning with the
        // system's reason, not a blame on the file format; nothing of it stays.
        const QStringList boxes = worker.linesStartingWith(QStringLiteral("box 失败|解压压缩包 "));
        // The second count takes in every box, so no other message may come before or after this
        // one.
        QVERIFY2(boxes.size() == 1 && worker.linesStartingWith(QStringLiteral("box ")).size() == 1,
                 qPrintable(worker.transcript()));
        // The worker prints line breaks as visible \r\n text. The system's reason follows that
        // break, so a line ending in \n would mean the reason was empty.
        QVERIFY2(boxes[0].contains(QStringLiteral("失败，不能导入！\\r\\n")) &&
                     !boxes[0].endsWith(QStringLiteral("\\n")),
                 qPrintable(boxes[0]));
        QVERIFY(!QFileInfo::exists(env.path(QStringLiteral("tempdir"))));
    } else {
        const QStringList errors = worker.linesStartingWith(QStringLiteral("error 无法创建目录"));
        QVERIFY2(errors.size() == 1, qPrintable(worker.transcript()));
    }
    checkDatabase(env, 1);
    // checkDatabase passes over the package's 京D numbers. The total of 1 shows that none of the
    // 400 items was merged.
    QCOMPARE(PeekValue(env.path(QStringLiteral("data.db")), QStringLiteral("SELECT count(*) FROM S_license")).toInt(),
             1);
}

void TestDiskFaults::excelExport_data()
{
    addFaultColumns();
}

void TestDiskFaults::excelExport()
{
    QFETCH(bool, diskFull);
    TestEnv env;
    env.openReady();
    WritableAgain restore{env.dir()};
    // The target lies in the program directory, so the read-only row also keeps the export from
    // creating a file beside it.
    const QString target = env.path(QStringLiteral("register.xls"));
    {
        QFile earlier(target);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export");
    }
    WorkerProcess worker({QStringLiteral("export"), env.dir(), target, QStringLiteral("3000")},
                         prepare(env, diskFull, kTinyDisk));
    QVERIFY(worker.finish());
    setMode(env.dir(), 0755);
    QVERIFY2(!worker.crashed() && worker.exitCode() == 3, qPrintable(worker.transcript()));
    const QStringList boxes =
        worker.linesStartingWith(QStringLiteral("box 失败|导出期间请不要打开正在导出的Excel文件！"));
    QVERIFY2(boxes.size() == 1 && worker.lines().contains(QStringLiteral("aborted")), qPrintable(worker.transcript()));
    QCOMPARE(contentOf(target), QByteArray("an earlier export"));
    // The pattern also matches names such as register.xls.tmp or an .xlsx, so a partial workbook
    // left under a similar name fails here.
    QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("*.xls*")}, QDir::Files),
             QStringList{QStringLiteral("register.xls")});
    // This test inserts no 早 record, hence 0; the integrity check is what counts.
    checkDatabase(env, 0);
}

void TestDiskFaults::packageBuild_data()
{
    addFaultColumns();
}

void TestDiskFaults::packageBuild()
{
    QFETCH(bool, diskFull);
    TestEnv env;
    env.openReady();
    WritableAgain restore{env.dir()};
    // The scopes come to 40 × 70 = 2800 characters, or 8400 bytes in UTF-8, far below kTinyDisk.
    // That is why this test passes a limit of 4096.
    for (int i = 0; i < 40; ++i)
        InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("待报企业%1").arg(i)},
                       {LicenseColumn::LICENSE_NUM, QStringLiteral("早%1").arg(i)},
                       {LicenseColumn::WORKING_SCOPE, QStringLiteral("第二类医疗器械").repeated(10)}});
    const QString earlier = env.path(QStringLiteral("11010100_20200101000000.dat"));
    {
        QFile file(earlier);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an earlier package");
    }
    WorkerProcess worker({QStringLiteral("package"), env.dir()}, prepare(env, diskFull, 4096));
    QVERIFY(worker.finish());
    setMode(env.dir(), 0755);
    QVERIFY2(!worker.crashed(), qPrintable(worker.transcript()));
    const QStringList errors = worker.linesStartingWith(QStringLiteral("box 错误|"));
    // linesStartingWith cuts the prefix off, so the size is that of the message alone: more than 4
    // characters of text must follow 错误|.
    QVERIFY2(errors.size() == 1 && errors[0].size() > 4, qPrintable(worker.transcript()));
    QVERIFY2(worker.linesStartingWith(QStringLiteral("box 文件生成提示|")).isEmpty(), qPrintable(worker.transcript()));
    QCOMPARE(QDir(env.dir()).entryList({QStringLiteral("*.dat")}, QDir::Files),
             QStringList{QStringLiteral("11010100_20200101000000.dat")});
    QCOMPARE(contentOf(earlier), QByteArray("an earlier package"));
    checkDatabase(env, 40);
    // A package that was not completed must not move any record on from STATUS 0, the state of one
    // still to be uploaded.
    QCOMPARE(
        PeekValue(env.path(QStringLiteral("data.db")), QStringLiteral("SELECT count(*) FROM S_license WHERE STATUS=0"))
            .toInt(),
        40);
}

QTEST_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"
