/*
 * Puts small Unc documents through two readers and holds both to the same answers. LoadImportData
 * gives a reader whose current item is seen through element views, while UncImportReader makes its
 * own pass, keeps texts in a spool and hands out UncImportItem values. A test writes bytes into a
 * temporary folder, opens them and walks the items with next() before current(). Bad documents and
 * elements that are not plain text are expected to raise UncDocumentError. The folder and the
 * first reader are members: init() makes the folder, and cleanup() drops the reader and then the
 * folder.
 */
#include "UncFixture.h"
#include "exchange/UncDocument.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The views over a Unc document: lookup rules, encodings, streaming and bad documents.
class TestUncDocument : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around every data row too, so no row sees files left by
    // another.
    void init();
    void cleanup();

    void itemsInDocumentOrder();
    void lookupRules();
    void textOfNonTextElementRaises_data();
    void textOfNonTextElementRaises();
    void collections();
    void encodings_data();
    void encodings();
    void gb2312LabelsReadAsGbk_data();
    void gb2312LabelsReadAsGbk();
    void gbkDocumentWrittenByAnotherProgram();
    void badDocuments_data();
    void badDocuments();
    void externalEntitiesAreNeverLoaded();
    void entityExpansionStaysBounded();
    void importPassReadsAsTheElementViews_data();
    void importPassReadsAsTheElementViews();
    void skippedItemsKeepOnlyTheirPlace();

private:
    // Returns the full path of the written file. Tests that list the folder afterwards rely on the
    // default name.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("doc.xml"));
    TXMLForImportCorpDetailType only(const QByteArray &bytes);

    // Removes the folder with everything in it when reset.
    std::unique_ptr<QTemporaryDir> dir;
    // Held here and not in the helper, because the views that only() returns are read after it has
    // returned. Declared after dir, so it is also destroyed before it.
    std::unique_ptr<UncDocumentReader> reader;
};

void TestUncDocument::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test leave out the test function, so no test runs without
    // its folder.
    QVERIFY(dir->isValid());
}

void TestUncDocument::cleanup()
{
    // The document lies inside the folder, so the reader goes before the folder is deleted.
    reader.reset();
    dir.reset();
}

