/*
 * Checks that BuildUploadDocument turns license rows into the GBK-encoded XML the bureau expects,
 * and that SaveUploadDocument puts the same bytes on disk. Two yardsticks are used: parse reads
 * the bytes back into names and values, and libxml2Document writes the same rows through libxml2
 * for a byte-for-byte comparison. Test rows usually come from fullRow, with the columns under test
 * overwritten. The refusal and failure tests expect a MervantaError and look into its text. The
 * tests share no mutable state, so each can run alone.
 */
#include "core/Errors.h"
#include "upload/UploadDocument.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <memory>

namespace {

// The order is part of the check, since the tests compare a record's names with this whole list.
// Positions matter too: index 0 is the prefixed ID, 1 to 15 carry a column of the row, and 16 to
// 18 are the GSP elements that stay empty. The mid(1, 15) and mid(16) calls below depend on that,
// so an element added here shifts them.
const QStringList kElements = {QStringLiteral("ID"),
                               QStringLiteral("CORP_NAME"),
                               QStringLiteral("REG_ADDRESS"),
                               QStringLiteral("CORPORATION"),
                               QStringLiteral("PRINCIPAL"),
                               QStringLiteral("QUALITY_PRINCIPAL"),
                               QStringLiteral("WORKING_MODE"),
                               QStringLiteral("WORKING_SCOPE"),
                               QStringLiteral("STOREHOUSE_ADDRESS"),
                               QStringLiteral("LICENSE_NUM"),
                               QStringLiteral("MONITOR_ORG_NAME"),
                               QStringLiteral("LICENSE_DATE"),
                               QStringLiteral("LICENSE_START_DATE"),
                               QStringLiteral("LICENSE_END_DATE"),
                               QStringLiteral("IS_LOGOUT"),
                               QStringLiteral("LOGOUT_DATE"),
                               QStringLiteral("GSP_NUM"),
                               QStringLiteral("GSP_DATE"),
                               QStringLiteral("GSP_END_DATE")};

// One record as read back. The two lists run in parallel, names.at(i) belonging to values.at(i),
// which keeps the order of the elements and would also show a duplicate.
struct Corp {
    QStringList names;
    QStringList values;
    // A missing name gives index -1, and QStringList::value then returns a null string, which
    // compares equal to an empty one. Absence therefore has to be caught by comparing names, not
    // through this lookup.
    QString value(const QString &name) const { return values.value(names.indexOf(name)); }
};
// What parse found. Anything that does not fit the shape root, corp, flat element is noted in
// unexpected instead of stopping the read, so that a test can compare the list with an empty one
// and see the offenders on failure.
struct Document {
    QString rootName;
    QXmlStreamAttributes rootAttributes;
    QList<Corp> corps;
    QStringList unexpected;
};

// Reads the document as the bureau does: GBK bytes, then XML.
Document parse(const QByteArray &bytes)
{
    // The conversion to QString is what runs the decoder, so hasError has a meaning only after
    // text has been built. The XML reader then gets text that is already decoded and does not have
    // to know the encoding named in the declaration.
    QStringDecoder gbk("GBK");
    const QString text = gbk.decode(bytes);
    if (gbk.hasError())
        qFatal("the document is not GBK");
    Document document;
    QXmlStreamReader reader(text);
    int depth = 0;
    // The loop ends at the end of the document or at an error. The two are told apart by hasError
    // after the loop.
    while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1) {
                document.rootName = reader.name().toString();
                document.rootAttributes = reader.attributes();
            } else if (depth == 2) {
                if (reader.name() != QLatin1String("corp"))
                    document.unexpected << reader.name().toString();
                // Appended even when the name is wrong, so that the elements inside always have a
                // corps.last() to go to.
                document.corps.append(Corp());
            } else if (depth == 3) {
                if (!reader.attributes().isEmpty())
                    document.unexpected << QStringLiteral("attributes on ") + reader.name().toString();
                document.corps.last().names << reader.name().toString();
                // Reads up to and including the closing tag. A nested element raises a reader
                // error here, which ends in the qFatal below.
                document.corps.last().values << reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                // The closing tag was consumed by readElementText and will not come by as an end
                // element, so the level is taken back by hand. Without this the second field of a
                // record would be counted at depth 4.
                --depth;
            } else {
                document.unexpected << reader.name().toString();
            }
        } else if (reader.isEndElement()) {
            --depth;
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            // Whitespace between elements is let through. Any other text outside a field is
            // reported.
            document.unexpected << QStringLiteral("text ") + reader.text().toString();
        }
    }
    if (reader.hasError())
        qFatal("not well-formed: %s", qPrintable(reader.errorString()));
    return document;
}

