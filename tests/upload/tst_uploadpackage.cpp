/*
 * Tests how data.xml is packed into a dated upload package and how remains of broken-off packings
 * are cleared away. The packing tests write a document with writeFile, call ZipUploadPackage and
 * read the result back through libzip; one test also asks unzip and Python, so that independent
 * readers must agree on the bytes. A successful packing removes data.xml, so a test that packs
 * twice or compares files later has to write its own copy again. A TestEnv is built before and
 * dropped after each test row, and its directory is where the packages are expected.
 */
#include "TestEnv.h"
#include "core/SystemInfo.h"
#include "upload/UploadPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

namespace {

struct Entry {
    QString name;
    QByteArray bytes;
    zip_uint16_t method = 0;
    zip_uint64_t compressedSize = 0;
};

// Unpacks the whole archive into memory. An archive that cannot be opened gives an empty list, so
// callers see a wrong entry count or, through value(0), an Entry without bytes.
QList<Entry> readArchive(const QString &path)
{
    QList<Entry> entries;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        // The buffer gets the uncompressed size up front because zip_fread delivers inflated data.
        // The name is copied into a QString, since stat.name belongs to the archive, which is
        // discarded below.
        Entry entry{QString::fromUtf8(stat.name), QByteArray(qsizetype(stat.size), '\0'), stat.comp_method,
                    stat.comp_size};
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(file, entry.bytes.data(), stat.size);
        zip_fclose(file);
        entries << entry;
    }
    // Closes the archive without writing anything back, which suits a read-only look.
    zip_discard(archive);
    return entries;
}

// A document of some size, in GBK.
QByteArray sampleDocument()
{
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"gbk\"?>\n<data ZoneCode=\"11010100\">";
    // Multiplying by 7919 spreads the IDs while keeping them distinct: i = 1 gives 1eef, padded
    // with zeros to 32 digits. The names repeat after 97 records.
    for (int i = 0; i < 3000; ++i)
        bytes += "<corp><ID>B_" + QByteArray::number(i * 7919, 16).rightJustified(32, '0') +
                 "</ID><CORP_NAME>\xB1\xB1\xBE\xA9" + QByteArray::number(i % 97) + "</CORP_NAME></corp>";
    return bytes + "</data>";
}

// A document of the given size whose text varies as a register's does: corp after corp
// with GBK names and numbers drawn from a fixed seed, so it deflates to about a third.
QByteArray registerLikeDocument(qsizetype size)
{
    // The fixed seed gives the same bytes for the same size on each run, so a failing size can be
    // repeated.
    QRandomGenerator random(29);
    const QByteArray syllables[] = {"\xB1\xB1\xBE\xA9",
                                    "\xD2\xBD\xC1\xC6",
                                    "\xC6\xF7\xD0\xB5",
                                    "\xD3\xD0\xCF\xDE",
                                    "\xB9\xAB\xCB\xBE",
                                    "\xC9\xCC\xC3\xB3",
                                    "&amp;",
                                    "&#13;\n"};
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"gbk\"?>\n<data ZoneCode=\"11010100\">";
    // Whole records are added until the size is reached or passed. For sizes 0 and 40 the loop
    // does not run at all, as the opening text is already longer.
    while (bytes.size() < size) {
        bytes += "<corp><ID>B_" + QByteArray::number(random.generate64(), 16).toUpper() + "</ID><CORP_NAME>";
        for (int i = 0; i < 12; ++i)
            bytes += syllables[random.bounded(8)];
        bytes += "</CORP_NAME><LICENSE_NUM>" + QByteArray::number(random.bounded(100000)) + "</LICENSE_NUM></corp>";
    }
    // Cuts to the exact size, perhaps inside a tag or a two-byte character. That does no harm
    // here, because the tests compare bytes and do not parse the XML. Size 40 keeps the 37 bytes
    // of the declaration line and "<da".
    bytes.truncate(size);
    return bytes;
}