QString TestUncDocument::write(const QByteArray &bytes, const QString &name)
{
    const QString path = dir->filePath(name);
    QFile file(path);
    // A short write and the -1 of a failed one both differ from the size. QVERIFY cannot stand
    // here, since it returns without a value, so the helper ends the run instead. The file is
    // closed and flushed when the function is left, before the caller opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The one CorpDetail of a document; the reader stays open for the test.
TXMLForImportCorpDetailType TestUncDocument::only(const QByteArray &bytes)
{
    reader = LoadImportData(write(bytes));
    // The count is known before the first step, and a reader starts ahead of its first item, so
    // next() has to come before current().
    if (reader->count() != 1 || !reader->next())
        qFatal("expected one CorpDetail");
    return reader->current();
}

void TestUncDocument::itemsInDocumentOrder()
{
    UncItem a, b, c;
    a.corpName = QStringLiteral("甲");
    b.corpName = QStringLiteral("乙");
    c.corpName = QStringLiteral("丙");
    // Other children of DATA and deeper CorpDetail elements are no items.
    const QString body = UncCorpDetailXml(a) + QStringLiteral("<Other><CorpDetail/></Other><!-- x -->") +
                         UncCorpDetailXml(b) + UncCorpDetailXml(c);
    // The body holds four CorpDetail elements, but the one inside Other is not a direct child of
    // DATA, so three are counted.
    reader = LoadImportData(write(UncDocumentFromBody(body)));
    QCOMPARE(reader->count(), 3);
    QStringList names;
    while (reader->next())
        names << reader->current().C_c_corp_info().corp_name();
    QCOMPARE(names, (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));
    // The loop has already met the end once; asking again must still give false.
    QVERIFY(!reader->next());
}

void TestUncDocument::lookupRules()
{
    // One item gathers the rules: names match by case, so Corp_name is passed over; the first of
    // two equal names wins; CDATA and references arrive decoded. The character U+20000 needs two
    // QChars, so it also checks that pairs stay whole.
    const TXMLForImportCorpDetailType item = only(UncDocumentFromBody(QStringLiteral(
        "<CorpDetail>"
        "<C_c_corp_info><Corp_name>wrong case</Corp_name><corp_name>first</corp_name><corp_name>second</corp_name>"
        "<reg_address/><working_scope><![CDATA[a<b&c]]></working_scope>"
        "<corporation_name>O&apos;Neil &amp; &lt;Co&gt; &#x20000;</corporation_name></C_c_corp_info>"
        "<C_c_belong_info_list>some text</C_c_belong_info_list>"
        "</CorpDetail>")));
    const TXMLForImportC_c_corp_infoType corp = item.C_c_corp_info();
    QCOMPARE(corp.corp_name(), QStringLiteral("first"));
    // QCOMPARE takes a null and an empty QString as equal, so this covers the empty element here
    // and the missing one below without telling them apart.
    QCOMPARE(corp.reg_address(), QString());
    QCOMPARE(corp.working_scope(), QStringLiteral("a<b&c"));
    QCOMPARE(corp.corporation_name(), QStringLiteral("O'Neil & <Co> 𠀀"));
    QCOMPARE(corp.postalcode(), QString()); // missing
    QCOMPARE(item.C_c_belong_info_list(), QStringLiteral("some text"));
    // A missing element-valued child reads as an element whose texts are all empty.
    QVERIFY(!item.S_c_corp_add().exists());
    QCOMPARE(item.S_c_corp_add().inst_license_num(), QString());
    // Two missing levels in a row: each step gives another absent element, so callers can chain
    // without checking exists() in between.
    QCOMPARE(item.C_c_change_info_list().C_c_change_info().trins_id(), QString());
    QCOMPARE(item.C_c_storehouse_info_list().count(), 0);
    // An index beyond the count gives an absent element too, not an error.
    QVERIFY(!item.C_c_storehouse_info_list().item(0).exists());
}

// In each row corp_name holds more than one plain run of text, so there is no single value to
// return.
void TestUncDocument::textOfNonTextElementRaises_data()
{
    QTest::addColumn<QString>("corpName");
    QTest::newRow("child element") << QStringLiteral("<corp_name><b>x</b></corp_name>");
    QTest::newRow("text and comment") << QStringLiteral("<corp_name>x<!-- c -->y</corp_name>");
    QTest::newRow("text and cdata") << QStringLiteral("<corp_name>x<![CDATA[y]]></corp_name>");
}

void TestUncDocument::textOfNonTextElementRaises()
{
    QFETCH(QString, corpName);
    const TXMLForImportCorpDetailType item =
        only(UncDocumentFromBody(QStringLiteral("<CorpDetail><C_c_corp_info>") + corpName +
                                 QStringLiteral("<reg_address>ok</reg_address></C_c_corp_info></CorpDetail>")));
    // The document itself loaded; the error comes when this one text is read. The sibling checked
    // next must stay readable, so one bad field does not spoil its item.
    QVERIFY_THROWS_EXCEPTION(UncDocumentError, item.C_c_corp_info().corp_name());
    QCOMPARE(item.C_c_corp_info().reg_address(), QStringLiteral("ok"));
    // The element-valued children themselves cannot be read as text either.
    QVERIFY_THROWS_EXCEPTION(UncDocumentError, item.C_c_corp_info().text());
}

void TestUncDocument::collections()
{
    const TXMLForImportCorpDetailType item = only(UncDocumentFromBody(QStringLiteral(
        "<CorpDetail><C_c_storehouse_info_list>"
        "<C_c_storehouse_info><address>A</address></C_c_storehouse_info>"
        "<note>not an item</note>"
        "<C_c_storehouse_info><address>B</address></C_c_storehouse_info>"
        "</C_c_storehouse_info_list>"
        "<C_c_worker_info_list><C_c_worker_info><worker_name>甲</worker_name><flag>1</flag></C_c_worker_info>"
        "</C_c_worker_info_list></CorpDetail>")));
    const TXMLForImportC_c_storehouse_info_listType storehouses = item.C_c_storehouse_info_list();
    // The note between the storehouses is neither counted nor given an index, so item(1) is the
    // second storehouse, B.
    QCOMPARE(storehouses.count(), 2);
    QCOMPARE(storehouses.item(0).address(), QStringLiteral("A"));
    QCOMPARE(storehouses.item(1).address(), QStringLiteral("B"));
    QCOMPARE(item.C_c_worker_info_list().count(), 1);
    QCOMPARE(item.C_c_worker_info_list().item(0).worker_name(), QStringLiteral("甲"));
}

// The name is put into the markup as it stands, so it may hold character references; expected is
// the text after parsing. The two differ in the last row alone, where &#x1F600; has to come back
// as one character.
void TestUncDocument::encodings_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const QString common = QStringLiteral("北京康健医疗器械有限公司");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QStringLiteral("𠀀堃€") + common
                           << QStringLiteral("𠀀堃€") + common;
    QTest::newRow("GB2312") << QByteArray("GB2312") << common << common;
    QTest::newRow("GBK") << QByteArray("GBK") << QStringLiteral("堃") + common << QStringLiteral("堃") + common;
    // GB18030 holds every character, outside the Basic Multilingual Plane too.
    QTest::newRow("GB18030") << QByteArray("GB18030") << QStringLiteral("𠀀堃") + common
                             << QStringLiteral("𠀀堃") + common;
    // Characters GBK cannot hold arrive as character references and survive.
    QTest::newRow("GBK with references") << QByteArray("GBK") << QStringLiteral("&#x20000;&#x1F600;") + common
                                         << QStringLiteral("𠀀😀") + common;
}