// Gives each column a value built from its own name, so that a value landing in the wrong element
// is noticed. ID, IS_LOGOUT and STATUS are then overwritten with values of a realistic form; the
// ID has 32 characters.
LicenseRow fullRow()
{
    LicenseRow row;
    for (int c = 0; c < int(LicenseColumn::Count); ++c)
        row.values[std::size_t(c)] = LicenseColumnName(LicenseColumn(c)) + QStringLiteral("值");
    row.value(LicenseColumn::ID) = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    row.value(LicenseColumn::IS_LOGOUT) = QStringLiteral("1");
    row.value(LicenseColumn::STATUS) = QStringLiteral("0");
    return row;
}

// Output callback for libxml2: context is the QByteArray handed over when the buffer was created.
// Returning the full length tells libxml2 that all bytes were taken; a negative value would mean a
// write error.
int appendBytes(void *context, const char *bytes, int length)
{
    static_cast<QByteArray *>(context)->append(bytes, length);
    return length;
}

// The document as libxml2's text writer writes it, element by element through its GBK
// encoder: what the bureau has always been sent.
QByteArray libxml2Document(const QString &zoneCode, const std::vector<LicenseRow> &rows)
{
    QByteArray bytes;
    // No encoder is given here, because xmlTextWriterStartDocument installs the one for "gbk". The
    // array must outlive the writer, hence its declaration comes first.
    xmlOutputBufferPtr output = xmlOutputBufferCreateIO(appendBytes, nullptr, &bytes, nullptr);
    // The writer takes over the output buffer, so freeing the writer also closes the buffer, and
    // output must not be freed separately.
    std::unique_ptr<xmlTextWriter, void (*)(xmlTextWriterPtr)> writer(xmlNewTextWriter(output), xmlFreeTextWriter);
    // The pointer leads into the QByteArray passed in. With a temporary such as name.toUtf8() it
    // is valid only until the end of the full expression, which is enough for the libxml2 call it
    // stands in but not for keeping it.
    const auto xml = [](const QByteArray &text) { return reinterpret_cast<const xmlChar *>(text.constData()); };
    xmlTextWriterPtr w = writer.get();
    xmlTextWriterStartDocument(w, "1.0", "gbk", nullptr);
    xmlTextWriterStartElement(w, xml("data"));
    xmlTextWriterWriteAttribute(w, xml("ZoneCode"), xml(zoneCode.toUtf8()));
    for (const LicenseRow &row : rows) {
        xmlTextWriterStartElement(w, xml("corp"));
        for (const QString &name : kElements) {
            QString value;
            for (int c = 0; c < int(LicenseColumn::Count); ++c) {
                // Columns are found by name, not by position, as the enumeration and the document
                // need not have the same order. Names beginning with GSP_ match nothing here and
                // keep an empty value.
                if (LicenseColumnName(LicenseColumn(c)) == name && !name.startsWith(QLatin1String("GSP_")))
                    value = row.values[std::size_t(c)];
            }
            // The prefix goes on after the lookup, so a row without an ID still yields "B_".
            if (name == QLatin1String("ID"))
                value.prepend(QStringLiteral("B_"));
            xmlTextWriterWriteElement(w, xml(name.toUtf8()), xml(value.toUtf8()));
        }
        xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
    xmlTextWriterEndDocument(w);
    // Pushes what libxml2 still holds into bytes before the return. The writer itself is destroyed
    // only after the return value has been formed.
    xmlTextWriterFlush(w);
    return bytes;
}

// Every character of the Basic Multilingual Plane that XML carries, in GBK or not.
QString everyBmpCharacter()
{
    // U+0020 to U+FFFD are 65502 code points; without the 2048 surrogates 63454 remain, and tab,
    // line feed and carriage return make 63457. XML 1.0 allows no other control character below
    // U+0020, nor U+FFFE and U+FFFF.
    QString text;
    for (char32_t c = 0x20; c <= 0xFFFD; ++c) {
        if (!QChar::isSurrogate(c))
            text += QChar(char16_t(c));
    }
    return text + QStringLiteral("\t\n\r");
}

} // namespace

