#include "exchange/UncDocument.h"

#include "exchange/GbkDecoding.h"

#include <QDir>
#include <QFile>

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstring>

namespace {
bool hasName(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// Never an external entity, an external DTD or a network access; entity expansion stays
// within the parser's default limits (no huge documents).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_COMPACT;

int readFromFile(void *context, char *buffer, int length)
{
    const qint64 read = static_cast<QFile *>(context)->read(buffer, length);
    return read < 0 ? -1 : int(read);
}

int closeNothing(void *)
{
    return 0;
}

// The national system's documents declare GB2312 but hold GBK: names with characters such
// as 喆 or 堃, and "·" / "—" as GBK has them (A1A4 U+00B7, A1AA U+2014). These labels are
// read as GBK, as the WHATWG encoding standard reads them; letter case does not count.
void DecodeGb2312LabelsAsGbk()
{
    static const bool added = [] {
        for (const char *label : {"GB2312", "GB_2312-80", "CSGB2312", "X-GBK"})
            xmlAddEncodingAlias("GBK", label);
        return true;
    }();
    (void)added;
}
} // namespace

QString UncElement::text() const
{
    if (!m_node || !m_node->children)
        return QString();
    const xmlNode *only = m_node->children;
    if (only->next == nullptr && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
        return fromXml(only->content);
    throw UncDocumentError(
        QStringLiteral("元素 <%1> 不是文本元素：它含有子元素或多个节点。").arg(fromXml(m_node->name)));
}

UncElement UncElement::child(const char *name) const
{
    if (m_node)
        for (xmlNode *node = m_node->children; node; node = node->next)
            if (hasName(node, name))
                return UncElement(node);
    return UncElement();
}

int UncElement::itemCount(const char *itemName) const
{
    int count = 0;
    if (m_node)
        for (const xmlNode *node = m_node->children; node; node = node->next)
            if (hasName(node, itemName))
                ++count;
    return count;
}

UncElement UncElement::itemAt(const char *itemName, int index) const
{
    if (m_node && index >= 0)
        for (xmlNode *node = m_node->children; node; node = node->next)
            if (hasName(node, itemName) && index-- == 0)
                return UncElement(node);
    return UncElement();
}

// One pass of the streaming reader over the file: positioned on the document element
// when constructed, then moved from CorpDetail to CorpDetail.
struct UncDocumentReader::Pass {
    struct ReaderFree {
        void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
    };

    QFile file;
    // Freed with the pass, also when the constructor refuses the document.
    std::unique_ptr<xmlTextReader, ReaderFree> owner;
    xmlTextReaderPtr reader = nullptr;
    QString firstError;
    bool started = false;

    explicit Pass(const QString &path) : file(path)
    {
        if (!file.open(QIODevice::ReadOnly))
            throw UncDocumentError(QStringLiteral("无法打开文件 %1：%2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        const QByteArray url = QFile::encodeName(path);
        owner.reset(xmlReaderForIO(readFromFile, closeNothing, &file, url.constData(), nullptr, kParseOptions));
        reader = owner.get();
        if (!reader)
            throw UncDocumentError(QStringLiteral("无法读取文件 %1").arg(QDir::toNativeSeparators(path)));
        xmlTextReaderSetStructuredErrorHandler(reader, &Pass::collectError, this);
        enterDocumentElement();
    }

    static void collectError(void *context, xmlErrorPtr error)
    {
        auto *pass = static_cast<Pass *>(context);
        if (!error || error->level < XML_ERR_ERROR || !pass->firstError.isEmpty())
            return;
        pass->firstError = fromXml(reinterpret_cast<const xmlChar *>(error->message)).trimmed();
        if (error->line > 0)
            pass->firstError += QStringLiteral("（第 %1 行）").arg(error->line);
    }

    [[noreturn]] void fail(const QString &fallback) const
    {
        throw UncDocumentError(firstError.isEmpty() ? fallback : firstError);
    }

    void check(int result) const
    {
        if (result < 0)
            fail(QStringLiteral("XML 文档格式不正确。"));
    }

    void enterDocumentElement()
    {
        int result = xmlTextReaderRead(reader);
        while (result == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
            result = xmlTextReaderRead(reader);
        check(result);
        if (result == 0)
            fail(QStringLiteral("XML 文档中没有文档元素。"));
        if (!firstError.isEmpty())
            fail(firstError);
        const QString name = fromXml(xmlTextReaderConstName(reader));
        if (name != QLatin1String("DATA"))
            throw UncDocumentError(QStringLiteral("文档元素是 <%1>，不是 <DATA>。").arg(name));
    }

    bool atCorpDetail() const
    {
        return xmlTextReaderDepth(reader) == 1 && xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT &&
               std::strcmp(reinterpret_cast<const char *>(xmlTextReaderConstName(reader)), "CorpDetail") == 0;
    }

    // Moves to the next CorpDetail child of DATA, past the subtree of the current one.
    bool nextCorpDetail()
    {
        int result = started ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader);
        started = true;
        while (result == 1 && !atCorpDetail())
            result = xmlTextReaderRead(reader);
        check(result);
        if (!firstError.isEmpty())
            fail(firstError);
        return result == 1;
    }
};

namespace {
// The first pass: the whole document is parsed once without building its tree, which
// proves it well-formed, checks the document element and counts the CorpDetail items.
struct CountingPass {
    QString firstError;
    int depth = 0;
    int count = 0;
    bool wrongRoot = false;
    QString rootName;

    static CountingPass &of(void *context)
    {
        return *static_cast<CountingPass *>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }

    static void startElement(void *context, const xmlChar *localname, const xmlChar *prefix, const xmlChar *,
                             int, const xmlChar **, int, int, const xmlChar **)
    {
        CountingPass &pass = of(context);
        if (pass.depth == 0 && (prefix || !xmlStrEqual(localname, BAD_CAST "DATA"))) {
            pass.wrongRoot = true;
            pass.rootName = (prefix ? fromXml(prefix) + QLatin1Char(':') : QString()) + fromXml(localname);
            xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
        } else if (pass.depth == 1 && !prefix && xmlStrEqual(localname, BAD_CAST "CorpDetail")) {
            ++pass.count;
        }
        ++pass.depth;
    }

    static void endElement(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        --of(context).depth;
    }

    static void ignoreText(void *, const xmlChar *, int) {}
    static void ignoreName(void *, const xmlChar *) {}
    static void ignoreInstruction(void *, const xmlChar *, const xmlChar *) {}

    static void collectError(void *context, xmlErrorPtr error)
    {
        CountingPass &pass = of(context);
        if (!error || error->level < XML_ERR_ERROR || !pass.firstError.isEmpty())
            return;
        pass.firstError = fromXml(reinterpret_cast<const xmlChar *>(error->message)).trimmed();
        if (error->line > 0)
            pass.firstError += QStringLiteral("（第 %1 行）").arg(error->line);
    }

    void run(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw UncDocumentError(QStringLiteral("无法打开文件 %1：%2")
                                       .arg(QDir::toNativeSeparators(path), file.errorString()));
        // The standard handlers keep the DTD and its entities; the content goes nowhere.
        xmlSAXHandler sax;
        xmlSAXVersion(&sax, 2);
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = ignoreText;
        sax.ignorableWhitespace = ignoreText;
        sax.cdataBlock = ignoreText;
        sax.comment = ignoreName;
        sax.reference = ignoreName;
        sax.processingInstruction = ignoreInstruction;
        sax.serror = collectError;
        xmlParserCtxtPtr context =
            xmlCreateIOParserCtxt(&sax, nullptr, readFromFile, closeNothing, &file, XML_CHAR_ENCODING_NONE);
        if (!context)
            throw UncDocumentError(QStringLiteral("无法读取文件 %1").arg(QDir::toNativeSeparators(path)));
        context->_private = this;
        xmlCtxtUseOptions(context, kParseOptions);
        xmlParseDocument(context);
        const bool wellFormed = context->wellFormed != 0;
        if (context->myDoc)
            xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
        xmlFreeParserCtxt(context);
        if (wrongRoot)
            throw UncDocumentError(QStringLiteral("文档元素是 <%1>，不是 <DATA>。").arg(rootName));
        if (!wellFormed || !firstError.isEmpty())
            throw UncDocumentError(firstError.isEmpty() ? QStringLiteral("XML 文档格式不正确。") : firstError);
    }
};
} // namespace

UncDocumentReader::UncDocumentReader(const QString &path)
{
    DecodeGb2312LabelsAsGbk();
    UseGbkDecodingTable();
    CountingPass counting;
    counting.run(path);
    m_count = counting.count;
    m_pass = std::make_unique<Pass>(path);
}

UncDocumentReader::~UncDocumentReader() = default;

bool UncDocumentReader::next()
{
    m_current = TXMLForImportCorpDetailType();
    if (!m_pass->nextCorpDetail())
        return false;
    xmlNode *node = xmlTextReaderExpand(m_pass->reader);
    if (!node)
        m_pass->fail(QStringLiteral("XML 文档格式不正确。"));
    m_current = TXMLForImportCorpDetailType(node);
    return true;
}

std::unique_ptr<UncDocumentReader> LoadImportData(const QString &path)
{
    return std::make_unique<UncDocumentReader>(path);
}