void TestUncDocument::encodings()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QByteArray bytes = UncDocumentFromBody(QStringLiteral("<CorpDetail><C_c_corp_info><corp_name>") + name +
                                                     QStringLiteral("</corp_name></C_c_corp_info></CorpDetail>"),
                                                 encoding.constData());
    QCOMPARE(only(bytes).C_c_corp_info().corp_name(), expected);
}

// Aliases in mixed case, since programs spell the label differently; all must lead to the same
// decoding.
void TestUncDocument::gb2312LabelsReadAsGbk_data()
{
    QTest::addColumn<QByteArray>("label");
    for (const char *label :
         {"GB2312", "gb2312", "Gb2312", "GB_2312-80", "gb_2312-80", "CSGB2312", "csGB2312", "X-GBK", "x-gbk", "GBK"})
        QTest::newRow(label) << QByteArray(label);
}

void TestUncDocument::gb2312LabelsReadAsGbk()
{
    // The bytes are spelled out by hand so that no codec on the writing side can hide a mistake on
    // the reading side. In 86 B4 the first byte, and in E9 46 the second, lie below A1, where
    // GB2312 has no characters.
    QFETCH(QByteArray, label);
    // 喆 堃 镕 赟 exist in GBK only; A1A4 and A1AA are "·" and "—" in GBK, other
    // characters in strict GB2312.
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"" + label +
                             "\"?><DATA><CorpDetail><C_c_corp_info>"
                             "<corp_name>\x86\xb4\x88\xd2\xe9\x46\xda\x53</corp_name>"
                             "<corporation_name>\xb0\xa2\xa1\xa4\xc2\xf2</corporation_name>"
                             "<working_scope>\xa2\xf3\xa1\xaa\xa1\xaa</working_scope>"
                             "</C_c_corp_info></CorpDetail></DATA>";
    const TXMLForImportC_c_corp_infoType corp = only(bytes).C_c_corp_info();
    QCOMPARE(corp.corp_name(), QStringLiteral("喆堃镕赟"));
    // The dot and the dashes are given as code points because strict GB2312 tables yield U+30FB
    // and U+2015, which look nearly the same on screen.
    QCOMPARE(corp.corporation_name(), QString(QStringLiteral("阿") + QChar(0x00B7) + QStringLiteral("买")));
    QCOMPARE(corp.working_scope(), QString(QStringLiteral("Ⅲ") + QChar(0x2014) + QChar(0x2014)));
}

