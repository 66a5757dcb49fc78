/*
 * Builds small zip packages, imports them the way the command does, and checks the stored rows,
 * message boxes, progress lines and what is left on disk. Item data starts as UncItem values,
 * becomes document bytes, is zipped by package() or WriteZipArchive() and goes to run(), which
 * folds the ways an import can end into an Outcome. Results come back through rowCount() and
 * column(), which share one query of Dm(), and through env->ui and progress. A finished run
 * removes what it unpacked, so tests that look at the unpacked files call ExtractUncPackage()
 * afterwards. The last tests trigger the action of TfrmMain instead of calling run().
 */
#include "PeakMemory.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "UncFixture.h"
#include "core/DiskSpace.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportProgress.h"
#include "exchange/ImportSummary.h"
#include "exchange/UncImport.h"
#include "register/Main.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

// The Unc package import: extraction, admission, mapping, the messages of bad packages,
// abort, and the command on the main window.
class TestUncImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void admission_data();
    void admission();
    void mapping_data();
    void mapping();
    void status_data();
    void status();
    void licenseDate_data();
    void licenseDate();
    void storehouses_data();
    void storehouses();
    void packageWrittenByInfoZip();
    void gb2312LabelledPackageWrittenByPython();
    void hostileEntriesStayInsideTheExtractionDirectory();
    void unreadableArchives_data();
    void unreadableArchives();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void onlyTheFirstOfTwoXmlFilesIsRead();
    void extractionLimits_data();
    void extractionLimits();
    void packageInsideTheExtractionDirectoryIsRefused_data();
    void packageInsideTheExtractionDirectoryIsRefused();
    void linksAreRemovedNotFollowed_data();
    void linksAreRemovedNotFollowed();
    void entryNameTooLongIsSkipped_data();
    void entryNameTooLongIsSkipped();
    void fullDiskEndsTheImportWithOneMessage();
    void abortKeepsWhatWasMerged();
    void zeroItems();
    void nonTextElementEndsTheRunWithoutSummary();
    void commandOnTheMainWindow();
    void millionEmptyItemsKeepNothingPerItem();

private:
    // Finished means the import returned normally, which includes a run the user aborted. Refused
    // is a SilentAbort, where the text is looked for in the message boxes; Failed is a
    // MervantaError, whose text is kept in Run::error.
    enum class Outcome { Finished, Refused, Failed };
    struct Run {
        Outcome outcome = Outcome::Finished;
        QString error;
        // Set by the last callback given to ImportUncPackage. It stays false on a normal import,
        // see mapping(), and is expected to be true when a package is refused.
        bool progressClosed = false;
    };
    Run run(const QString &packagePath);
    QString package(const QList<UncItem> &items, const char *encoding = "UTF-8");
    QString writeFile(const QString &name, const QByteArray &bytes);
    static QString column(const QString &name);
    static int rowCount();

    std::unique_ptr<TestEnv> env;
    // A member and not a local of run(), so that a test can set abortAfterPasses beforehand and
    // read the lines and counters afterwards.
    RecordingProgress progress;
    int asked = 0;
};

// Qt Test calls this before every data row too, not just once per function. The tests compare
// absolute row and box counts, so they depend on starting from a new environment each time.
void TestUncImport::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
    // Assigning a new object also drops an abortAfterPasses set by an earlier test, which would
    // otherwise cut the next import short.
    progress = RecordingProgress();
    asked = 0;
}

// Runs after a failed or skipped test as well, so the old environment is gone before init() builds
// the next one.
void TestUncImport::cleanup()
{
    env.reset();
}

// Runs one import and turns its end into a value the tests can compare. Only the two exception
// types below are translated; another one leaves this function and fails the test.
TestUncImport::Run TestUncImport::run(const QString &packagePath)
{
    Run result;
    try {
        // As the command runs it: the refusal's warning, the summary and the reload.
        RunImportShowingOutcome(progress, [&] {
            return ImportUncPackage(
                packagePath, progress,
                [this](const THickeyInfo &) {
                    ++asked;
                    return 1;
                },
                [&] { result.progressClosed = true; });
        });
    } catch (const SilentAbort &) {
        result.outcome = Outcome::Refused;
    } catch (const MervantaError &error) {
        result.outcome = Outcome::Failed;
        result.error = error.text();
    }
    return result;
}

// Writes below the environment's directory and returns the full path. QFile makes no folders, so
// the parent of a nested name must exist already. A failure or short write ends the process
// through qFatal, because QVERIFY expands to a plain return and cannot be used in a function with
// a result.
QString TestUncImport::writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(env->path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
    return file.fileName();
}

// Uses the same file name on every call, so a test that needs two packages side by side has to
// name them itself.
QString TestUncImport::package(const QList<UncItem> &items, const char *encoding)
{
    const QString path = env->path(QStringLiteral("package.unc"));
    WriteZipArchive(path, {{QStringLiteral("data.xml"), UncDocumentBytes(items, encoding)}});
    return path;
}

// One column of the single stored row.
QString TestUncImport::column(const QString &name)
{
    // The column name is pasted into the statement because SQL cannot bind identifiers, so pass
    // literals only. The two markers keep a missing row and a NULL apart from an empty string: a
    // comparison with QString() passes only when the column holds empty text.
    QSqlQuery &query = Dm().adoqryTmp();
    if (!Share().OpenQuery(query, QStringLiteral("SELECT %1 FROM S_license").arg(name)) || !query.next())
        return QStringLiteral("<no row>");
    return query.value(0).isNull() ? QStringLiteral("<NULL>") : query.value(0).toString();
}

int TestUncImport::rowCount()
{
    return Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT COUNT(*) FROM S_license"));
}