// QtTest runs the private slots as tests. A slot ending in _data fills a table first, and the slot
// of the same name without the suffix then runs once for each row of it.
class TestUploadDocument : public QObject {
    Q_OBJECT
private slots:
    void elementsInOrderWithTheirColumns();
    void emptyAndNullColumnsGiveEmptyElements();
    void isLogoutInDecimal_data();
    void isLogoutInDecimal();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void bytesAreGbkWithCharacterReferences();
    void bytesAsLibxml2WritesThem_data();
    void bytesAsLibxml2WritesThem();
    void unwritableCharactersAreRefused_data();
    void unwritableCharactersAreRefused();
    void saveReplacesAnOlderFile();
    void saveFailureReportsTheReason();
};

void TestUploadDocument::elementsInOrderWithTheirColumns()
{
    LicenseRow second = fullRow();
    second.value(LicenseColumn::ID) = QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    const QByteArray bytes = BuildUploadDocument(QStringLiteral("11000000"), {fullRow(), second});
    // Looked up in the raw bytes, because Document keeps neither the declaration nor namespaces.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"gbk\"?>"));
    QVERIFY(!bytes.contains("xmlns"));

    const Document document = parse(bytes);
    QCOMPARE(document.rootName, QStringLiteral("data"));
    QCOMPARE(document.rootAttributes.size(), 1);
    QCOMPARE(document.rootAttributes.value(QStringLiteral("ZoneCode")).toString(), QStringLiteral("11000000"));
    QCOMPARE(document.unexpected, QStringList());
    QCOMPARE(document.corps.size(), 2);
    const Corp &corp = document.corps.first();
    QCOMPARE(corp.names, kElements);
    QCOMPARE(corp.value(QStringLiteral("ID")), QStringLiteral("B_0123456789ABCDEF0123456789ABCDEF"));
    // Two characters of prefix and the 32 of the stored ID.
    QCOMPARE(corp.value(QStringLiteral("ID")).size(), 34);
    QCOMPARE(document.corps.at(1).value(QStringLiteral("ID")), QStringLiteral("B_FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
    // Each element carries its own column, the record's authority included.
    for (const QString &name : kElements.mid(1, 15)) {
        if (name != QLatin1String("IS_LOGOUT"))
            QCOMPARE(corp.value(name), name + QStringLiteral("值"));
    }
    // The GSP columns are never read; STATUS and LAST_UPDATE_TIME are not sent.
    for (const QString &name : kElements.mid(16))
        QCOMPARE(corp.value(name), QString());
    // fullRow puts the column's name into its value as well, so this finds the column whether its
    // element or just its content slipped in. STATUS holds "0", so there only an element name
    // could be found.
    QVERIFY(!bytes.contains("LAST_UPDATE_TIME"));
    QVERIFY(!bytes.contains("STATUS"));
}

void TestUploadDocument::emptyAndNullColumnsGiveEmptyElements()
{
    LicenseRow nulls;
    nulls.value(LicenseColumn::ID) = QStringLiteral("ABC");
    LicenseRow empties;
    for (QString &value : empties.values)
        value = QStringLiteral("");
    const Document document = parse(BuildUploadDocument(QStringLiteral("11000000"), {nulls, empties}));
    QCOMPARE(document.corps.size(), 2);
    for (const Corp &corp : document.corps) {
        QCOMPARE(corp.names, kElements);
        // Starts at 1 because the ID element always has at least its prefix. QCOMPARE takes null
        // and empty strings as equal; that the elements are present at all is shown by the names
        // above.
        for (int i = 1; i < kElements.size(); ++i)
            QCOMPARE(corp.values.at(i), QString());
    }
    QCOMPARE(document.corps.at(0).values.at(0), QStringLiteral("B_ABC"));
    QCOMPARE(document.corps.at(1).values.at(0), QStringLiteral("B_"));
    // No records: the document element alone.
    const Document none = parse(BuildUploadDocument(QStringLiteral("11000000"), {}));
    QCOMPARE(none.rootName, QStringLiteral("data"));
    QVERIFY(none.corps.isEmpty());
}

void TestUploadDocument::isLogoutInDecimal_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("1") << QStringLiteral("1");
    QTest::newRow("0") << QStringLiteral("0");
    QTest::newRow("null") << QString();
}

// The stored text has to arrive unchanged: "1" as 1, "0" as 0, and a null column as an empty
// element, not as 0.
void TestUploadDocument::isLogoutInDecimal()
{
    QFETCH(QString, stored);
    LicenseRow row = fullRow();
    row.value(LicenseColumn::IS_LOGOUT) = stored;
    const Document document = parse(BuildUploadDocument(QStringLiteral("11000000"), {row}));
    QCOMPARE(document.corps.first().value(QStringLiteral("IS_LOGOUT")), stored.isNull() ? QString() : stored);
}

void TestUploadDocument::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("ampersand") << QStringLiteral("A & B 医疗器械");
    QTest::newRow("less-than and markup") << QStringLiteral("<corp>x</corp> < >");
    // XML forbids "]]>" in character data, so the ">" must be escaped for this to be read back.
    QTest::newRow("cdata end") << QStringLiteral("a]]>b");
    QTest::newRow("quotes") << QStringLiteral("\"'");
    // An XML reader turns a raw CR LF into a single LF. The value survives only if the CR is
    // written as a character reference.
    QTest::newRow("CR LF") << QStringLiteral("第一类\r\n第二类\r\n");
    QTest::newRow("LF and tab") << QStringLiteral("一\n\t二");
    QTest::newRow("storehouses") << QStringLiteral("a$$b$$c");
    QTest::newRow("outer spaces kept") << QStringLiteral("  两边有空格  ");
    QTest::newRow("date as stored") << QStringLiteral("2006.5.1");
    QTest::newRow("outside GBK") << QStringLiteral("한국 € 😀 ä");
    // The ampersand must itself be escaped, or the reader would return the character U+1F600
    // instead of these nine characters.
    QTest::newRow("character reference text") << QStringLiteral("&#128512;");
}