// What another program makes of the package; empty when it read data.xml back intact.
QString readByAnotherProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to two minutes. A program that could not be started also ends here, since
    // waitForFinished returns false for it too.
    if (!process.waitForFinished(120000))
        return program + QStringLiteral(" did not finish");
    // The exit code means something only after a normal exit, so a crash is checked for first.
    // Both output streams go into the message, as programs differ in where they complain.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" said: ") + QString::fromLocal8Bit(process.readAllStandardOutput()) +
               QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// Replaces any earlier content; the file is flushed and closed when it goes out of scope. QVERIFY
// leaves only this helper: a failed open is recorded as a test failure, but the caller continues.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test calls the private slots by name: init and cleanup surround each test function and each
// data row, and a slot ending in _data fills the table for the test it is named after.
class TestUploadPackage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void nameFromRegionAndMoment();
    void onePackedEntryAndDataXmlGone();
    void readByUnzipAndPython_data();
    void readByUnzipAndPython();
    void neverOverwritesAPackageOfTheSameSecond();
    void failureKeepsDataXml_data();
    void failureKeepsDataXml();
    void startRemovesPackingLeftovers_data();
    void startRemovesPackingLeftovers();

private:
    std::unique_ptr<TestEnv> env;
};

void TestUploadPackage::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
}

void TestUploadPackage::cleanup()
{
    env.reset();
}

void TestUploadPackage::nameFromRegionAndMoment()
{
    const QDateTime moment(QDate(2007, 3, 30), QTime(14, 25, 1));
    QCOMPARE(UploadPackageName(QStringLiteral("11000000"), moment), QStringLiteral("11000000_20070330142501.dat"));
    // Month, day, hour, minute and second are all below ten here, so a missing leading zero would
    // show: 3:04:05 must come out as 030405.
    const QDateTime morning(QDate(2026, 1, 2), QTime(3, 4, 5));
    QCOMPARE(UploadPackageName(QStringLiteral("31000000"), morning), QStringLiteral("31000000_20260102030405.dat"));
}

void TestUploadPackage::onePackedEntryAndDataXmlGone()
{
    const QString dataXml = env->path(QStringLiteral("data.xml"));
    const QByteArray document = sampleDocument();
    writeFile(dataXml, document);

    // One second of slack, as the name carries whole seconds only and may lie before the moment of
    // the call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString package = ZipUploadPackage(dataXml);
    QVERIFY(!package.isEmpty());
    QCOMPARE(QFileInfo(package).absolutePath() + QLatin1Char('/'), env->dir());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^11010100_(\\d{14})\\.dat$")).match(QFileInfo(package).fileName());
    QVERIFY2(match.hasMatch(), qPrintable(package));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    // Both ends must allow for the lost milliseconds. Started at 10:00:05.700, before is
    // 10:00:04.700 and is cut to 10:00:04.000, so a stamp of 10:00:05 passes.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= QDateTime::currentDateTime());
    QVERIFY(!QFile::exists(dataXml));

    const QList<Entry> entries = readArchive(package);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().name, QStringLiteral("data.xml"));
    QCOMPARE(entries.first().bytes, document);
    QCOMPARE(entries.first().method, zip_uint16_t(ZIP_CM_DEFLATE));

    // Level 9: the entry's general-purpose flags say "maximum compression" (bits 1-2 = 01).
    QFile raw(package);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The fixed part of a zip local file header is 30 bytes long; its flags start at offset 6, low
    // byte first.
    const QByteArray header = raw.read(30);
    QVERIFY(header.startsWith("PK\x03\x04"));
    // Flags of 0x02 shifted right by one and masked with 3 give 1. Other flag bits do not disturb
    // the comparison.
    QCOMPARE((quint8(header.at(6)) >> 1) & 3, 1);
}