void TestUncImport::admission_data()
{
    QTest::addColumn<QString>("licenseNum");
    QTest::addColumn<QString>("corpName");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("admitted");
    const QString n = QStringLiteral("京001"), c = QStringLiteral("某公司"), s = QStringLiteral("经营范围");
    QTest::newRow("all present") << n << c << s << true;
    QTest::newRow("number NULL") << QStringLiteral("NULL") << c << s << false;
    // Case and surrounding blanks do not matter for the number: " nUll " counts as NULL, just as a
    // number of nothing but spaces counts as empty.
    QTest::newRow("number null, any case") << QStringLiteral(" nUll ") << c << s << false;
    QTest::newRow("number only spaces") << QStringLiteral("  ") << c << s << false;
    // A null QString stands for an element that is left out, while the empty but non-null string
    // in the next row stands for an element without text. Both must be turned away.
    QTest::newRow("number missing") << QString() << c << s << false;
    QTest::newRow("name empty") << n << QString(QLatin1String("")) << s << false;
    QTest::newRow("name Null") << n << QStringLiteral("Null") << s << false;
    QTest::newRow("scope empty") << n << c << QString(QLatin1String("")) << false;
    QTest::newRow("scope NULL") << n << c << QStringLiteral(" NULL ") << false;
    // Only the upper-case form of the business scope fails; the lower-case one is stored empty.
    QTest::newRow("scope null in lower case") << n << c << QStringLiteral("null") << true;
    // The whole value is compared with the word, not its beginning: "Nullable" is an ordinary
    // name.
    QTest::newRow("name nullable") << n << QStringLiteral("Nullable") << s << true;
}

// Each row imports a single item, so the outcome shows up as a count of one under either the
// imported or the ignored records. The run itself is Finished in both cases, since a skipped item
// is no error.
void TestUncImport::admission()
{
    QFETCH(QString, licenseNum);
    QFETCH(QString, corpName);
    QFETCH(QString, scope);
    QFETCH(bool, admitted);
    UncItem item;
    item.licenseNum = licenseNum;
    item.corpName = corpName;
    item.workingScope = scope;
    const Run result = run(package({item}));
    QCOMPARE(result.outcome, Outcome::Finished);
    QCOMPARE(rowCount(), admitted ? 1 : 0);
    // Checked in both directions: the line must appear for a skipped item and must be absent for
    // an admitted one.
    QCOMPARE(progress.lines.contains(QStringLiteral("许可证号或企业名称为空，忽略此记录")), !admitted);
    QVERIFY(progress.lines.contains(QStringLiteral("    待导入记录：1 条")));
    QVERIFY(progress.lines.contains(admitted ? QStringLiteral("    成功导入：1 条")
                                             : QStringLiteral("    忽略记录：1 条")));
    if (admitted && scope == QLatin1String("null"))
        QCOMPARE(column(QStringLiteral("WORKING_SCOPE")), QString());
}

// The same item is written in three encodings and has to give the same row each time.
void TestUncImport::mapping_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::newRow("UTF-8") << QByteArray("UTF-8");
    QTest::newRow("GBK") << QByteArray("GBK");
    QTest::newRow("GB18030") << QByteArray("GB18030");
}

// One item carries the special cases of all text fields at once, and the row is then compared
// column by column. The expected values show which clean-up applies to which field, as the fields
// are not all treated alike.
void TestUncImport::mapping()
{
    QFETCH(QByteArray, encoding);
    UncItem item;
    // Besides the blanks, which must vanish, the name holds an apostrophe that would break a
    // statement built from quoted text, characters that XML has to escape, and two characters
    // beyond U+FFFF that GBK itself has no codes for.
    item.corpName = QStringLiteral("北京 康健 O'Brien & <医疗> 𠀀😀 公司");
    item.regAddress = QStringLiteral("NULL");
    item.corporation = QStringLiteral(" 张 三 ");
    item.principal = QStringLiteral("李四");
    item.qualityPrincipal = QStringLiteral("null");
    // The full-width colon has to survive here, while the full-width brackets, digits and letter
    // of the licence number below are turned into "(", ")", "012" and "A".
    item.workingScope = QStringLiteral("Ⅲ类： 6815");
    item.licenseNum = QStringLiteral("京 （药）０１２Ａ");
    item.monitorOrg = QStringLiteral("北京市 药监局");
    item.instDate = QStringLiteral("2020-03-04 10:11:12");
    item.instBeginDate = QStringLiteral("2020-03-04 10:11:12");
    item.instEndDate = QStringLiteral(" 2025-03-03 ");
    item.status = QStringLiteral("1");
    // The licence number's element in the wrong place. An inst_begin_date put in through this same
    // field is read, see nonTextElementEndsTheRunWithoutSummary(), but this one must not replace
    // the number set above.
    item.rawCorpAdd = QStringLiteral("<drug_license_num>ignored</drug_license_num>");
    const Run result = run(package({item}, encoding.constData()));
    QCOMPARE(result.outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(column(QStringLiteral("CORP_NAME")), QStringLiteral("北京康健O'Brien&<医疗>𠀀😀公司"));
    QCOMPARE(column(QStringLiteral("REG_ADDRESS")), QString());
    QCOMPARE(column(QStringLiteral("CORPORATION")), QStringLiteral("张三"));
    QCOMPARE(column(QStringLiteral("PRINCIPAL")), QStringLiteral("李四"));
    QCOMPARE(column(QStringLiteral("QUALITY_PRINCIPAL")), QString());
    QCOMPARE(column(QStringLiteral("WORKING_SCOPE")), QStringLiteral("Ⅲ类：6815"));
    QCOMPARE(column(QStringLiteral("LICENSE_NUM")), QStringLiteral("京(药)012A"));
    QCOMPARE(column(QStringLiteral("MONITOR_ORG_NAME")), QStringLiteral("北京市药监局"));
    QCOMPARE(column(QStringLiteral("LICENSE_DATE")), QStringLiteral("2020-03-04"));
    // Start and end dates only lose their spaces: date and time run together.
    QCOMPARE(column(QStringLiteral("LICENSE_START_DATE")), QStringLiteral("2020-03-0410:11:12"));
    QCOMPARE(column(QStringLiteral("LICENSE_END_DATE")), QStringLiteral("2025-03-03"));
    QCOMPARE(column(QStringLiteral("IS_LOGOUT")), QStringLiteral("0"));
    // The item has no value for this column or for WORKING_MODE. They are stored as empty text and
    // not as NULL, which column() would show as its marker.
    QCOMPARE(column(QStringLiteral("LOGOUT_DATE")), QString());
    QCOMPARE(column(QStringLiteral("WORKING_MODE")), QString());
    // The item's status of 1 is not copied here; it is what gives IS_LOGOUT its 0 above.
    QCOMPARE(column(QStringLiteral("STATUS")), QStringLiteral("0"));
    QCOMPARE(column(QStringLiteral("ID")).size(), 32);
    // What the import unpacked is gone.
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
    // The callback is not called on a normal end: the summary box comes up while the progress
    // window is still there.
    QVERIFY(!result.progressClosed);
    QCOMPARE(progress.lines.mid(0, 3), (QStringList{QStringLiteral("正在预处理，请稍等..."),
                                                    QStringLiteral("读入数据..."), QStringLiteral("开始导入...")}));
    QCOMPARE(progress.title, QStringLiteral("正在导入，请稍候..."));
    QCOMPARE(progress.counters, QStringList{QStringLiteral("（共 1 条，当前第 1 条）")});
    QCOMPARE(env->ui.boxes().size(), 1);
    QVERIFY(env->ui.boxes().first().text.startsWith(QStringLiteral("导入完成！其中：")));
}

// Blanks are dropped and the rest is compared as text. "04" is therefore not 4, although a
// conversion to a number would make it so, and a full-width 4 is not folded as it would be in a
// licence number.
void TestUncImport::status_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("isLogout");
    QTest::newRow("4") << QStringLiteral("4") << 1;
    QTest::newRow("spaced 4") << QStringLiteral(" 4 ") << 1;
    QTest::newRow("04") << QStringLiteral("04") << 0;
    QTest::newRow("full-width 4") << QStringLiteral("４") << 0;
    QTest::newRow("1") << QStringLiteral("1") << 0;
    QTest::newRow("missing") << QString() << 0;
}