void TestUploadDocument::valuesRoundTrip()
{
    QFETCH(QString, value);
    LicenseRow row = fullRow();
    // The same value goes into several columns, a date among them, so that special treatment of
    // one column would show.
    const LicenseColumn columns[] = {LicenseColumn::CORP_NAME, LicenseColumn::WORKING_SCOPE,
                                     LicenseColumn::STOREHOUSE_ADDRESS, LicenseColumn::LICENSE_DATE};
    for (const LicenseColumn column : columns)
        row.value(column) = value;
    const Document document = parse(BuildUploadDocument(QStringLiteral("11000000"), {row}));
    const Corp &corp = document.corps.first();
    for (const LicenseColumn column : columns)
        QCOMPARE(corp.value(LicenseColumnName(column)), value);
}

void TestUploadDocument::bytesAreGbkWithCharacterReferences()
{
    LicenseRow row = fullRow();
    row.value(LicenseColumn::CORP_NAME) = QStringLiteral("中한😀");
    const QByteArray bytes = BuildUploadDocument(QStringLiteral("11000000"), {row});
    // "中" in GBK, the others as references to their code points; never "?".
    QVERIFY(bytes.contains("<CORP_NAME>\xD6\xD0&#54620;&#128512;</CORP_NAME>"));
    // The closing tag is part of the search because the XML declaration has question marks of its
    // own.
    QVERIFY(!bytes.contains('?' + QByteArray("</CORP_NAME>")));
    QVERIFY(!bytes.contains("\xE4\xB8\xAD")); // no UTF-8
}

void TestUploadDocument::bytesAsLibxml2WritesThem_data()
{
    QTest::addColumn<QString>("zoneCode");
    QTest::addColumn<std::vector<LicenseRow>>("rows");
    const QString zone = QStringLiteral("11000000");
    LicenseRow every = fullRow();
    every.value(LicenseColumn::CORP_NAME) = everyBmpCharacter();
    // The same characters in another sequence: U+EC79 to U+FFFD, then tab, line feed and carriage
    // return, then U+0020 to U+00E7.
    every.value(LicenseColumn::WORKING_SCOPE) = everyBmpCharacter().right(5000) + everyBmpCharacter().left(200);
    LicenseRow beyond = fullRow();
    beyond.value(LicenseColumn::CORP_NAME) = QStringLiteral("😀𠀀x𠀀") + QString::fromUcs4(U"\U0010FFFD");
    LicenseRow marks = fullRow();
    marks.value(LicenseColumn::REG_ADDRESS) = QStringLiteral("A & B <corp>x</corp> a]]>b \"' &#128512; &amp;");
    marks.value(LicenseColumn::WORKING_SCOPE) = QStringLiteral("第一类\r\n第二类\r\n\t三\n");
    LicenseRow nulls;
    nulls.value(LicenseColumn::ID) = QStringLiteral("ABC");
    QTest::newRow("every BMP character") << zone << std::vector<LicenseRow>{every};
    QTest::newRow("beyond the BMP") << zone << std::vector<LicenseRow>{beyond, beyond};
    QTest::newRow("markup, quotes, line breaks") << zone << std::vector<LicenseRow>{marks};
    QTest::newRow("null columns") << zone << std::vector<LicenseRow>{nulls, fullRow()};
    QTest::newRow("no record") << zone << std::vector<LicenseRow>{};
    // In an attribute other characters need escaping than in element text, quotes and line breaks
    // among them.
    QTest::newRow("zone code with markup") << QStringLiteral("1\"&<>\t\n\r中") << std::vector<LicenseRow>{fullRow()};
    QTest::newRow("many records") << zone << std::vector<LicenseRow>(3000, marks); // more than one buffer's worth
}