void TestUncDocument::gbkDocumentWrittenByAnotherProgram()
{
    // An empty path means the interpreter was not found; the test is then skipped, not failed.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    const QString path = dir->filePath(QStringLiteral("etree.xml"));
    // ElementTree writes the declaration and encodes the text itself; characters outside
    // GBK become character references.
    const QString script =
        QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                       "root = ET.Element('DATA')\n"
                       "for name in ['康健医疗器械', 'O\\'Brien & <Co> \\U00020000']:\n"
                       "    item = ET.SubElement(root, 'CorpDetail')\n"
                       "    ET.SubElement(ET.SubElement(item, 'C_c_corp_info'), 'corp_name').text = name\n"
                       "ET.ElementTree(root).write(sys.argv[1], encoding='GBK', xml_declaration=True)\n");
    QProcess process;
    // Arguments go as a list without a shell, so the quotes and line breaks of the script arrive
    // unchanged. The path becomes sys.argv[1].
    process.start(python, {QStringLiteral("-c"), script, path});
    // False after 30 seconds or when the process could not start; the exit code is worth reading
    // only after this.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Confirms the input before the reader is judged: the declaration uses single quotes and names
    // GBK. On failure the first 60 bytes are shown.
    QVERIFY2(bytes.startsWith("<?xml version='1.0' encoding='GBK'?>"), bytes.left(60).constData());
    QVERIFY(bytes.contains("\xbf\xb5\xbd\xa1")); // 康健 in GBK

    reader = LoadImportData(path);
    QCOMPARE(reader->count(), 2);
    QVERIFY(reader->next());
    QCOMPARE(reader->current().C_c_corp_info().corp_name(), QStringLiteral("康健医疗器械"));
    QVERIFY(reader->next());
    // U+20000 has no place in GBK, so it stood in the file as &#131072; and must come back as the
    // character.
    QCOMPARE(reader->current().C_c_corp_info().corp_name(), QStringLiteral("O'Brien & <Co> 𠀀"));
}

// Each row must be refused on opening, before an item is handed out. The NUL row gives its length
// because a QByteArray made from a plain literal would end at the NUL: 47 bytes of document, the
// NUL and 5 bytes of <oops make 53.
void TestUncDocument::badDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("malformed") << QByteArray("<?xml version=\"1.0\"?><DATA><CorpDetail></DATA>");
    // Both items are complete and the fault comes after them, so the whole file has to be read
    // before the first item is given.
    QTest::newRow("malformed after the items")
        << QByteArray("<?xml version=\"1.0\"?><DATA><CorpDetail/><CorpDetail/></DATA><oops");
    // The name of the document element is matched by case as well: data is not DATA.
    QTest::newRow("wrong document element") << QByteArray("<?xml version=\"1.0\"?><data><CorpDetail/></data>");
    QTest::newRow("unknown encoding") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"X-NO-SUCH-CODE\"?><DATA><CorpDetail/></DATA>");
    // Without a declaration XML is read as UTF-8, where BF cannot start a character.
    QTest::newRow("GBK bytes without a declaration")
        << QByteArray("<DATA><CorpDetail><C_c_corp_info><corp_name>\xbf\xb5\xbd\xa1</corp_name>"
                      "</C_c_corp_info></CorpDetail></DATA>");
    // The parser would take these for the end of the document.
    QTest::newRow("NUL after the document element")
        << QByteArray("<?xml version=\"1.0\"?><DATA><CorpDetail/></DATA>\0<oops", 53);
    // In GBK a lead byte of 81 needs a second byte from 40 up, so 81 20 is no character.
    QTest::newRow("bytes not in GBK after the document element")
        << QByteArray("<?xml version=\"1.0\" encoding=\"GBK\"?><DATA><CorpDetail/></DATA>\n\x81\x20\x81\x20<oops");
    // UTF-7 text consists of bytes below 80, and D0 is not one.
    QTest::newRow("bytes not in UTF-7 after the document element")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-7\"?><DATA><CorpDetail/></DATA>\xd0\xd0<oops");
    QTest::newRow("no document element") << QByteArray("<?xml version=\"1.0\"?>");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not XML") << QByteArray("PK\x03\x04 this is a zip");
    // XML has no control characters but tab, CR and LF: none reaches the register.
    QTest::newRow("control character") << QByteArray(
        "<?xml version=\"1.0\"?><DATA><CorpDetail><C_c_corp_info>"
        "<corp_name>a\x01b</corp_name></C_c_corp_info></CorpDetail></DATA>");
    // The reference is well formed in spelling, but the character it names is forbidden, so
    // checking raw bytes alone would miss it.
    QTest::newRow("control character reference")
        << QByteArray("<?xml version=\"1.0\"?><DATA><CorpDetail><C_c_corp_info>"
                      "<corp_name>a&#1;b</corp_name></C_c_corp_info></CorpDetail></DATA>");
    QTest::newRow("U+FFFF reference") << QByteArray(
        "<?xml version=\"1.0\"?><DATA><CorpDetail><C_c_corp_info>"
        "<corp_name>a&#xFFFF;b</corp_name></C_c_corp_info></CorpDetail></DATA>");
}