void TestUncImport::status()
{
    QFETCH(QString, status);
    QFETCH(int, isLogout);
    UncItem item;
    item.status = status;
    QCOMPARE(run(package({item})).outcome, Outcome::Finished);
    QCOMPARE(column(QStringLiteral("IS_LOGOUT")), QString::number(isLogout));
    // Stays empty for a status of 4 as well: the row is marked as logged out, but no date is made
    // up for it.
    QCOMPARE(column(QStringLiteral("LOGOUT_DATE")), QString());
}

// The outer blanks have to go before the text is cut at the first inner blank. For " 2020-03-04
// 10:11" that leaves "2020-03-04  10:11" and then "2020-03-04"; cutting first would stop at the
// leading blank and give nothing. A date without a time has no blank to cut at and must come
// through whole.
void TestUncImport::licenseDate_data()
{
    QTest::addColumn<QString>("instDate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date and time") << QStringLiteral("2020-03-04 10:11:12") << QStringLiteral("2020-03-04");
    QTest::newRow("date alone kept whole") << QStringLiteral("2020-03-04") << QStringLiteral("2020-03-04");
    QTest::newRow("blanks around") << QStringLiteral("  2020-03-04  ") << QStringLiteral("2020-03-04");
    QTest::newRow("blanks and time") << QStringLiteral(" 2020-03-04  10:11") << QStringLiteral("2020-03-04");
    QTest::newRow("NULL") << QStringLiteral("NULL") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestUncImport::licenseDate()
{
    QFETCH(QString, instDate);
    QFETCH(QString, expected);
    QCOMPARE(LicenseDateFromInstDate(instDate), expected);
}

// Addresses that are empty or NULL are dropped before the rest is joined with "$$". So "甲 库", ""
// and "乙库" give "甲库$$乙库", without a doubled separator where the empty one was.
void TestUncImport::storehouses_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("expected");
    QTest::newRow("A, empty, B") << QStringList{QStringLiteral("甲 库"), QString(QLatin1String("")),
                                                QStringLiteral("乙库")}
                                 << QStringLiteral("甲库$$乙库");
    QTest::newRow("one") << QStringList{QStringLiteral("甲库")} << QStringLiteral("甲库");
    QTest::newRow("NULL skipped") << QStringList{QStringLiteral("null"), QStringLiteral("乙库")}
                                  << QStringLiteral("乙库");
    QTest::newRow("empty list") << QStringList() << QString();
}

void TestUncImport::storehouses()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, expected);
    UncItem item;
    item.storehouses = addresses;
    QCOMPARE(run(package({item})).outcome, Outcome::Finished);
    QCOMPARE(column(QStringLiteral("STOREHOUSE_ADDRESS")), expected);
}