void TestUploadPackage::readByUnzipAndPython_data()
{
    // data.xml is deflated in blocks of 1 MiB on several threads: sizes around the blocks.
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("empty") << qsizetype(0);
    QTest::newRow("a few bytes") << qsizetype(40);
    QTest::newRow("one block exactly") << qsizetype(1 << 20);
    QTest::newRow("one block and a byte") << qsizetype((1 << 20) + 1);
    // 21 full blocks and a last one of 12345 bytes, 22032441 bytes in all, so that joining many
    // blocks in the right order is put to the test.
    QTest::newRow("many blocks and a part") << qsizetype(21 * (1 << 20) + 12345);
}

void TestUploadPackage::readByUnzipAndPython()
{
    QFETCH(qsizetype, size);
    const QByteArray document = registerLikeDocument(size);
    const QString dataXml = env->path(QStringLiteral("data.xml"));
    writeFile(dataXml, document);
    const QString package = ZipUploadPackage(dataXml);
    QVERIFY(!package.isEmpty());
    // The packing has removed data.xml, so Python needs a second copy of the document to compare
    // with.
    const QString expected = env->path(QStringLiteral("expected.bin"));
    writeFile(expected, document);

    // unzip checks the entry's CRC-32 and sizes against what it inflates.
    const QString unzip = readByAnotherProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), package});
    QVERIFY2(unzip.isEmpty(), qPrintable(unzip));
    // A failed assert ends Python with a non-zero exit code and a traceback on stderr, which
    // readByAnotherProgram returns as the message. The mask 6 picks flag bits 1 and 2, and the
    // value 2 again stands for maximum compression.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "archive = zipfile.ZipFile(sys.argv[1])\n"
                                          "assert archive.testzip() is None\n"
                                          "entries = archive.infolist()\n"
                                          "assert [e.filename for e in entries] == ['data.xml'], entries\n"
                                          "entry = entries[0]\n"
                                          "assert entry.compress_type == zipfile.ZIP_DEFLATED, entry\n"
                                          "assert entry.flag_bits & 6 == 2, entry\n"
                                          "expected = open(sys.argv[2], 'rb').read()\n"
                                          "assert entry.file_size == len(expected), entry\n"
                                          "assert archive.read(entry) == expected, 'other bytes'\n");
    // With -c, sys.argv[0] is "-c" itself, so the package is argv[1] and the expected copy
    // argv[2].
    const QString python =
        readByAnotherProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, package, expected});
    QVERIFY2(python.isEmpty(), qPrintable(python));
    QCOMPARE(readArchive(package).value(0).bytes, document);
}

// Two packings in a row usually fall within one second and would then get the same name. The
// checks also hold if the second changes between them.
void TestUploadPackage::neverOverwritesAPackageOfTheSameSecond()
{
    const QString dataXml = env->path(QStringLiteral("data.xml"));
    writeFile(dataXml, "<data>first</data>");
    const QString first = ZipUploadPackage(dataXml);
    writeFile(dataXml, "<data>second</data>");
    const QString second = ZipUploadPackage(dataXml);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(first != second);
    // Names have a fixed width, so comparing them as text orders them by time: the later package
    // must also sort later.
    QVERIFY(QFileInfo(second).fileName() > QFileInfo(first).fileName());
    QCOMPARE(readArchive(first).value(0).bytes, QByteArray("<data>first</data>"));
    QCOMPARE(readArchive(second).value(0).bytes, QByteArray("<data>second</data>"));
}

void TestUploadPackage::failureKeepsDataXml_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("data.xml missing") << QStringLiteral("missing");
    QTest::newRow("program directory gone") << QStringLiteral("no directory");
    QTest::newRow("read-only program directory") << QStringLiteral("read-only");
}