void TestUncDocument::badDocuments()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(bytes);
    // A plain try block is used here because the error's text is checked too, which the macro
    // below does not offer.
    try {
        reader = LoadImportData(path);
        QFAIL("the document was accepted");
    } catch (const UncDocumentError &error) {
        QVERIFY(!error.text().isEmpty());
    }
    QVERIFY_THROWS_EXCEPTION(UncDocumentError, LoadImportData(dir->filePath(QStringLiteral("missing.xml"))));
    // The import's pass refuses it the same way and leaves no spool behind.
    QVERIFY_THROWS_EXCEPTION(UncDocumentError, UncImportReader{path});
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.xml")});
}

void TestUncDocument::externalEntitiesAreNeverLoaded()
{
    // The file really exists and can be read, so a parser that followed the entity would find its
    // content.
    const QString secret = write("TOP-SECRET", QStringLiteral("secret.txt"));
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n"
                             "<!DOCTYPE DATA [<!ENTITY leak SYSTEM \"file://" +
                             QFile::encodeName(secret) +
                             "\">]>\n"
                             "<DATA><CorpDetail><C_c_corp_info><corp_name>&leak;</corp_name>"
                             "<reg_address>plain</reg_address></C_c_corp_info></CorpDetail></DATA>";
    // Stays empty when the document or the reference is refused, so the final check holds
    // whichever way the reader takes.
    QString name;
    try {
        const TXMLForImportCorpDetailType item = only(bytes);
        // The text beside the reference must come through if the document is accepted at all.
        QCOMPARE(item.C_c_corp_info().reg_address(), QStringLiteral("plain"));
        name = item.C_c_corp_info().corp_name();
    } catch (const UncDocumentError &) {
        // Refusing the reference is as good as leaving it unexpanded.
    }
    QVERIFY(!name.contains(QStringLiteral("TOP-SECRET")));
}

void TestUncDocument::entityExpansionStaysBounded()
{
    // Ten levels of ten references each would expand to 10^10 copies.
    QByteArray dtd = "<!ENTITY e0 \"laugh\">";
    // Entity n is made of ten references to entity n-1, so e1 stands for ten words and e2 for a
    // hundred.
    for (int level = 1; level <= 10; ++level) {
        dtd += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            dtd += "&e" + QByteArray::number(level - 1) + ";";
        dtd += "\">";
    }
    const QByteArray bytes = "<?xml version=\"1.0\"?><!DOCTYPE DATA [" + dtd +
                             "]><DATA><CorpDetail><C_c_corp_info><corp_name>&e10;</corp_name>"
                             "</C_c_corp_info></CorpDetail></DATA>";
    QString name;
    try {
        name = only(bytes).C_c_corp_info().corp_name();
    } catch (const UncDocumentError &) {
    }
    // Full expansion would give 5 x 10^10 characters. A refusal leaves the name empty and passes
    // as well.
    QVERIFY(name.size() < 1000000);
}