// Imports a package made by another zip program, with GBK text, a Chinese file name, an upper-case
// suffix, a file without any suffix and a folder beside the document.
void TestUncImport::packageWrittenByInfoZip()
{
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty())
        QSKIP("Info-ZIP zip is not installed");
    QDir().mkpath(env->path(QStringLiteral("src/docs")));
    UncItem first, second;
    // The second item gets its own number and name so that the two end up as two rows.
    second.licenseNum = QStringLiteral("京010002");
    second.corpName = QStringLiteral("第二家公司");
    writeFile(QStringLiteral("src/企业数据.XML"), UncDocumentBytes({first, second}, "GBK"));
    writeFile(QStringLiteral("src/readme"), "no dot in this name");
    writeFile(QStringLiteral("src/docs/notes.txt"), "in a folder");
    QProcess process;
    // Started inside src, so that entry names carry no "src/" in front. The document has to lie at
    // the top level of the package, as the row "xml in a folder" of unreadableDocuments_data()
    // shows.
    process.setWorkingDirectory(env->path(QStringLiteral("src")));
    // QProcess uses no shell, so the star reaches zip as it stands and is matched by zip itself.
    process.start(zip, {QStringLiteral("-q"), QStringLiteral("-r"), env->path(QStringLiteral("pkg.zip")),
                        QStringLiteral("."), QStringLiteral("-i"), QStringLiteral("*")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(run(env->path(QStringLiteral("pkg.zip"))).outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 2);
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
    // Unpacked on its own, every file of the package is there.
    QCOMPARE(ExtractUncPackage(env->path(QStringLiteral("pkg.zip"))), UncExtractionDir() + QStringLiteral("/tmp.xml"));
    const QString dir = UncExtractionDir();
    QVERIFY(QFile::exists(dir + QStringLiteral("/readme")));
    QVERIFY(QFile::exists(dir + QStringLiteral("/docs/notes.txt")));
}

// tests/data/gb2312-labelled.md tells how the package was made.
void TestUncImport::gb2312LabelledPackageWrittenByPython()
{
    QCOMPARE(run(TestEnv::sourceDir() + QStringLiteral("/tests/data/gb2312-labelled.unc")).outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 2);
    QSqlQuery &query = Dm().adoqryTmp();
    // Found by the name as the operator types it.
    QVERIFY(Share().OpenQuery(query,
                              QStringLiteral("SELECT CORPORATION, PRINCIPAL, QUALITY_PRINCIPAL, WORKING_SCOPE "
                                             "FROM S_license WHERE CORP_NAME = ?"),
                              {QStringLiteral("北京堃赟医疗器械有限公司")}));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("阿依古丽\u00B7买买提"));
    // 喆 here and 镕 in the next value are in GBK but not in GB 2312 itself, so a strict GB 2312
    // decoder could not deliver these names.
    QCOMPARE(query.value(1).toString(), QStringLiteral("王喆"));
    QCOMPARE(query.value(2).toString(), QStringLiteral("李镕"));
    QCOMPARE(query.value(3).toString(), QStringLiteral("Ⅲ类：6815注射穿刺器械\u2014\u2014一次性使用"));
    // The query belongs to Dm() and outlives this function, so its result is given up here.
    query.finish();
}

// Entries that point outside the extraction directory, by "..", an absolute path, backslashes or a
// drive letter, and an entry that is a link must be skipped one by one. They must not end the
// import: the ordinary data.xml at the end still has to be read.
void TestUncImport::hostileEntriesStayInsideTheExtractionDirectory()
{
    // A file left in the extraction directory goes when it is made anew.
    QDir().mkpath(UncExtractionDir());
    writeFile(QStringLiteral("tempdir/old.txt"), "left over");
    const QByteArray document = UncDocumentBytes({UncItem()});
    const QString path = env->path(QStringLiteral("hostile.zip"));
    WriteZipArchive(path, {{QStringLiteral("../escaped.xml"), document},
                           {QStringLiteral("sub/../../escaped2.xml"), document},
                           {QStringLiteral("/tmp/mervanta-absolute.xml"), document},
                           {QStringLiteral("..\\escaped3.xml"), document},
                           {QStringLiteral("C:/escaped4.xml"), document},
                           {QStringLiteral("a.xml"), QFile::encodeName(env->path(QStringLiteral("data.db"))), true},
                           {QStringLiteral("folder/"), {}},
                           {QStringLiteral("folder/inner.txt"), "inner"},
                           {QStringLiteral("data.xml"), document}});
    QCOMPARE(run(path).outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 1);
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));

    // Unpacked on its own, the layout shows what was kept and what was skipped.
    QDir().mkpath(UncExtractionDir());
    writeFile(QStringLiteral("tempdir/old.txt"), "left over");
    ExtractUncPackage(path);
    const QString dir = UncExtractionDir();
    QVERIFY(!QFile::exists(UncTempRoot() + QStringLiteral("/old.txt")));
    QVERIFY(QFile::exists(dir + QStringLiteral("/folder/inner.txt")));
    QVERIFY(!QFileInfo(dir + QStringLiteral("/a.xml")).exists());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/mervanta-absolute.xml")));
    // Nothing was written beside the extraction directory.
    const QStringList beside = QDir(env->dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : beside)
        QVERIFY2(!name.contains(QStringLiteral("escaped")), qPrintable(name));
    // The exists() checks above look through a link at its target and cannot see a dangling one.
    // QDir::System makes the iterator list those too, so that no link of any kind goes unnoticed.
    QDirIterator files(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        QVERIFY2(!QFileInfo(files.next()).isSymLink(), qPrintable(files.filePath()));
}

void TestUncImport::unreadableArchives_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a zip") << QByteArray("this is plain text, not an archive")
                               << QStringLiteral("不是 zip 压缩文件");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是 zip 压缩文件");
    // The end-of-central-directory record of an archive without entries.
    QTest::newRow("archive without entries")
        << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0') << QStringLiteral("没有任何文件");
}

// A file that cannot be opened as an archive ends as Failed, with the reason in the exception. An
// archive that opens but holds no usable document ends as Refused instead, see
// unreadableDocuments().
void TestUncImport::unreadableArchives()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const Run result = run(writeFile(QStringLiteral("bad.unc"), bytes));
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(env->ui.boxes().isEmpty()); // the command guard shows the text in its error box
    QCOMPARE(rowCount(), 0);
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
}

