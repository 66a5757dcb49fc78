#include "exchange/UncDocument.h"

#include "core/FileWrite.h"
#include "core/Messages.h"
#include "exchange/GbkDecoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {
// The type is tested first because text and comment nodes carry names of their own. libxml2 keeps
// a bound namespace prefix apart from the name, so x:address matches "address".
bool hasName(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

QString fromXml(const xmlChar *text)
{
    // libxml2 hands out its strings as UTF-8, whatever encoding the document was stored in.
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// Never an external entity, an external DTD or a network access; entity expansion stays
// within the parser's default limits (no huge documents).
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_COMPACT;

// QFile::read and the libxml2 callback agree on 0 for the end and -1 for a failure. The cast
// cannot overflow, as no more than length bytes are read.
int readFromFile(void *context, char *buffer, int length)
{
    const qint64 read = static_cast<QFile *>(context)->read(buffer, length);
    return read < 0 ? -1 : int(read);
}

// The QFile belongs to the code that opened it, so libxml2 must not close it when it drops the
// input.
int closeNothing(void *)
{
    return 0;
}

// The national system's documents declare GB2312 but hold GBK: names with characters such
// as 喆 or 堃, and "·" / "—" as GBK has them (A1A4 U+00B7, A1AA U+2014). These labels are
// read as GBK, as the WHATWG encoding standard reads them; letter case does not count.
void DecodeGb2312LabelsAsGbk()
{
    // libxml2 keeps aliases for the whole process; the static initializer adds them on the first
    // call only. That call has to come before a parser meets the encoding declaration.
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
    throw UncDocumentError(Messages::NotTextElement(fromXml(m_node->name)));
}

// Returns the first match among the direct children. Without one the result is an empty view, on
// which further lookups and text() still work, so chained calls need no check in between.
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
    // The index counts down on matching children only, because the name is tested first. For index
    // 1 the first match lowers it to 0 and the second is returned; an index past the last match
    // gives an empty view.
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

    // Declared before owner, so it is destroyed after it: the reader must be freed while the file
    // it reads from still exists.
    QFile file;
    // Freed with the pass, also when the constructor refuses the document.
    std::unique_ptr<xmlTextReader, ReaderFree> owner;
    xmlTextReaderPtr reader = nullptr;
    QString firstError;
    bool started = false;

    explicit Pass(const QString &path) : file(path)
    {
        if (!file.open(QIODevice::ReadOnly))
            throw UncDocumentError(Messages::FileNotOpened(QDir::toNativeSeparators(path), file.errorString()));
        const QByteArray url = QFile::encodeName(path);
        owner.reset(xmlReaderForIO(readFromFile, closeNothing, &file, url.constData(), nullptr, kParseOptions));
        reader = owner.get();
        if (!reader)
            throw UncDocumentError(Messages::FileNotRead(QDir::toNativeSeparators(path)));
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
            pass->firstError += Messages::AtLine(error->line);
    }

    [[noreturn]] void fail(const QString &fallback) const
    {
        throw UncDocumentError(firstError.isEmpty() ? fallback : firstError);
    }

    void check(int result) const
    {
        if (result < 0)
            fail(Messages::XmlMalformed());
    }

    void enterDocumentElement()
    {
        int result = xmlTextReaderRead(reader);
        while (result == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
            result = xmlTextReaderRead(reader);
        check(result);
        if (result == 0)
            fail(Messages::XmlNoRoot());
        if (!firstError.isEmpty())
            fail(firstError);
        const QString name = fromXml(xmlTextReaderConstName(reader));
        if (name != QLatin1String("DATA"))
            throw UncDocumentError(Messages::XmlWrongRoot(name));
    }

    bool atCorpDetail() const
    {
        // Depth 1 means a direct child of DATA, so a CorpDetail nested deeper is no item. The node
        // type rules out the closing tag, which has the same name and depth. The name includes any
        // prefix, as does the counting in DocumentPass.
        return xmlTextReaderDepth(reader) == 1 && xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT &&
               std::strcmp(reinterpret_cast<const char *>(xmlTextReaderConstName(reader)), "CorpDetail") == 0;
    }

    // Moves to the next CorpDetail child of DATA, past the subtree of the current one.
    bool nextCorpDetail()
    {
        // The first move starts on DATA, where xmlTextReaderNext would skip all its content, so it
        // has to be a plain read. Later moves start on a CorpDetail, whose subtree is skipped.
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
// The spool record of one item: every text the import reads in the order of
// UncImportItem::Field, then the number of storehouse addresses and each of them. A text
// is a flag (1: no text element), the length of its UTF-8 bytes and the bytes.
namespace SpoolRecord {
void putNumber(QByteArray &out, quint32 number)
{
    // Stored in the machine's own byte order, which is enough for a file that the same process
    // reads back.
    out.append(reinterpret_cast<const char *>(&number), sizeof number);
}

void putText(QByteArray &out, const QByteArray &utf8, bool notText)
{
    // The text "AB" takes seven bytes: flag 0, four bytes for the length 2, then the two letters.
    out.append(char(notText ? 1 : 0));
    putNumber(out, quint32(utf8.size()));
    out.append(utf8);
}

// Reads back what put wrote; false for a record cut short.
class Reader {
public:
    // Keeps pointers into the record, which must outlive the reader and stay unchanged while it is
    // used.
    explicit Reader(const QByteArray &record) : m_at(record.constData()), m_end(m_at + record.size()) {}

    bool number(quint32 &number)
    {
        if (m_end - m_at < qsizetype(sizeof number))
            return false;
        // Copied rather than read through a cast pointer, because after texts of odd length the
        // number may not be aligned.
        std::memcpy(&number, m_at, sizeof number);
        m_at += sizeof number;
        return true;
    }

    bool text(UncImportItem::Text &text, const char *name)
    {
        quint32 length = 0;
        if (m_end - m_at < 1)
            return false;
        const bool notText = *m_at++ != 0;
        // Checked before the bytes are used, so a length larger than the rest of the record is
        // refused instead of read past its end.
        if (!number(length) || quint64(m_end - m_at) < length)
            return false;
        // Both members are assigned in either case, since the item is reused and would otherwise
        // keep a value or refusal of the previous one.
        text.value = notText ? QString() : QString::fromUtf8(m_at, qsizetype(length));
        text.notTextElement = notText ? QString::fromLatin1(name) : QString();
        m_at += length;
        return true;
    }

private:
    const char *m_at;
    const char *m_end;
};
} // namespace SpoolRecord

// Turns the field lists into a table of names. Its index is the UncImportItem::Field value, so the
// corp info names have to come before the corp add names here and in that enumeration.
#define MERVANTA_UNC_NAME_OF(name) #name,
const char *const kImportedFieldNames[] = {MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(MERVANTA_UNC_NAME_OF)
                                               MERVANTA_UNC_IMPORTED_CORP_ADD_TEXTS(MERVANTA_UNC_NAME_OF)};
#undef MERVANTA_UNC_NAME_OF
const char kAddressName[] = "address";

// What one pass keeps of each CorpDetail for the import, by the lookup rules of the
// element views; it hands each item on as a spool record. Its events are those of the
// elements, texts and other nodes of the document itself, with their depth (0 for the
// document element).
class ItemCapture {
public:
    // The callback runs during the parse, at the end of each item. The record it gets is a buffer
    // overwritten by the next item, so it has to be used or copied before returning.
    explicit ItemCapture(std::function<void(const QByteArray &record)> done) : m_done(std::move(done)) {}

    void startElement(int depth, const char *localname, bool isItem)
    {
        // Comes first, so that a child makes the enclosing open text invalid; after open() below,
        // the new element would invalidate itself.
        otherNode();
        if (depth == 1) {
            m_inItem = isItem;
            if (isItem) {
                // Slots are reused from item to item; without the reset, a field absent here would
                // keep the previous item's text.
                for (Slot &slot : m_fields)
                    slot.clear();
                m_addresses = 0;
                m_corpInfoSeen = m_corpAddSeen = m_storehousesSeen = false;
            }
            return;
        }
        if (!m_inItem)
            return;
        if (depth == 2) {
            // Only the first element of each group name counts, as with UncElement::child. A
            // second C_c_corp_info leaves the group at None, even if it holds a field that the
            // first one lacked.
            m_group = Group::None;
            if (!m_corpInfoSeen && std::strcmp(localname, "C_c_corp_info") == 0) {
                m_corpInfoSeen = true;
                m_group = Group::CorpInfo;
            } else if (!m_corpAddSeen && std::strcmp(localname, "S_c_corp_add") == 0) {
                m_corpAddSeen = true;
                m_group = Group::CorpAdd;
            } else if (!m_storehousesSeen && std::strcmp(localname, "C_c_storehouse_info_list") == 0) {
                m_storehousesSeen = true;
                m_group = Group::Storehouses;
            }
        } else if (depth == 3) {
            m_inStorehouse = false;
            if (m_group == Group::CorpInfo || m_group == Group::CorpAdd) {
                // The search is limited to the group's own part of the name table, so a field name
                // is matched only under its proper parent.
                const int first = m_group == Group::CorpInfo ? 0 : kCorpInfoCount;
                const int last = m_group == Group::CorpInfo ? kCorpInfoCount : UncImportItem::FieldCount;
                for (int i = first; i < last; ++i)
                    if (!m_fields[i].seen && std::strcmp(localname, kImportedFieldNames[i]) == 0) {
                        open(m_fields[i], depth);
                        break;
                    }
            } else if (m_group == Group::Storehouses && std::strcmp(localname, "C_c_storehouse_info") == 0) {
                // The vector only grows, and m_addresses says how many slots are in use: after an
                // item with three storehouses, one with a single storehouse leaves three slots and
                // a count of 1. Growing may move the slots, but m_open is null here because the
                // previous address has already been closed.
                if (m_addresses == m_addressSlots.size())
                    m_addressSlots.emplace_back();
                m_addressSlots[m_addresses++].clear();
                // The slot exists even if the storehouse turns out to have no address, so the
                // number of addresses equals that of storehouses.
                m_inStorehouse = true;
            }
        } else if (depth == 4 && m_inStorehouse && !m_addressSlots[m_addresses - 1].seen &&
                   std::strcmp(localname, kAddressName) == 0) {
            open(m_addressSlots[m_addresses - 1], depth);
        }
    }

    void endElement(int depth)
    {
        // The depth is compared because closing tags of nested children arrive here too, while the
        // text element is still open.
        if (m_open && depth == m_openDepth)
            m_open = nullptr;
        if (depth == 1 && m_inItem) {
            m_inItem = false;
            finishItem();
        } else if (depth == 2) {
            m_group = Group::None;
        } else if (depth == 3) {
            m_inStorehouse = false;
        }
    }

    // Adjacent text makes one text node, adjacent CDATA one CDATA node, as in the tree.
    void text(const xmlChar *content, int length, bool cdata)
    {
        // The parser may deliver one text in several calls, for instance around the reference in
        // A&amp;B, so pieces of the same kind are joined. Text followed by CDATA would be two
        // nodes in a tree, hence the change to Other, which nothing but clear() undoes.
        if (!m_open || m_open->content == Content::Other)
            return;
        const Content kind = cdata ? Content::Cdata : Content::Text;
        if (m_open->content != Content::None && m_open->content != kind) {
            m_open->content = Content::Other;
            return;
        }
        m_open->content = kind;
        m_open->utf8.append(reinterpret_cast<const char *>(content), length);
    }

    // A child element, a comment, a processing instruction or an entity reference.
    void otherNode()
    {
        if (m_open)
            m_open->content = Content::Other;
    }

private:
    enum class Group { None, CorpInfo, CorpAdd, Storehouses };
    enum class Content { None, Text, Cdata, Other };
    struct Slot {
        bool seen = false;
        Content content = Content::None;
        QByteArray utf8;
        void clear()
        {
            seen = false;
            content = Content::None;
            // Resizing instead of assigning an empty array keeps the allocated memory for the next
            // item.
            utf8.resize(0);
        }
        void put(QByteArray &record) const
        {
            // Mixed content is stored as a flag without bytes. A field never met goes out as an
            // ordinary empty text.
            SpoolRecord::putText(record, content == Content::Other ? QByteArray() : utf8, content == Content::Other);
        }
    };
#define MERVANTA_UNC_ONE(name) +1
    // Each name adds +1, so a list of three names expands to 0 +1 +1 +1.
    static constexpr int kCorpInfoCount = 0 MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(MERVANTA_UNC_ONE);
#undef MERVANTA_UNC_ONE

    void open(Slot &slot, int depth)
    {
        slot.seen = true;
        // Points into m_fields or m_addressSlots until endElement reports the same depth again;
        // text arriving in the meantime goes to this slot.
        m_open = &slot;
        m_openDepth = depth;
    }

    void finishItem()
    {
        // The order of fields, address count and addresses is the one Spool::read expects; the two
        // have to change together.
        m_record.resize(0);
        for (const Slot &slot : m_fields)
            slot.put(m_record);
        SpoolRecord::putNumber(m_record, quint32(m_addresses));
        for (std::size_t i = 0; i < m_addresses; ++i)
            m_addressSlots[i].put(m_record);
        m_done(m_record);
    }

    std::function<void(const QByteArray &)> m_done;
    std::array<Slot, UncImportItem::FieldCount> m_fields;
    std::vector<Slot> m_addressSlots;
    std::size_t m_addresses = 0;
    bool m_inItem = false;
    bool m_corpInfoSeen = false, m_corpAddSeen = false, m_storehousesSeen = false;
    Group m_group = Group::None;
    bool m_inStorehouse = false;
    Slot *m_open = nullptr;
    int m_openDepth = 0;
    QByteArray m_record;
};

// The one pass over a document: it is parsed without building its tree, which proves it
// well-formed, checks the document element and counts the CorpDetail items; a capture
// also keeps what the import reads of them. The content of an entity, which the parser
// checks apart from the document, reaches the handlers with a context of its own and is
// not looked at: the document holds a reference there.
struct DocumentPass {
    explicit DocumentPass(ItemCapture *capture = nullptr) : capture(capture) {}

    ItemCapture *capture;
    xmlParserCtxtPtr main = nullptr;
    QString firstError;
    int depth = 0;
    int count = 0;
    bool wrongRoot = false;
    bool stopped = false;
    QString rootName;

    static DocumentPass &of(void *context)
    {
        return *static_cast<DocumentPass *>(static_cast<xmlParserCtxtPtr>(context)->_private);
    }

    // The pass when the event belongs to the document itself.
    static DocumentPass *inDocument(void *context)
    {
        // Compares the event's context with the one run() created. collectError uses of() directly
        // instead, so an error inside an entity also refuses the document.
        DocumentPass &pass = of(context);
        return context == pass.main ? &pass : nullptr;
    }

    static void startElement(void *context, const xmlChar *localname, const xmlChar *prefix, const xmlChar *, int,
                             const xmlChar **, int, int, const xmlChar **)
    {
        DocumentPass *pass = inDocument(context);
        if (!pass)
            return;
        bool isItem = false;
        if (pass->depth == 0 && (prefix || !xmlStrEqual(localname, BAD_CAST "DATA"))) {
            pass->wrongRoot = true;
            pass->rootName = (prefix ? fromXml(prefix) + QLatin1Char(':') : QString()) + fromXml(localname);
            xmlStopParser(pass->main);
        } else if (pass->depth == 1 && !prefix && xmlStrEqual(localname, BAD_CAST "CorpDetail")) {
            ++pass->count;
            isItem = true;
        }
        if (pass->capture)
            pass->capture->startElement(pass->depth, reinterpret_cast<const char *>(localname), isItem);
        ++pass->depth;
    }

    static void endElement(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        DocumentPass *pass = inDocument(context);
        if (!pass)
            return;
        // Lowered before the capture is told, so an element closes with the same depth it was
        // opened with.
        --pass->depth;
        if (pass->capture)
            pass->capture->endElement(pass->depth);
    }

    static void text(void *context, const xmlChar *content, int length)
    {
        if (DocumentPass *pass = inDocument(context); pass && pass->capture)
            pass->capture->text(content, length, false);
    }

    static void cdata(void *context, const xmlChar *content, int length)
    {
        if (DocumentPass *pass = inDocument(context); pass && pass->capture)
            pass->capture->text(content, length, true);
    }

    // Shared by the three adapters below, which only drop the arguments that their callback types
    // require.
    static void otherNode(void *context)
    {
        if (DocumentPass *pass = inDocument(context); pass && pass->capture)
            pass->capture->otherNode();
    }
    static void comment(void *context, const xmlChar *) { otherNode(context); }
    static void reference(void *context, const xmlChar *) { otherNode(context); }
    static void instruction(void *context, const xmlChar *, const xmlChar *) { otherNode(context); }

    static void collectError(void *context, xmlErrorPtr error)
    {
        DocumentPass &pass = of(context);
        if (!error || error->level < XML_ERR_ERROR || !pass.firstError.isEmpty())
            return;
        pass.firstError = fromXml(reinterpret_cast<const xmlChar *>(error->message)).trimmed();
        if (error->line > 0)
            pass.firstError += Messages::AtLine(error->line);
    }

    // Parses the document; stop() ends the parse early, for a reason the caller raises after.
    void run(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw UncDocumentError(Messages::FileNotOpened(QDir::toNativeSeparators(path), file.errorString()));
        // The standard handlers keep the DTD and its entities; the content goes nowhere.
        xmlSAXHandler sax;
        xmlSAXVersion(&sax, 2);
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = text;
        sax.ignorableWhitespace = text;
        sax.cdataBlock = cdata;
        sax.comment = comment;
        sax.reference = reference;
        sax.processingInstruction = instruction;
        sax.serror = collectError;
        main = xmlCreateIOParserCtxt(&sax, nullptr, readFromFile, closeNothing, &file, XML_CHAR_ENCODING_NONE);
        if (!main)
            throw UncDocumentError(Messages::FileNotRead(QDir::toNativeSeparators(path)));
        main->_private = this;
        xmlCtxtUseOptions(main, kParseOptions);
        xmlParseDocument(main);
        // The parser takes a NUL character, bytes its encoding cannot read and a failed read
        // for the end of the input: what follows stays unread.
        const bool readToTheEnd = !main->input || (main->input->cur >= main->input->end &&
                                                   (!main->input->buf || main->input->buf->error == 0));
        const bool wellFormed = main->wellFormed != 0;
        if (main->myDoc)
            xmlFreeDoc(main->myDoc);
        main->myDoc = nullptr;
        xmlFreeParserCtxt(main);
        main = nullptr;
        if (wrongRoot)
            throw UncDocumentError(Messages::XmlWrongRoot(rootName));
        if (!wellFormed || !firstError.isEmpty())
            throw UncDocumentError(firstError.isEmpty() ? Messages::XmlMalformed() : firstError);
        if (!stopped && !readToTheEnd)
            throw UncDocumentError(Messages::XmlBadBytes());
    }

    void stop()
    {
        // May be called only from within a running parse, since main is null before and after it.
        stopped = true;
        xmlStopParser(main);
    }
};
} // namespace

UncDocumentReader::UncDocumentReader(const QString &path)
{
    // Both calls prepare the decoding of the declared encoding and so precede any parsing. The
    // file is then read in full to check and count it, and opened a second time for the walk
    // through the items.
    DecodeGb2312LabelsAsGbk();
    UseGbkDecodingTable();
    DocumentPass counting;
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
        m_pass->fail(Messages::XmlMalformed());
    m_current = TXMLForImportCorpDetailType(node);
    return true;
}

std::unique_ptr<UncDocumentReader> LoadImportData(const QString &path)
{
    return std::make_unique<UncDocumentReader>(path);
}

const char *UncImportItem::fieldName(Field field)
{
    return kImportedFieldNames[int(field)];
}

QString UncImportItem::read(const Text &text)
{
    if (!text.notTextElement.isEmpty())
        throw UncDocumentError(Messages::NotTextElement(text.notTextElement));
    return text.value;
}

namespace {
// A text through the element views, its refusal kept instead of raised.
UncImportItem::Text importedText(const std::function<QString()> &read, const char *name)
{
    try {
        return {read(), QString()};
    } catch (const UncDocumentError &) {
        return {QString(), QString::fromLatin1(name)};
    }
}
} // namespace

UncImportItem ImportedTexts(const TXMLForImportCorpDetailType &item)
{
    UncImportItem texts;
    const TXMLForImportC_c_corp_infoType corp = item.C_c_corp_info();
    const TXMLForImportS_c_corp_addType license = item.S_c_corp_add();
#define MERVANTA_UNC_VIEW_TEXT(name)                                                                                   \
    texts.field(UncImportItem::Field::name) = importedText([&] { return owner.name(); }, #name);
    {
        const auto &owner = corp;
        MERVANTA_UNC_IMPORTED_CORP_INFO_TEXTS(MERVANTA_UNC_VIEW_TEXT)
    }
    {
        const auto &owner = license;
        MERVANTA_UNC_IMPORTED_CORP_ADD_TEXTS(MERVANTA_UNC_VIEW_TEXT)
    }
#undef MERVANTA_UNC_VIEW_TEXT
    const TXMLForImportC_c_storehouse_info_listType storehouses = item.C_c_storehouse_info_list();
    for (int i = 0; i < storehouses.count(); ++i) {
        const TXMLForImportC_c_storehouse_infoType storehouse = storehouses.item(i);
        texts.addresses().append(importedText([&] { return storehouse.address(); }, kAddressName));
    }
    return texts;
}

namespace {
// Fills an item from its spool record; false for a record cut short.
bool decodeSpoolRecord(const QByteArray &record, UncImportItem &item)
{
    SpoolRecord::Reader reader(record);
    for (int i = 0; i < UncImportItem::FieldCount; ++i)
        if (!reader.text(item.field(UncImportItem::Field(i)), kImportedFieldNames[i]))
            return false;
    quint32 addresses = 0;
    if (!reader.number(addresses))
        return false;
    item.addresses().resize(0);
    for (quint32 i = 0; i < addresses; ++i)
        if (!reader.text(item.addresses().emplace_back(), kAddressName))
            return false;
    return true;
}
} // namespace

// The spool file: the records of the pass, written through a buffer, then read from the
// start. A run of skipped items is one entry that holds their number.
struct UncImportReader::Spool {
    QTemporaryFile file;
    QByteArray buffer;
    QByteArray record;
    quint32 skippedRun = 0; // skipped items not yet written (adding), or not yet handed out (reading)
    bool failed = false;

    explicit Spool(const QString &documentPath)
        : file(QFileInfo(documentPath).absolutePath() + QStringLiteral("/XXXXXX.spool"))
    {
        if (!file.open())
            throw MervantaError(
                Messages::TempFileNotCreated(QDir::toNativeSeparators(file.fileTemplate()), file.errorString()));
    }

    // False when the file cannot be written.
    bool add(const QByteArray &itemRecord)
    {
        putSkippedRun();
        SpoolRecord::putNumber(buffer, quint32(itemRecord.size()));
        buffer.append(itemRecord);
        return buffer.size() < kBufferBytes || flush();
    }

    void addSkipped()
    {
        if (++skippedRun == kSkippedRunMark)
            putSkippedRun();
    }

    void putSkippedRun()
    {
        if (skippedRun == 0)
            return;
        SpoolRecord::putNumber(buffer, kSkippedRunMark);
        SpoolRecord::putNumber(buffer, skippedRun);
        skippedRun = 0;
    }

    bool flush()
    {
        if (!buffer.isEmpty() && !WriteAll(file, buffer))
            return false;
        buffer.resize(0);
        return true;
    }

    void rewind()
    {
        putSkippedRun();
        if (!flush() || !file.flush() || !file.seek(0))
            raiseWriteFailure();
        buffer = QByteArray();
    }

    [[noreturn]] void raiseWriteFailure() const
    {
        throw MervantaError(
            Messages::TempFileNotWritten(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }

    // The next item: its texts, or for a skipped one empty texts.
    void read(UncImportItem &item)
    {
        if (skippedRun == 0) {
            const quint32 size = readNumber();
            if (size == kSkippedRunMark) {
                skippedRun = readNumber();
                if (skippedRun == 0)
                    raiseDamaged();
            } else {
                record.resize(qsizetype(size));
                if (file.read(record.data(), size) != qint64(size) || !decodeSpoolRecord(record, item))
                    raiseDamaged();
                return;
            }
        }
        --skippedRun;
        static const UncImportItem skipped;
        item = skipped;
    }

    quint32 readNumber()
    {
        quint32 number = 0;
        if (file.read(reinterpret_cast<char *>(&number), sizeof number) != qint64(sizeof number))
            raiseDamaged();
        return number;
    }

    [[noreturn]] void raiseDamaged() const
    {
        throw MervantaError(
            Messages::TempFileNotReadBack(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }

    static constexpr qsizetype kBufferBytes = 1 << 20;
    // In place of a record's size: a run of skipped items follows, their number.
    static constexpr quint32 kSkippedRunMark = 0xFFFFFFFFu;
};

UncImportReader::UncImportReader(const QString &path, std::function<bool(const UncImportItem &)> skipped)
{
    DecodeGb2312LabelsAsGbk();
    UseGbkDecodingTable();
    m_spool = std::make_unique<Spool>(path);
    Spool &spool = *m_spool;
    DocumentPass pass;
    UncImportItem item;
    ItemCapture capture([&](const QByteArray &record) {
        if (spool.failed)
            return;
        if (skipped && decodeSpoolRecord(record, item) && skipped(item)) {
            spool.addSkipped();
        } else if (!spool.add(record)) {
            spool.failed = true;
            pass.stop();
        }
    });
    pass.capture = &capture;
    try {
        pass.run(path);
    } catch (const UncDocumentError &) {
        if (spool.failed)
            spool.raiseWriteFailure();
        throw;
    }
    if (spool.failed)
        spool.raiseWriteFailure();
    spool.rewind();
    m_count = pass.count;
}

UncImportReader::~UncImportReader() = default;

bool UncImportReader::next()
{
    // Every counted CorpDetail has left one record, so the count alone tells when the spool is
    // used up. Each call overwrites m_current with the next record.
    if (m_read >= m_count)
        return false;
    m_spool->read(m_current);
    ++m_read;
    return true;
}