void TestUploadDocument::bytesAsLibxml2WritesThem()
{
    QFETCH(QString, zoneCode);
    QFETCH(std::vector<LicenseRow>, rows);
    const QByteArray expected = libxml2Document(zoneCode, rows);
    // Makes sure the yardstick itself was produced. Were the GBK encoder absent from libxml2, the
    // comparison would have nothing to rest on.
    QVERIFY(expected.startsWith("<?xml version=\"1.0\" encoding=\"gbk\"?>"));
    QCOMPARE(BuildUploadDocument(zoneCode, rows), expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    SaveUploadDocument(path, zoneCode, rows);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll() == expected);
}

void TestUploadDocument::unwritableCharactersAreRefused_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("code");
    QTest::newRow("control character") << QStringLiteral("a") + QChar(0x01) + QStringLiteral("b")
                                       << QStringLiteral("U+0001");
    QTest::newRow("vertical tab") << QStringLiteral("a") + QChar(0x0B) + QStringLiteral("b")
                                  << QStringLiteral("U+000B");
    QTest::newRow("U+FFFE") << QString(QChar(0xFFFE)) << QStringLiteral("U+FFFE");
    // A high surrogate followed by an ordinary letter forms no pair, so there is no character to
    // write.
    QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) + QStringLiteral("x") << QStringLiteral("U+D83D");
}

void TestUploadDocument::unwritableCharactersAreRefused()
{
    QFETCH(QString, value);
    QFETCH(QString, code);
    LicenseRow row = fullRow();
    row.value(LicenseColumn::CORP_NAME) = QStringLiteral("有问题的企业");
    row.value(LicenseColumn::REG_ADDRESS) = value;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    try {
        // The bad row comes second, after a valid one, so the refusal must leave no file even
        // though part of the document could already have been written.
        SaveUploadDocument(path, QStringLiteral("11000000"), {fullRow(), row});
        // QFAIL records the failure and returns from the slot; it is reached only if no exception
        // was thrown.
        QFAIL("the document should have been refused");
    } catch (const MervantaError &error) {
        // The message has to lead the operator to the spot: the company's name, the label of the
        // column and the code point.
        QVERIFY2(error.text().contains(QStringLiteral("有问题的企业")) &&
                     error.text().contains(QStringLiteral("“注册地址”")) && error.text().contains(code),
                 qPrintable(error.text()));
    }
    QVERIFY(!QFile::exists(path));
}

void TestUploadDocument::saveReplacesAnOlderFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Far longer than a document with one record, so a save that overwrote without truncating
    // would leave a tail of x behind.
    old.write(QByteArray(100000, 'x'));
    old.close();
    SaveUploadDocument(path, QStringLiteral("11000000"), {fullRow()});
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), BuildUploadDocument(QStringLiteral("11000000"), {fullRow()}));
}

void TestUploadDocument::saveFailureReportsTheReason()
{
    // A directory stands where data.xml should go: the save fails even for root.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    // Creates data.xml as a directory that is not empty, so a file can neither be opened for
    // writing there nor renamed onto it.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    try {
        SaveUploadDocument(path, QStringLiteral("11000000"), {fullRow()});
        QFAIL("the save should have failed");
    } catch (const MervantaError &error) {
        QVERIFY2(error.text().contains(path), qPrintable(error.text()));
    }
}

// Starts only a QCoreApplication, so a test added here cannot use widgets. The moc include below
// is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUploadDocument)
#include "tst_uploaddocument.moc"