// In each row the archive itself can be opened, but no document can be read from it: none at the
// top level with the right suffix, or one that does not parse or does not fit.
void TestUncImport::unreadableDocuments_data()
{
    QTest::addColumn<QString>("entryName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("damage");
    const QByteArray good = UncDocumentBytes({UncItem()});
    QTest::newRow("xml in a folder") << QStringLiteral("sub/data.xml") << good << false;
    QTest::newRow("no xml at all") << QStringLiteral("data.txt") << good << false;
    QTest::newRow("malformed") << QStringLiteral("data.xml") << QByteArray("<DATA><CorpDetail></DATA>") << false;
    // Element names are case-sensitive in XML, so <Data/> is not the expected <DATA>.
    QTest::newRow("wrong document element") << QStringLiteral("data.xml") << QByteArray("<Data/>") << false;
    QTest::newRow("unknown encoding") << QStringLiteral("data.xml")
                                      << QByteArray("<?xml version=\"1.0\" encoding=\"X-NONE\"?><DATA/>") << false;
    QTest::newRow("damaged data") << QStringLiteral("data.xml") << good << true;
    QTest::newRow("only hostile entries") << QStringLiteral("../data.xml") << good << false;
}

void TestUncImport::unreadableDocuments()
{
    QFETCH(QString, entryName);
    QFETCH(QByteArray, content);
    QFETCH(bool, damage);
    const QString path = env->path(QStringLiteral("bad package.unc"));
    WriteZipArchive(path, {{entryName, content}});
    if (damage) {
        // Flip bytes inside the compressed data: the archive's directory stays readable.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // A local header takes 30 bytes and the name "data.xml" another 8, so without an extra
        // field the data begins at byte 38 and bytes 60 to 89 lie within it. XOR with a non-zero
        // value changes every one of them, and the length stays the same, so the offsets in the
        // archive's directory still hold.
        for (int i = 60; i < 90; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
        // Reading left the position at the end of the file; without going back the changed bytes
        // would be appended and the good data would stay.
        file.seek(0);
        file.write(bytes);
    }
    const Run result = run(path);
    QCOMPARE(result.outcome, Outcome::Refused);
    QVERIFY(result.progressClosed);
    // Only the last two lines are compared: reading was announced and then failed, and no import
    // line may follow.
    QCOMPARE(progress.lines.mid(progress.lines.size() - 2),
             (QStringList{QStringLiteral("读入数据..."), QStringLiteral("读入数据出错")}));
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    // The flags hold other bits beside the icon, so the mask picks out the icon before comparing.
    QCOMPARE(env->ui.boxes().first().flags & mb::IconMask, mb::IconWarning);
    QCOMPARE(env->ui.boxes().first().text,
             QStringLiteral("数据文件格式不正确！请重新选择导入文件。发生错误的文件为：\r") +
                 QDir::toNativeSeparators(path));
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
    QCOMPARE(rowCount(), 0);
}

// The archive lists b.xml first, yet a.xml is read: the choice goes by name and not by the order
// in the archive. The two documents differ in the licence number, which tells which one was
// stored.
void TestUncImport::onlyTheFirstOfTwoXmlFilesIsRead()
{
    UncItem a, b;
    b.licenseNum = QStringLiteral("京999");
    const QString path = env->path(QStringLiteral("two.unc"));
    WriteZipArchive(
        path, {{QStringLiteral("b.xml"), UncDocumentBytes({b})}, {QStringLiteral("a.xml"), UncDocumentBytes({a})}});
    QCOMPARE(run(path).outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(column(QStringLiteral("LICENSE_NUM")), a.licenseNum);
    ExtractUncPackage(path);
    // The document that was not chosen is still unpacked and keeps its own name.
    QVERIFY(QFile::exists(UncExtractionDir() + QStringLiteral("/b.xml")));
}

namespace {
constexpr qint64 kMB = 1024 * 1024;

// Gives 0 for a directory that does not exist, as the iterator then finds nothing. Hidden and
// system files are counted so that the sum covers whatever was unpacked.
qint64 bytesBelow(const QString &directory)
{
    qint64 total = 0;
    QDirIterator files(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += QFileInfo(files.next()).size();
    return total;
}

// Gives the disk's own answer back when a test ends.
struct DiskProbe {
    explicit DiskProbe(std::function<qint64(const QString &)> probe) { SetFreeDiskBytesProbe(std::move(probe)); }
    // Done in a destructor because QVERIFY and QCOMPARE leave the test by a return when they fail,
    // which would skip a call at its end.
    ~DiskProbe() { SetFreeDiskBytesProbe({}); }
};
} // namespace

void TestUncImport::extractionLimits_data()
{
    QTest::addColumn<qint64>("zeroBytes");   // a second entry of zeros beside the document
    QTest::addColumn<qint64>("freeAtStart"); // the disk's free space as the import starts; 0: the real disk
    QTest::addColumn<qint64>("freeLater");   // after the first look, less what was unpacked; 0: as at start
    QTest::addColumn<QString>("message");    // the refusal's first line; empty: imported
    const QString tooLarge = QStringLiteral("解压后数据过大，不能导入！");
    const QString diskShort = QStringLiteral("磁盘空间不足，不能导入！");
    // 2048 MB less the 3 MB unpacked leaves far more than 500 MB. The sums here are of type qint64
    // like the columns, which Qt Test requires; hence the qint64(0) for the zeros.
    QTest::newRow("fits") << 3 * kMB << 2048 * kMB << qint64(0) << QString();
    QTest::newRow("more than 100 times the package plus 100 MB") << 200 * kMB << qint64(0) << qint64(0) << tooLarge;
    // 502 MB less 3 MB would leave 499 MB, just under the limit, so the sizes known at the start
    // are enough to refuse.
    QTest::newRow("would leave less than 500 MB free") << 3 * kMB << 502 * kMB << qint64(0) << diskShort;
    // The first look sees 2048 MB and lets the import begin. Later looks see 501 MB less what is
    // unpacked, which falls below 500 MB once more than 1 MB has been written, so the check has to
    // be repeated during unpacking.
    QTest::newRow("disk filling while unpacking") << 3 * kMB << 2048 * kMB << 501 * kMB << diskShort;
}

void TestUncImport::extractionLimits()
{
    QFETCH(qint64, zeroBytes);
    QFETCH(qint64, freeAtStart);
    QFETCH(qint64, freeLater);
    QFETCH(QString, message);
    const QString path = env->path(QStringLiteral("package.unc"));
    WriteZipArchive(path, {{QStringLiteral("data.xml"), UncDocumentBytes({UncItem()})},
                           {QStringLiteral("zz-attachment.bin"), {}, false, zeroBytes}});
    const qint64 packageSize = QFileInfo(path).size();
    // Keeps the row with 200 MB of zeros meaningful: for a package below 1 MB the limit of 100
    // times its size plus 100 MB stays below 200 MB. Zeros compress well enough for that.
    QVERIFY(packageSize < 1024 * 1024);
    int looks = 0;
    std::function<qint64(const QString &)> probe;
    if (freeAtStart > 0)
        probe = [&](const QString &directory) {
            // The count goes up on every call, as it stands first in the condition. The first look
            // gets freeAtStart, later ones freeLater where it is set, and the bytes already
            // unpacked are taken off so that the pretended disk fills up like a real one.
            const qint64 free = ++looks == 1 || freeLater == 0 ? freeAtStart : freeLater;
            return free - bytesBelow(directory);
        };
    // Declared after the variables that the probe holds by reference, so it is destroyed before
    // them and the probe is gone by then. With freeAtStart 0 the probe is empty and the real disk
    // is asked.
    const DiskProbe disk(probe);

    const Run result = run(path);
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
    // The package itself must come through untouched, whatever became of the unpacked files.
    QCOMPARE(QFileInfo(path).size(), packageSize);
    if (message.isEmpty()) {
        QCOMPARE(result.outcome, Outcome::Finished);
        QCOMPARE(rowCount(), 1);
        return;
    }
    QCOMPARE(result.outcome, Outcome::Refused);
    QVERIFY(result.progressClosed);
    QCOMPARE(rowCount(), 0);
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    const QString text = env->ui.boxes().first().text;
    QVERIFY2(text.startsWith(message + QStringLiteral("\r\n")) && text.contains(QDir::toNativeSeparators(path)),
             qPrintable(text));
}

void TestUncImport::packageInsideTheExtractionDirectoryIsRefused_data()
{
    QTest::addColumn<QString>("place"); // of the package, below the program directory
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("in tempdir") << QStringLiteral("tempdir/package.unc") << false;
    QTest::newRow("in a folder of tempdir") << QStringLiteral("tempdir/收到/package.unc") << false;
    // The chosen path lies outside tempdir and only its target lies within, so comparing the path
    // as typed is not enough: the link has to be resolved.
    QTest::newRow("a link elsewhere to a file in tempdir") << QStringLiteral("tempdir/package.unc") << true;
}

// Unpacking begins by clearing the temporary directory, which would delete a package lying there
// before it was read. The refusal therefore has to come before the clearing.
void TestUncImport::packageInsideTheExtractionDirectoryIsRefused()
{
    QFETCH(QString, place);
    QFETCH(bool, throughLink);
    const QString path = env->path(place);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    WriteZipArchive(path, {{QStringLiteral("data.xml"), UncDocumentBytes({UncItem()})}});
    // A bystander file: if it is still there after the run, nothing was cleared before the
    // refusal.
    writeFile(QStringLiteral("tempdir/other.txt"), "kept");
    QString chosen = path;
    if (throughLink) {
        chosen = env->path(QStringLiteral("link.unc"));
        QVERIFY(QFile::link(path, chosen));
    }

    const Run result = run(chosen);
    QCOMPARE(result.outcome, Outcome::Refused);
    QVERIFY(result.progressClosed);
    QCOMPARE(env->ui.boxes().size(), 1);
    QVERIFY2(env->ui.boxes().first().text.startsWith(QStringLiteral("不能导入程序临时目录 tempdir 中的文件！")),
             qPrintable(env->ui.boxes().first().text));
    // Nothing was cleared.
    QVERIFY(QFile::exists(path));
    QVERIFY(QFile::exists(UncTempRoot() + QStringLiteral("/other.txt")));
    QCOMPARE(rowCount(), 0);
}

namespace {
// Every file and folder below the directory with the content of each file, links not followed.
QStringList treeOf(const QString &directory)
{
    QStringList tree;
    QDirIterator entries(directory, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile file(path);
        const QByteArray content = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "/";
        tree << QDir(directory).relativeFilePath(path) + QLatin1Char('=') + QString::fromUtf8(content);
    }
    tree.sort();
    return tree;
}
} // namespace

// The link is either the temporary directory itself or something in it, and its target is a
// folder, a file or nothing at all.
void TestUncImport::linksAreRemovedNotFollowed_data()
{
    QTest::addColumn<QString>("link");   // below the program directory
    QTest::addColumn<QString>("target"); // below a folder outside it
    QTest::addColumn<bool>("packageInTarget");
    QTest::newRow("tempdir a link to a folder") << QStringLiteral("tempdir") << QStringLiteral("folder") << false;
    QTest::newRow("tempdir a link to the package's folder")
        << QStringLiteral("tempdir") << QStringLiteral("folder") << true;
    QTest::newRow("tempdir a dangling link") << QStringLiteral("tempdir") << QStringLiteral("missing") << false;
    QTest::newRow("a folder link in tempdir") << QStringLiteral("tempdir/收到") << QStringLiteral("folder") << false;
    QTest::newRow("a file link in a folder of tempdir")
        << QStringLiteral("tempdir/sub/a.txt") << QStringLiteral("folder/a.txt") << false;
}

// Clearing the temporary directory must remove a link as such and never go through it. The folder
// it points to is listed before and after the import, and both lists must be the same.
void TestUncImport::linksAreRemovedNotFollowed()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, packageInTarget);
    // A directory of its own, so that the targets lie outside the program directory.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString folder = outside.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub/deeper")));
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral(".hidden"), QStringLiteral("sub/b.txt"),
                                QStringLiteral("sub/deeper/c.xml")}) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(name.toUtf8()) > 0);
    }
    // With the package in the target, tempdir is a link to the package's own folder. Unlike a
    // package that really lies in tempdir, it must be imported: removing the link leaves the
    // package where it is.
    const QString path = packageInTarget ? folder + QStringLiteral("/package.unc") : package({UncItem()});
    if (packageInTarget)
        WriteZipArchive(path, {{QStringLiteral("data.xml"), UncDocumentBytes({UncItem()})}});
    // Taken after the package was written, so that the package is part of the comparison.
    const QStringList before = treeOf(folder);
    const QString linkPath = env->path(link);
    // Makes tempdir, or a folder in it, for the rows whose link lies deeper. For the link named
    // tempdir only the program directory is needed, so the name stays free for the link.
    QVERIFY(QDir().mkpath(QFileInfo(linkPath).absolutePath()));
    QVERIFY(QFile::link(outside.filePath(target), linkPath));

    const Run result = run(path);
    QCOMPARE(result.outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 1);
    QCOMPARE(treeOf(folder), before);
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
    // exists() follows links and is also false for a dangling one, so the link itself has to be
    // asked about separately.
    QVERIFY(!QFileInfo(UncExtractionDir()).isSymLink());
}