void TestUploadPackage::failureKeepsDataXml()
{
    QFETCH(QString, situation);
    QTemporaryDir elsewhere;
    // The document lies outside the program directory, so removing or locking that directory
    // cannot touch it.
    const QString dataXml = elsewhere.filePath(QStringLiteral("data.xml"));
    if (situation != QLatin1String("missing"))
        writeFile(dataXml, "<data/>");
    const QString programDir = env->path(QStringLiteral("program"));
    QVERIFY(QDir().mkpath(programDir));
    if (situation == QLatin1String("no directory")) {
        QVERIFY(QDir(programDir).removeRecursively());
    } else if (situation == QLatin1String("read-only")) {
        QFile::setPermissions(programDir, QFile::ReadOwner | QFile::ExeOwner);
        // Some users, root for one, may write despite the permissions, and then the failure cannot
        // be provoked. QSKIP leaves the function, so the permissions are put back before it.
        if (QFile probe(programDir + QStringLiteral("/probe")); probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(programDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write into a read-only directory");
        }
    }
    SystemInfo().setAppDir(programDir);

    QString reason;
    QCOMPARE(ZipUploadPackage(dataXml, &reason), QString());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(QFile::exists(dataXml), situation != QLatin1String("missing"));
    QFile::setPermissions(programDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A failed packing must leave no half-written file behind. In the row without a directory the
    // listing is empty anyway.
    QCOMPARE(QDir(programDir).entryList(QDir::Files), QStringList());
}

void TestUploadPackage::startRemovesPackingLeftovers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "file", "link" (to a file elsewhere) or "folder"
    QTest::addColumn<bool>("beforeTheStart");
    QTest::addColumn<bool>("removed");
    // A leftover is a package name followed by a dot and six more characters; the rows below
    // depart from this in one respect at a time.
    const QString leftover = QStringLiteral("11010100_20150301100000.dat.Ab12xZ");
    const QString file = QStringLiteral("file");
    QTest::newRow("a killed packing's file") << leftover << file << true << true;
    // A file newer than the start may belong to a packing still under way, so it has to stay.
    QTest::newRow("one written since the start") << leftover << file << false << false;
    QTest::newRow("the package itself") << QStringLiteral("11010100_20150301100000.dat") << file << true << false;
    QTest::newRow("five characters after .dat")
        << QStringLiteral("11010100_20150301100000.dat.Ab12x") << file << true << false;
    QTest::newRow("another name before .dat") << QStringLiteral("notes.dat.Ab12xZ") << file << true << false;
    QTest::newRow("data.xml") << QStringLiteral("data.xml") << file << true << false;
    QTest::newRow("a link named like one") << leftover << QStringLiteral("link") << true << false;
    QTest::newRow("a folder named like one") << leftover << QStringLiteral("folder") << true << false;
}

void TestUploadPackage::startRemovesPackingLeftovers()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, beforeTheStart);
    QFETCH(bool, removed);
    const QDateTime start = QDateTime::currentDateTime();
    const QDateTime written = beforeTheStart ? start.addSecs(-3600) : start.addSecs(10);
    const QString path = env->path(name);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("kept.dat"));
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        // For a link, the old file is made elsewhere and the link points to it. Name and age then
        // both fit a leftover, and only its being a link spares it.
        const QString made = kind == QStringLiteral("link") ? target : path;
        writeFile(made, "PK\x03\x04 half a package");
        QFile file(made);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time is set after the content is written, because writing would move it to the
        // present again.
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        if (kind == QStringLiteral("link"))
            QVERIFY(QFile::link(target, path));
    }
    const QString package = env->path(QStringLiteral("11010100_20150301100001.dat"));
    writeFile(package, "PK");

    QCOMPARE(RemovePackingLeftovers(env->dir(), start), removed ? 1 : 0);
    // exists() follows a link to its target, so isSymLink() is asked as well to see the link
    // itself.
    QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), !removed);
    QVERIFY(QFileInfo::exists(package));
    if (kind == QStringLiteral("link"))
        QVERIFY(QFileInfo(target).isFile());
}

// Runs the tests without a GUI application. The moc file is included below because the Q_OBJECT
// class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestUploadPackage)
#include "tst_uploadpackage.moc"