namespace {
// Writes a text so that two items can be compared as strings and a failure can be read. An empty
// value shows as a pair of quotes, while one that cannot be read shows as an element name with
// "raises", so the two never look alike.
QString described(const UncImportItem::Text &text)
{
    return text.notTextElement.isEmpty() ? QLatin1Char('"') + text.value + QLatin1Char('"')
                                         : QStringLiteral("<%1> raises").arg(text.notTextElement);
}

QString described(const UncImportItem &item)
{
    QStringList texts;
    // The cast relies on the fields being numbered from 0 to FieldCount - 1 without gaps.
    for (int i = 0; i < UncImportItem::FieldCount; ++i)
        texts << described(item.field(UncImportItem::Field(i)));
    for (const UncImportItem::Text &address : item.addresses())
        texts << QStringLiteral("address ") + described(address);
    return texts.join(QStringLiteral(", "));
}

// Wraps a body with its own entity declarations. No encoding is declared, so the bytes count as
// UTF-8.
QByteArray withDtd(const QByteArray &entities, const QByteArray &body)
{
    return "<?xml version=\"1.0\"?><!DOCTYPE DATA [" + entities + "]><DATA>" + body + "</DATA>";
}
} // namespace

// Rows aim at places where a pass over the stream could drift from lookups in a tree: repeated
// names, depth, prefixes, mixed content and entities.
void TestUncDocument::importPassReadsAsTheElementViews_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("items");
    // The first item's corp_name, or "!" when reading it raises.
    QTest::addColumn<QString>("corpName");
    const auto body = [](const char *xml) { return UncDocumentFromBody(QString::fromUtf8(xml)); };
    // The second C_c_corp_info has a corporation_name the first lacks. A pass that merged repeated
    // groups would pick it up and differ from the views.
    QTest::newRow("first of each name, CDATA, references")
        << body("<CorpDetail><C_c_corp_info><Corp_name>case</Corp_name><corp_name>first &amp; &#x20000;</corp_name>"
                "<corp_name>second</corp_name><reg_address/><working_scope><![CDATA[a<b]]></working_scope>"
                "</C_c_corp_info><C_c_corp_info><corporation_name>later group</corporation_name></C_c_corp_info>"
                "<S_c_corp_add><inst_license_num a=\"1\">京1</inst_license_num><status>4</status></S_c_corp_add>"
                "<S_c_corp_add><inst_date>later</inst_date></S_c_corp_add></CorpDetail>")
        << 1 << QStringLiteral("first & 𠀀");
    QTest::newRow("missing groups") << body("<CorpDetail/><CorpDetail><S_c_corp_add/></CorpDetail>") << 2 << QString();
    QTest::newRow("texts held deeper are not read")
        << body("<CorpDetail><Other><C_c_corp_info><corp_name>deep</corp_name></C_c_corp_info></Other>"
                "<C_c_corp_info><Other><corp_name>deep</corp_name></Other></C_c_corp_info></CorpDetail>")
        << 1 << QString();
    QTest::newRow("other children of DATA")
        << body("<Other><CorpDetail/></Other><!-- c --><CorpDetail><C_c_corp_info><corp_name>甲</corp_name>"
                "</C_c_corp_info></CorpDetail><?pi x?>")
        << 1 << QStringLiteral("甲");
    // Prefixes count differently by level: x:CorpDetail under DATA is no item, so the count is 1,
    // while y:corp_name inside an item answers to corp_name and gives p.
    QTest::newRow("namespace prefixes")
        << body("<x:CorpDetail xmlns:x=\"urn:x\"/><CorpDetail xmlns:y=\"urn:y\"><y:C_c_corp_info>"
                "<y:corp_name>p</y:corp_name></y:C_c_corp_info></CorpDetail>")
        << 1 << QStringLiteral("p");
    QTest::newRow("child element") << body("<CorpDetail><C_c_corp_info><corp_name>a<b/></corp_name>"
                                           "<reg_address>ok</reg_address></C_c_corp_info></CorpDetail>")
                                   << 1 << QStringLiteral("!");
    // A comment alone makes the element unreadable, unlike an empty element, which reads as an
    // empty text.
    QTest::newRow("comment only") << body("<CorpDetail><C_c_corp_info><corp_name><!--c--></corp_name>"
                                          "</C_c_corp_info></CorpDetail>")
                                  << 1 << QStringLiteral("!");
    QTest::newRow("processing instruction")
        << body("<CorpDetail><C_c_corp_info><corp_name>a<?pi x?></corp_name></C_c_corp_info></CorpDetail>") << 1
        << QStringLiteral("!");
    QTest::newRow("CDATA then text") << body("<CorpDetail><C_c_corp_info><corp_name><![CDATA[a]]>b</corp_name>"
                                             "</C_c_corp_info></CorpDetail>")
                                     << 1 << QStringLiteral("!");
    // Two CDATA sections are joined to ab, although CDATA followed by text raises in the row
    // above.
    QTest::newRow("two CDATA sections") << body("<CorpDetail><C_c_corp_info><corp_name><![CDATA[a]]><![CDATA[b]]>"
                                                "</corp_name></C_c_corp_info></CorpDetail>")
                                        << 1 << QStringLiteral("ab");
    QTest::newRow("empty CDATA") << body("<CorpDetail><C_c_corp_info><corp_name><![CDATA[]]></corp_name>"
                                         "</C_c_corp_info></CorpDetail>")
                                 << 1 << QString();
    // The element is chosen by name before its content is looked at, so the readable second
    // corp_name does not stand in for the first.
    QTest::newRow("first of two is no text")
        << body("<CorpDetail><C_c_corp_info><corp_name><b/></corp_name><corp_name>b</corp_name>"
                "</C_c_corp_info></CorpDetail>")
        << 1 << QStringLiteral("!");
    // The first list has a repeated address, a storehouse without one, one that cannot be read and
    // one with spaces around it. The second list must add nothing.
    QTest::newRow("storehouses")
        << body("<CorpDetail><C_c_storehouse_info_list><C_c_storehouse_info><address>A</address><address>A2</address>"
                "</C_c_storehouse_info><note><address>no</address></note><C_c_storehouse_info/>"
                "<C_c_storehouse_info><address>x<b/></address></C_c_storehouse_info>"
                "<C_c_storehouse_info><corp_id>1</corp_id><address> B </address></C_c_storehouse_info>"
                "</C_c_storehouse_info_list><C_c_storehouse_info_list><C_c_storehouse_info><address>later</address>"
                "</C_c_storehouse_info></C_c_storehouse_info_list></CorpDetail>")
        << 1 << QString();
    // The entity z holds a corp_name of its own, but elements inside an entity are not found as
    // children, so the one after it is taken.
    QTest::newRow("entity references")
        << withDtd("<!ENTITY y \"yy\"><!ENTITY z \"<corp_name>inside</corp_name>\">",
                   "<CorpDetail><C_c_corp_info>&z;<corp_name>after</corp_name><reg_address>&y;</reg_address>"
                   "<working_scope>a&y;</working_scope></C_c_corp_info></CorpDetail>")
        << 1 << QStringLiteral("after");
    // The entity holding a whole item is referenced twice and still adds nothing to the count of
    // 1.
    QTest::newRow("an item inside an entity")
        << withDtd("<!ENTITY item \"<CorpDetail><C_c_corp_info><corp_name>e</corp_name></C_c_corp_info>"
                   "</CorpDetail>\">",
                   "&item;<CorpDetail><C_c_corp_info><corp_name>real</corp_name></C_c_corp_info></CorpDetail>&item;")
        << 1 << QStringLiteral("real");
    QTest::newRow("GBK") << UncDocumentFromBody(QStringLiteral("<CorpDetail><C_c_corp_info><corp_name>康健 堃"
                                                               "</corp_name></C_c_corp_info></CorpDetail>"),
                                                "GBK")
                         << 1 << QStringLiteral("康健 堃");
}