// The limit is 255 bytes for each part of a path, not 255 characters. The Chinese character used
// takes 3 bytes in UTF-8, so the first name comes to 300 * 3 + 4 = 904 bytes. 255 and 256 bytes
// test the edge from both sides, and the limit holds for a folder's name as well.
void TestUncImport::entryNameTooLongIsSkipped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    QTest::newRow("300 Chinese characters") << QString(300, QChar(0x4F01)) + QStringLiteral(".txt") << false;
    QTest::newRow("300 letters") << QString(300, QLatin1Char('a')) << false;
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('b')) << false;
    QTest::newRow("a folder of 300 letters") << QString(300, QLatin1Char('c')) + QStringLiteral("/a.txt") << false;
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('d')) << true;
}

// An entry whose name the file system cannot take is left out, and the document beside it is
// imported all the same.
void TestUncImport::entryNameTooLongIsSkipped()
{
    QFETCH(QString, name);
    QFETCH(bool, kept);
    const QString path = env->path(QStringLiteral("package.unc"));
    WriteZipArchive(path, {{name, "an attachment"}, {QStringLiteral("data.xml"), UncDocumentBytes({UncItem()})}});
    const Run result = run(path);
    QCOMPARE(result.outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 1);
    QVERIFY(env->ui.boxes().first().text.contains(QStringLiteral("成功导入：1 条")));
    ExtractUncPackage(path);
    QCOMPARE(QFile::exists(UncExtractionDir() + QLatin1Char('/') + name), kept);
}

