// The table decoding of GBK against the system's converter: every character, and the
// refusals with the parser's own message, fed to the parser in small pieces so characters
// are cut at block boundaries.

#include "core/LicenseRow.h"
#include "exchange/GbkDecoding.h"
#include "upload/UploadDocument.h"

#include <QtTest>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <iconv.h>

namespace {
struct Feed {
    QByteArray bytes;
    qsizetype at = 0;
};

int readPiece(void *context, char *buffer, int length)
{
    auto *feed = static_cast<Feed *>(context);
    const int n = int(qMin<qsizetype>(qMin(length, 7), feed->bytes.size() - feed->at));
    std::memcpy(buffer, feed->bytes.constData() + feed->at, std::size_t(n));
    feed->at += n;
    return n;
}

int closeNothing(void *)
{
    return 0;
}

// The document element's text, or the parser's first error.
QString parse(const QByteArray &body)
{
    Feed feed{QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\n<DATA>") + body +
              QByteArrayLiteral("</DATA>\n")};
    xmlResetLastError();
    xmlDocPtr doc =
        xmlReadIO(readPiece, closeNothing, &feed, nullptr, nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    QString result;
    if (doc) {
        xmlChar *text = xmlNodeGetContent(xmlDocGetRootElement(doc));
        result = QString::fromUtf8(reinterpret_cast<const char *>(text));
        xmlFree(text);
        xmlFreeDoc(doc);
    } else if (const xmlError *error = xmlGetLastError()) {
        result = QStringLiteral("error %1 line %2: %3")
                     .arg(error->code)
                     .arg(error->line)
                     .arg(QString::fromUtf8(error->message));
    }
    return result;
}

// Every byte pair the converter takes as one character, and 0x80.
QByteArray everyCharacter()
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    QByteArray all("\x80");
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int second = 0x40; second <= 0xFE; ++second) {
            char in[2] = {char(lead), char(second)};
            char out[8];
            char *inPtr = in, *outPtr = out;
            size_t inLeft = 2, outLeft = sizeof out;
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1))
                all.append(in, 2);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    iconv_close(cd);
    return all;
}
} // namespace

class TestGbkDecoding : public QObject {
    Q_OBJECT

    QHash<QString, QString> m_converter;

    void addRows()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("every character") << everyCharacter();
        QTest::newRow("text around characters") << QByteArray("a\xD6\xD0\xCE\xC4"
                                                              "b&amp;\xA1\xA1<x>\xB1\xB1</x>z");
        QTest::newRow("invalid single byte") << QByteArray("ab\xFF"
                                                           "cd");
        QTest::newRow("lead without second byte") << QByteArray("\xD6\xD0\x81"
                                                                "<x/>");
        QTest::newRow("second byte out of range") << QByteArray("\xD6\xD0\x81\x30");
        QTest::newRow("unassigned pair") << QByteArray("\xA2\xA0");
    }

private slots:
    void converterFirst_data() { addRows(); }
    void converterFirst()
    {
        QFETCH(QByteArray, body);
        m_converter.insert(QString::fromLatin1(QTest::currentDataTag()), parse(body));
    }

    void tableGivesTheConvertersResult_data() { addRows(); }
    void tableGivesTheConvertersResult()
    {
        QFETCH(QByteArray, body);
        UseGbkDecodingTable();
        const QString expected = m_converter.value(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(parse(body), expected);
    }

    // The table only reads: the upload document is still written in GBK through the
    // converter, also for a second document after the first one closed its output.
    void writingStillEncodes()
    {
        UseGbkDecodingTable();
        LicenseRow row;
        row.value(LicenseColumn::CORP_NAME) = QStringLiteral("中文한");
        for (int i = 0; i < 2; ++i) {
            const QByteArray document = BuildUploadDocument(QStringLiteral("11000000"), {row});
            QVERIFY2(document.contains("\xD6\xD0\xCE\xC4&#54620;"), document.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestGbkDecoding)
#include "tst_gbkdecoding.moc"