void TestUncDocument::importPassReadsAsTheElementViews()
{
    QFETCH(QByteArray, document);
    QFETCH(int, items);
    QFETCH(QString, corpName);
    const QString path = write(document);
    reader = LoadImportData(path);
    QCOMPARE(reader->count(), items);
    {
        // The inner block ends this reader before the folder is listed, since its spool lasts as
        // long as it does.
        UncImportReader pass(path);
        QCOMPARE(pass.count(), items);
        for (int i = 0; i < items; ++i) {
            QVERIFY(reader->next());
            QVERIFY(pass.next());
            // The views are copied into a UncImportItem so that both sides have the same type.
            const QString expected = described(ImportedTexts(reader->current()));
            // The strings are compared first because they show which field differs; the == after
            // it can only say that something does.
            QCOMPARE(described(pass.current()), expected);
            QVERIFY(pass.current() == ImportedTexts(reader->current()));
            // The mark "!" stands for a text that raises. It is tested on the first item alone, as
            // the column describes no other.
            if (i == 0 && corpName == QLatin1String("!"))
                QVERIFY_THROWS_EXCEPTION(UncDocumentError, pass.current().corp_name());
            else if (i == 0)
                QCOMPARE(pass.current().corp_name(), corpName);
        }
        QVERIFY(!pass.next());
        QVERIFY(!reader->next());
    }
    // The spool went with the pass.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("doc.xml")});
}