// When a write is refused for lack of space, the run has to stop there, keep the rows stored so
// far and name their number in one box, not report a failure for each item left.
void TestUncImport::fullDiskEndsTheImportWithOneMessage()
{
    // Enough items to be sure of hitting the limit: at 4096 bytes a page, 30 more pages are
    // 122,880 bytes, or about 13 for each of 9000 rows.
    QList<UncItem> items;
    for (int i = 0; i < 9000; ++i) {
        UncItem item;
        item.licenseNum = QStringLiteral("京满%1").arg(i);
        item.corpName = QStringLiteral("磁盘满测试企业%1").arg(i);
        items << item;
    }
    const QString path = package(items);
    // The database may grow by a few pages only: SQLite then refuses writes as on a full
    // disk (SQLITE_FULL).
    QSqlQuery pragma(Dm().adoConn());
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA page_count")) && pragma.next());
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pragma.value(0).toInt() + 30)));
    pragma.finish();

    const Run result = run(path);
    QCOMPARE(result.outcome, Outcome::Refused);
    // Read from the table and not from the message, so that the number the box names can be
    // checked against what is really there.
    const int stored = rowCount();
    QVERIFY2(stored > 0 && stored < 9000, qPrintable(QString::number(stored)));
    QCOMPARE(env->ui.boxes().size(), 1);
    QVERIFY2(env->ui.boxes().first().text.startsWith(
                 QStringLiteral("磁盘空间不足，导入已中止！\r\n此前导入的 %1 条记录已保存，").arg(stored)),
             qPrintable(env->ui.boxes().first().text));
    // A single failure line shows that the import did not go on to try the remaining items.
    QCOMPARE(progress.lines.filter(QStringLiteral("导入记录失败！")).size(), 1);
    QVERIFY(!progress.lines.contains(QStringLiteral("导入完成！其中：")));
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
}

// An abort is a normal end with its own heading in the summary; the items merged before it stay in
// the table.
void TestUncImport::abortKeepsWhatWasMerged()
{
    QList<UncItem> items;
    for (int i = 0; i < 5; ++i) {
        UncItem item;
        item.licenseNum = QStringLiteral("京%1").arg(i);
        items << item;
    }
    // One event pass before the extraction, then one per item: abort before the third item.
    progress.abortAfterPasses = 4;
    QCOMPARE(run(package(items)).outcome, Outcome::Finished);
    QCOMPARE(rowCount(), 2);
    const int summary = progress.lines.indexOf(QStringLiteral("用户中止"));
    QVERIFY(summary > 0);
    QCOMPARE(progress.lines.at(summary + 3), QStringLiteral("    待导入记录：5 条"));
    QCOMPARE(progress.lines.at(summary + 4), QStringLiteral("    成功导入：2 条"));
    // The counter already names the third item while only two are stored, because it moves on
    // before the event pass that brings the abort.
    QCOMPARE(progress.counters.last(), QStringLiteral("（共 5 条，当前第 3 条）"));
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
}

// A document without items is valid. It ends with a summary of zeros and not with the warning for
// unusable documents.
void TestUncImport::zeroItems()
{
    QCOMPARE(run(package({})).outcome, Outcome::Finished);
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：0 条\r\n成功导入：0 条\r\n覆盖记录：0 条\r\n"
                            "忽略记录：0 条\r\n导入失败：0 条"));
}

// An element that should hold text but holds another element ends the run with an error naming it.
// The item before it is already stored and stays, and no summary box is shown.
void TestUncImport::nonTextElementEndsTheRunWithoutSummary()
{
    UncItem good, bad;
    bad.licenseNum = QStringLiteral("京002");
    bad.rawCorpAdd = QStringLiteral("<inst_begin_date><b>x</b></inst_begin_date>");
    bad.instBeginDate = QString(); // the raw element stands in for it
    const Run result = run(package({good, bad}));
    QCOMPARE(result.outcome, Outcome::Failed);
    QVERIFY(result.error.contains(QStringLiteral("inst_begin_date")));
    QCOMPARE(rowCount(), 1);
    QVERIFY(env->ui.boxes().isEmpty());
    QVERIFY(!QFileInfo::exists(UncExtractionDir()));
}

// Goes through the whole command: file dialog, import, reload of the list and the state of the
// action afterwards. trigger() returns only when the command has ended, so the answer for the file
// dialog has to be given beforehand.
void TestUncImport::commandOnTheMainWindow()
{
    TfrmMain main;
    main.show();
    QAction *action = main.action(QStringLiteral("actImportUnc"));
    QVERIFY(action);
    QCOMPARE(main.listRowCount(), 0);

    env->ui.answerFile(package({UncItem()}));
    action->trigger();
    QCOMPARE(env->ui.fileDialogFilters, QStringList{QStringLiteral("unc 文件(*.unc *.zip)")});
    QCOMPARE(env->ui.boxes().size(), 1);
    QVERIFY(env->ui.boxes().first().text.contains(QStringLiteral("成功导入：1 条")));
    // The list was empty before the command, so the new row shows that the window reloaded it.
    QCOMPARE(main.listRowCount(), 1);
    QVERIFY(action->isEnabled());
    // The progress window must be destroyed and not just hidden, as findChild() would still find a
    // hidden one.
    QVERIFY(!main.findChild<QWidget *>(QStringLiteral("frmImportProgress")));

    // A bad package: the warning, the progress window gone, the command usable again.
    env->ui.clear();
    env->ui.answerFile(writeFile(QStringLiteral("bad.unc"), "not a zip"));
    action->trigger();
    QCOMPARE(env->ui.boxes().size(), 1);
    // The caption differs from the one for a refused document: a file that is no archive ends in
    // an exception, and its text is shown as an error.
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("错误"));
    QVERIFY(action->isEnabled());
    QVERIFY(!main.findChild<QWidget *>(QStringLiteral("frmImportProgress")));

    // Cancelled dialog: nothing at all.
    env->ui.clear();
    action->trigger();
    QVERIFY(env->ui.boxes().isEmpty());
}

// A package of a million empty items, every one skipped, through the command: what the run
// holds does not grow with them, and the progress window's memo keeps its last lines.
void TestUncImport::millionEmptyItemsKeepNothingPerItem()
{
    constexpr int items = 1000000;
    const QString path = env->path(QStringLiteral("empty.unc"));
    // Each item takes 14 bytes with its line break, so the document comes to about 14 MB and
    // compresses very well.
    WriteZipArchive(
        path, {{QStringLiteral("data.xml"), UncDocumentFromBody(QStringLiteral("<CorpDetail/>\n").repeated(items))}});
    TfrmMain main;
    main.show();
    QAction *action = main.action(QStringLiteral("actImportUnc"));
    QVERIFY(action);
    QStringList memo;
    // The memo has to be copied while the summary box is up, because the progress window no longer
    // exists once trigger() returns. If the window were not found, memo would stay empty and the
    // size check below would fail.
    env->ui.onBox([&](const ScriptedUi::Box &) {
        // The summary box is shown over the progress window; its event loop would put the
        // last lines in the memo.
        auto *window = main.findChild<TfrmImportProgress *>(QStringLiteral("frmImportProgress"));
        if (!window)
            return;
        // Lines can still be waiting to be shown; without this the copy would lack the last ones.
        window->flushPending();
        for (QTextBlock block = window->Memo1->document()->begin(); block.isValid(); block = block.next())
            memo << block.text();
    });
    env->ui.answerFile(path);

    // Restarted only after the package has been built and the window shown, so that their memory
    // does not count towards the run.
    const qint64 before = RestartPeakMemory();
    action->trigger();
    // Taken straight after the command, before the checks below can add to the peak.
    const qint64 grown = PeakMemoryBytes() - before;

    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().text,
             QStringLiteral("导入完成！其中：\r\n\r\n待导入记录：1000000 条\r\n成功导入：0 条\r\n覆盖记录：0 条\r\n"
                            "忽略记录：1000000 条\r\n导入失败：0 条"));
    QCOMPARE(memo.size(), MemoLineLimit);
    // The opening lines of the run have been pushed out of the memo by then, so its first line is
    // already one of the skipped items.
    QCOMPARE(memo.first(), QStringLiteral("许可证号或企业名称为空，忽略此记录"));
    QCOMPARE(memo.mid(memo.size() - 3),
             (QStringList{QStringLiteral("    成功导入：0 条"), QStringLiteral("    覆盖记录：0 条"),
                          QStringLiteral("    忽略记录：1000000 条")}));
    QCOMPARE(rowCount(), 0);
    // Comes after the other checks, so that those still count where the peak cannot be measured.
    if (before < 0)
        QSKIP("the peak memory of this process cannot be measured here");
    // 100 MB over a million items is about 105 bytes each, so keeping even a small record for
    // every item, on top of what the document itself needs, would soon go over.
    QVERIFY2(grown < 100 * kMB, qPrintable(QStringLiteral("peak memory grew by %1 MB").arg(grown / kMB)));
}

// The class is declared in this source file, so the code moc generates for it has to be included
// here, below the main function that QTEST_MAIN supplies.
QTEST_MAIN(TestUncImport)
#include "tst_uncimport.moc"