// Items the reader is told to skip leave nothing in the spool but their number; they are
// handed out in their place with empty texts, the others as they are.
void TestUncDocument::skippedItemsKeepOnlyTheirPlace()
{
    UncItem a, b, c;
    a.corpName = QStringLiteral("甲");
    b.corpName = QStringLiteral("乙");
    c.corpName = QStringLiteral("丙");
    const QString empty = QStringLiteral("<CorpDetail/>");
    // The items number 1 + 5000 + 1 + 3 + 1 + 1 = 5007, with the named ones at places 0, 5001 and
    // 5005, so runs of skipped items occur in the middle and at the end.
    const QString path = write(UncDocumentFromBody(UncCorpDetailXml(a) + empty.repeated(5000) + UncCorpDetailXml(b) +
                                                   empty.repeated(3) + UncCorpDetailXml(c) + empty));
    const auto skipped = [](const UncImportItem &item) { return item.corp_name().isEmpty(); };
    UncImportReader skipping(path, skipped);
    // The spool may have no name in the folder: it is found among the files this process holds open.
    qint64 spooled = 0;
    // On Linux each entry here links to an open file, and a deleted file keeps its old path at the
    // start of the link, so the prefix test finds it. The document itself is left out by name.
    for (const QFileInfo &open : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        if (open.symLinkTarget().startsWith(dir->path()) && !open.symLinkTarget().endsWith(QStringLiteral("doc.xml")))
            spooled += open.size();
    // More than 0 shows that the spool was found at all. The upper limit allows less than one byte
    // for each of the 5004 skipped items, so they cannot have been stored one by one.
    QVERIFY2(spooled > 0 && spooled < 4096, qPrintable(QString::number(spooled)));

    // Opened after the measurement, as its spool would otherwise be added to the sum.
    UncImportReader all(path);
    QCOMPARE(skipping.count(), 5007);
    QCOMPARE(all.count(), 5007);
    QStringList kept;
    for (int i = 0; i < all.count(); ++i) {
        QVERIFY(all.next());
        QVERIFY(skipping.next());
        // The reader that skips nothing decides which case applies, so both must stay in step item
        // by item.
        if (skipped(all.current())) {
            QVERIFY(skipping.current() == UncImportItem());
        } else {
            QVERIFY(skipping.current() == all.current());
            kept << skipping.current().corp_name();
        }
    }
    QVERIFY(!skipping.next());
    // The order counts as well: skipping long runs must not move the items that stay.
    QCOMPARE(kept, (QStringList{a.corpName, b.corpName, c.corpName}));
}

QTEST_MAIN(TestUncDocument)
#include "tst_uncdocument.moc"
