#include "exchange/XlsxReader.h"

#include "core/Messages.h"
#include "exchange/XlsxPartEvents.h"
#include "exchange/XmlPieces.h"
#include "exchange/ZipPackage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include <libxml/xmlreader.h>
#include <zip.h>

namespace {
// Why a package or part is refused.
struct Refused {
    QString reason;
    bool malformed = false; // the XML of a part (or of a piece of it) does not read
};

[[noreturn]] void refuse(const QString &reason)
{
    throw Refused{reason};
}

const QString DamagedText = Messages::WorkbookDamaged();

bool failWith(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}

// Never an external entity, an external DTD or a network access; the parser's default
// limits on text and depth stay in force.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_COMPACT;

bool sameName(const xmlChar *name, const char *expected)
{
    return name && std::strcmp(reinterpret_cast<const char *>(name), expected) == 0;
}

bool endsWith(const xmlChar *text, const char *suffix)
{
    if (!text)
        return false;
    const std::size_t length = std::strlen(reinterpret_cast<const char *>(text));
    const std::size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength &&
           std::memcmp(reinterpret_cast<const char *>(text) + length - suffixLength, suffix, suffixLength) == 0;
}

QString fromXml(const xmlChar *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// Texts in a workbook write the characters XML cannot carry as _xHHHH_ (and a literal
// "_x" as _x005F_x).
QString decodeEscapes(QString text)
{
    if (!text.contains(QStringLiteral("_x")))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                result.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        result.append(text.at(i));
    }
    return result;
}

// A part's name in the package from a relationship's target, relative to the folder of
// the part holding the relationship or absolute from the package's root. Refused when it
// leads outside the package.
QString resolvePart(const QString &sourceFolder, const QString &target)
{
    QString path = target;
    path.replace(u'\\', u'/');
    const qsizetype query = path.indexOf(u'#');
    if (query >= 0)
        path.truncate(query);
    if (path.contains(QStringLiteral("://")) || path.startsWith(QStringLiteral("//")))
        refuse(Messages::PartOutsidePackage(target));
    const QString joined = path.startsWith(u'/') ? path.mid(1) : sourceFolder + path;
    QStringList steps;
    for (const QString &step : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (step == QStringLiteral("."))
            continue;
        if (step == QStringLiteral("..")) {
            if (steps.isEmpty())
                refuse(Messages::PartOutsidePackage(target));
            steps.removeLast();
            continue;
        }
        steps.append(QUrl::fromPercentEncoding(step.toUtf8()));
    }
    if (steps.isEmpty())
        refuse(Messages::PartOutsidePackage(target));
    return steps.join(u'/');
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relationshipsOf(const QString &part)
{
    return folderOf(part) + QStringLiteral("_rels/") + part.mid(part.lastIndexOf(u'/') + 1) + QStringLiteral(".rels");
}

// The characters of an attribute value or text of the streaming reader (none for a null one).
std::string_view textOf(const xmlChar *text)
{
    return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
}

// A cell reference such as "AB12" as 0-based row and column; false when it is not one
// inside the grid.
bool parseReference(std::string_view text, quint32 &row, quint32 &column)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    quint32 c = 0, r = 0;
    int letters = 0, digits = 0;
    for (; p < end && *p >= 'A' && *p <= 'Z' && letters < 4; ++p, ++letters)
        c = c * 26 + quint32(*p - 'A' + 1);
    for (; p < end && *p >= '0' && *p <= '9' && digits < 8; ++p, ++digits)
        r = r * 10 + quint32(*p - '0');
    if (p != end || letters == 0 || digits == 0 || c > quint32(XlsxReader::MaxColumns) || r == 0 ||
        r > quint32(XlsxReader::MaxRows))
        return false;
    row = r - 1;
    column = c - 1;
    return true;
}

bool parseNumber(std::string_view text, double &value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin < end && *begin == ' ')
        ++begin;
    while (end > begin && end[-1] == ' ')
        --end;
    if (begin < end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return begin < end && error == std::errc() && stop == end;
}

bool parseIndex(std::string_view text, qint64 &value)
{
    double number = 0;
    if (!parseNumber(text, number) || number < 0 || number != qint64(number) || number > 2147483647.0)
        return false;
    value = qint64(number);
    return true;
}
} // namespace

// The open zip package, its parts read through a budget of expanded bytes.
struct XlsxReader::Package {
    zip_t *archive = nullptr;
    // Bytes the parts may still expand to, shared by the package's openings.
    std::shared_ptr<std::atomic<qint64>> budget = std::make_shared<std::atomic<qint64>>(0);

    ~Package()
    {
        if (archive)
            zip_discard(archive);
    }

    bool has(const QString &part) const
    {
        return zip_name_locate(archive, part.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }
};

namespace {
// A part of the package opened for reading; refused when it is missing, encrypted or
// declares more bytes than the package may still expand to.
zip_file_t *openPart(XlsxReader::Package &package, const QString &part)
{
    const zip_int64_t index = zip_name_locate(package.archive, part.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        refuse(Messages::PartMissing(part));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(package.archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > zip_uint64_t(std::max<qint64>(package.budget->load(), 0)))
        refuse(Messages::WorkbookTooLarge());
    zip_file_t *file = zip_fopen_index(package.archive, zip_uint64_t(index), 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(package.archive));
        refuse(code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP
                   ? Messages::WorkbookEncrypted()
                   : DamagedText);
    }
    return file;
}

// Takes bytes of an open part, counted against the package's budget; refuses a damaged entry
// and one expanding beyond the budget.
qint64 readBytes(XlsxReader::Package &package, zip_file_t *file, char *buffer, qint64 length)
{
    const zip_int64_t read = zip_fread(file, buffer, zip_uint64_t(length));
    if (read < 0)
        refuse(DamagedText);
    if (package.budget->fetch_sub(read) - read < 0)
        refuse(Messages::WorkbookTooLarge());
    return read;
}

struct ClosePartFile {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using PartFile = std::unique_ptr<zip_file_t, ClosePartFile>;

// Where a reader takes the bytes after those it was given: up to length bytes into buffer,
// 0 at the end; throws Refused.
using ReadRest = std::function<qint64(char *buffer, qint64 length)>;

// A part's bytes inflated on a thread of their own, a few blocks ahead of the one taking them.
class PartStream {
public:
    PartStream(XlsxReader::Package &package, const QString &part) : m_file(openPart(package, part))
    {
        m_thread = std::thread([this, &package] { inflate(package); });
    }
    ~PartStream()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    PartStream(const PartStream &) = delete;
    PartStream &operator=(const PartStream &) = delete;

    // The next block, empty at the end; throws the refusal of reading.
    QByteArray take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_blocks.empty() || m_done; });
        if (m_blocks.empty()) {
            if (m_failure)
                throw *m_failure;
            return {};
        }
        QByteArray block = std::move(m_blocks.front());
        m_blocks.pop_front();
        m_changed.notify_all();
        return block;
    }
    // Up to length bytes into buffer, 0 at the end.
    qint64 read(char *buffer, qint64 length)
    {
        if (m_takenAt == m_taken.size()) {
            m_taken = take();
            m_takenAt = 0;
        }
        const qint64 copied = std::min<qint64>(length, m_taken.size() - m_takenAt);
        std::memcpy(buffer, m_taken.constData() + m_takenAt, std::size_t(copied));
        m_takenAt += copied;
        return copied;
    }

private:
    static constexpr qsizetype BlockBytes = 256 * 1024;
    static constexpr std::size_t BlocksAhead = 8;

    void inflate(XlsxReader::Package &package)
    {
        for (;;) {
            QByteArray block(BlockBytes, Qt::Uninitialized);
            std::optional<Refused> failure;
            qint64 read = 0;
            try {
                read = readBytes(package, m_file.get(), block.data(), BlockBytes);
            } catch (const Refused &refused) {
                failure = refused;
            }
            std::unique_lock lock(m_mutex);
            if (failure || read == 0) {
                m_failure = std::move(failure);
                m_done = true;
                m_changed.notify_all();
                return;
            }
            block.truncate(qsizetype(read));
            m_changed.wait(lock, [this] { return m_blocks.size() < BlocksAhead || m_stopped; });
            if (m_stopped)
                return;
            m_blocks.push_back(std::move(block));
            m_changed.notify_all();
        }
    }

    PartFile m_file;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_blocks;
    bool m_done = false;
    bool m_stopped = false;
    std::optional<Refused> m_failure;
    QByteArray m_taken; // the block being read
    qint64 m_takenAt = 0;
};

// One of the small parts of the package (relationships, workbook, styles) streamed through
// libxml2's reader.
class PartReader {
public:
    PartReader(XlsxReader::Package &package, const QString &part)
        : m_part(part),
          m_read([&package, file = std::shared_ptr<zip_file_t>(openPart(package, part), ClosePartFile())](
                     char *buffer, qint64 length) { return readBytes(package, file.get(), buffer, length); })
    {
        m_reader = xmlReaderForIO(&PartReader::readPart, &PartReader::closeNothing, this, part.toUtf8().constData(),
                                  nullptr, kParseOptions);
        if (!m_reader)
            refuse(DamagedText);
        xmlTextReaderSetStructuredErrorHandler(m_reader, &PartReader::collectError, this);
    }
    ~PartReader()
    {
        if (m_reader)
            xmlFreeTextReader(m_reader);
    }
    PartReader(const PartReader &) = delete;
    PartReader &operator=(const PartReader &) = delete;

    // Moves to the next node; false at the end of the part. Refuses a malformed part, a
    // document type declaration and an entity reference.
    bool next() { return arrive(xmlTextReaderRead(m_reader)); }

private:
    bool arrive(int result)
    {
        if (m_overBudget)
            refuse(Messages::WorkbookTooLarge());
        if (result < 0 || m_readFailed || !m_error.isEmpty())
            refuse(m_error.isEmpty() ? DamagedText : Messages::WorkbookDamagedBecause(m_error));
        if (result == 0)
            return false;
        m_type = xmlTextReaderNodeType(m_reader);
        if (m_type == XML_READER_TYPE_DOCUMENT_TYPE || m_type == XML_READER_TYPE_ENTITY_REFERENCE ||
            m_type == XML_READER_TYPE_ENTITY)
            refuse(Messages::PartHasDoctype(m_part));
        return true;
    }

public:
    bool isElement() const { return m_type == XML_READER_TYPE_ELEMENT; }
    bool isEnd() const { return m_type == XML_READER_TYPE_END_ELEMENT; }
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(m_reader) == 1; }
    const xmlChar *name() const { return xmlTextReaderConstLocalName(m_reader); }
    const xmlChar *namespaceUri() const { return xmlTextReaderConstNamespaceUri(m_reader); }
    int depth() const { return xmlTextReaderDepth(m_reader); }

    // Calls f(localName, namespaceUri, value) for each attribute of the current element.
    template <class F> void forAttributes(F f)
    {
        if (xmlTextReaderHasAttributes(m_reader) != 1)
            return;
        while (xmlTextReaderMoveToNextAttribute(m_reader) == 1)
            f(xmlTextReaderConstLocalName(m_reader), xmlTextReaderConstNamespaceUri(m_reader),
              xmlTextReaderConstValue(m_reader));
        xmlTextReaderMoveToElement(m_reader);
    }

private:
    static int readPart(void *context, char *buffer, int length)
    {
        auto *self = static_cast<PartReader *>(context);
        try {
            return int(self->m_read(buffer, length));
        } catch (const Refused &refused) {
            (refused.reason == DamagedText ? self->m_readFailed : self->m_overBudget) = true;
            return -1;
        }
    }
    static int closeNothing(void *) { return 0; }
    static void collectError(void *context, xmlErrorPtr error)
    {
        auto *self = static_cast<PartReader *>(context);
        if (error && error->level >= XML_ERR_ERROR && self->m_error.isEmpty())
            self->m_error = QString::fromUtf8(error->message ? error->message : "").trimmed();
    }

    QString m_part;
    ReadRest m_read;
    xmlTextReaderPtr m_reader = nullptr;
    int m_type = 0;
    bool m_readFailed = false;
    bool m_overBudget = false;
    QString m_error;
};

struct Relationship {
    QString type;   // the last step of the relationship type: officeDocument, worksheet, ...
    QString target; // the part it leads to
    bool external = false;
};

// The relationships of a part (none when it has no relationships part), by id.
QHash<QString, Relationship> readRelationships(XlsxReader::Package &package, const QString &source)
{
    QHash<QString, Relationship> relationships;
    const QString part = source.isEmpty() ? QStringLiteral("_rels/.rels") : relationshipsOf(source);
    if (!package.has(part))
        return relationships;
    PartReader reader(package, part);
    while (reader.next()) {
        if (!reader.isElement() || !sameName(reader.name(), "Relationship"))
            continue;
        QString id, target;
        Relationship relationship;
        reader.forAttributes([&](const xmlChar *name, const xmlChar *, const xmlChar *value) {
            if (sameName(name, "Id"))
                id = fromXml(value);
            else if (sameName(name, "Type"))
                relationship.type = fromXml(value).section(u'/', -1);
            else if (sameName(name, "Target"))
                target = fromXml(value);
            else if (sameName(name, "TargetMode"))
                relationship.external = sameName(value, "External");
        });
        if (!relationship.external)
            relationship.target = resolvePart(folderOf(source), target);
        relationships.insert(id, relationship);
    }
    return relationships;
}

// The one relationship of a type, or an empty one.
Relationship relationshipOfType(const QHash<QString, Relationship> &relationships, const QString &type)
{
    for (const Relationship &relationship : relationships)
        if (relationship.type == type)
            return relationship;
    return {};
}

bool isSpreadsheetNamespace(const xmlChar *uri)
{
    return endsWith(uri, "/spreadsheetml/2006/main") || endsWith(uri, "/ooxml/spreadsheetml/main");
}

// The text of an <si> or <is> element as the parser goes through it: its own <t> or the <t>
// of its runs, without the phonetic runs (<rPh>) and the runs' fonts (<rPr>). Depths are
// those of the elements inside the item.
class StringItem {
public:
    void startElement(const char *name, int depth)
    {
        if (m_fontDepth >= 0)
            return;
        if (std::strcmp(name, "rPr") == 0)
            m_fontDepth = depth; // a run's font: nothing of the text
        else if (std::strcmp(name, "rPh") == 0)
            m_phoneticDepth = depth;
        else if (std::strcmp(name, "t") == 0 && m_phoneticDepth < 0)
            m_inText = true;
    }
    void endElement(const char *name, int depth)
    {
        if (m_fontDepth >= 0) {
            if (depth == m_fontDepth)
                m_fontDepth = -1;
        } else if (std::strcmp(name, "t") == 0) {
            m_inText = false;
        } else if (depth == m_phoneticDepth) {
            m_phoneticDepth = -1;
        }
    }
    void text(std::string_view text)
    {
        if (m_inText && m_fontDepth < 0)
            m_text.append(text.data(), qsizetype(text.size()));
    }
    // The item's text; the next item starts empty.
    QString take()
    {
        QString text = decodeEscapes(QString::fromUtf8(m_text));
        m_text.resize(0);
        m_inText = false;
        m_phoneticDepth = m_fontDepth = -1;
        return text;
    }

private:
    QByteArray m_text;
    bool m_inText = false;
    int m_phoneticDepth = -1;
    int m_fontDepth = -1;
};

// Parses the bytes of a part given so far (a piece of the part, or the head of the part's
// rest) and then the rest (if any) into a handler. Refuses a malformed part and a document
// type declaration, and passes on the refusal of reading the bytes.
void parsePart(const QString &part, const QByteArray &head, const ReadRest &rest, XlsxPartHandler &handler)
{
    qsizetype headAt = 0;
    const XlsxPartOutcome outcome = ParseXlsxPart(
        [&](char *buffer, qsizetype length) -> qsizetype {
            if (headAt < head.size()) {
                const qsizetype taken = std::min<qsizetype>(length, head.size() - headAt);
                std::memcpy(buffer, head.constData() + headAt, std::size_t(taken));
                headAt += taken;
                return taken;
            }
            return rest ? qsizetype(rest(buffer, length)) : 0;
        },
        handler);
    if (outcome.kind == XlsxPartOutcome::DocumentType)
        refuse(Messages::PartHasDoctype(part));
    if (outcome.kind == XlsxPartOutcome::Malformed)
        throw Refused{outcome.error.isEmpty() ? DamagedText : Messages::WorkbookDamagedBecause(outcome.error), true};
}

// Bytes of a part a piece holds at least before it is cut, and at most while no cut is found.
constexpr qsizetype kPieceBytes = 2 * 1048576;
constexpr qsizetype kMaxPendingBytes = 64 * 1048576;

// A part read in pieces side by side (see XmlPieces), each by readPiece(head, rest) on a
// thread of its own, a few at a time; takePiece(result) is given the pieces' results on the
// calling thread in the part's order. A refusal is the first in the part's order. When a
// piece does not read, the part is read on from its start as one, after restart() (the
// results after it are dropped); so it is when the part cannot be cut: its rest streams
// through one reader on the calling thread.
template <class ReadPiece, class TakePiece, class Restart>
void readInPieces(XlsxReader::Package &package, const QString &part, XmlPieces cutter, ReadPiece readPiece,
                  TakePiece takePiece, Restart restart)
{
    using Result = decltype(readPiece(QByteArray(), ReadRest()));
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
    std::deque<std::future<Result>> running;
    const auto finishOldest = [&] {
        std::future<Result> oldest = std::move(running.front());
        running.pop_front();
        std::optional<Result> result;
        try {
            result = oldest.get();
        } catch (const Refused &refused) {
            if (!refused.malformed)
                throw;
            // The cut after it may have fallen inside markup: what comes after it reads again as one.
            for (std::future<Result> &later : running)
                later.wait();
            running.clear();
            cutter.readOnFromOldest();
            restart();
            return;
        }
        cutter.pieceRead();
        takePiece(std::move(*result));
    };
    // Each piece cut on a thread of its own, a few at a time.
    const auto startPieces = [&] {
        for (QByteArray &piece : cutter.takePieces()) {
            if (running.size() >= workers)
                finishOldest();
            if (!cutter.cutting())
                return;
            running.push_back(std::async(
                std::launch::async, [&readPiece, piece = std::move(piece)] { return readPiece(piece, ReadRest()); }));
        }
    };
    PartStream stream(package, part);
    bool atEnd = false;
    while (cutter.cutting() && !atEnd) {
        QByteArray block;
        try {
            block = stream.take();
        } catch (const Refused &refused) {
            // A refusal of what comes after the running pieces waits for them: their own
            // refusal comes first, and a piece not read reads again up to the refusal.
            while (!running.empty())
                finishOldest();
            if (cutter.cutting())
                throw refused;
            break;
        }
        atEnd = block.isEmpty();
        if (atEnd)
            cutter.end(); // the rest too is read beside the running pieces
        else
            cutter.append(block.constData(), block.size());
        startPieces();
    }
    while (!running.empty())
        finishOldest();
    if (cutter.cutting())
        return; // the part's end was in the last piece
    takePiece(
        readPiece(cutter.takeRest(), [&stream](char *buffer, qint64 length) { return stream.read(buffer, length); }));
}

// Texts read on a thread of a piece, kept in one block: the strings that outlive the piece
// are made by the thread taking them, so they do not scatter over the memory of the
// threads that come and go.
struct PieceTexts {
    QString texts;
    std::vector<qsizetype> ends; // where each text ends in texts

    qsizetype add(const QString &text)
    {
        texts += text;
        ends.push_back(texts.size());
        return qsizetype(ends.size()) - 1;
    }
    QString text(std::size_t i) const
    {
        const qsizetype begin = i == 0 ? 0 : ends[i - 1];
        return texts.mid(begin, ends[i] - begin);
    }
};

// The texts of the <si> items of (a piece of) the shared string table, counted into the
// table's totals as they come; refused once the table grows too large.
class StringItems : public XlsxPartHandler {
public:
    StringItems(std::atomic<qint64> &strings, std::atomic<qint64> &characters)
        : m_strings(strings), m_characters(characters)
    {
    }
    PieceTexts take() { return std::move(m_items); }

    void startElement(const char *name, const XlsxAttributes &) override
    {
        const int depth = m_depth++;
        if (m_itemDepth >= 0)
            m_item.startElement(name, depth);
        else if (std::strcmp(name, "si") == 0)
            m_itemDepth = depth;
    }
    void endElement(const char *name) override
    {
        const int depth = --m_depth;
        if (m_itemDepth < 0)
            return;
        if (depth > m_itemDepth) {
            m_item.endElement(name, depth);
            return;
        }
        m_itemDepth = -1;
        const QString item = m_item.take();
        m_items.add(item);
        if (m_strings.fetch_add(1) + 1 > XlsxReader::MaxSharedStrings ||
            m_characters.fetch_add(item.size()) + item.size() > XlsxReader::MaxSharedChars)
            refuse(Messages::SharedStringsTooLarge());
    }
    void text(std::string_view text) override
    {
        if (m_itemDepth >= 0)
            m_item.text(text);
    }

private:
    std::atomic<qint64> &m_strings;
    std::atomic<qint64> &m_characters;
    PieceTexts m_items;
    StringItem m_item;
    int m_depth = 0;
    int m_itemDepth = -1; // of the <si> being read
};

QStringList readSharedStrings(XlsxReader::Package &package, const QString &part)
{
    std::atomic<qint64> count = 0, characters = 0;
    QStringList strings;
    qint64 taken = 0; // characters of the strings taken
    readInPieces(
        package, part, XmlPieces({"sst"}, "si", {}, kPieceBytes, kMaxPendingBytes),
        [&](const QByteArray &head, const ReadRest &rest) {
            StringItems items(count, characters);
            parsePart(part, head, rest, items);
            return items.take();
        },
        [&](PieceTexts piece) {
            for (std::size_t i = 0; i < piece.ends.size(); ++i)
                strings.append(piece.text(i));
            taken += piece.texts.size();
        },
        [&] {
            count = strings.size();
            characters = taken;
        });
    return strings;
}

// The number format of each cell format (cellXfs) of the styles part.
std::vector<NumberFormat> readCellFormats(XlsxReader::Package &package, const QString &part)
{
    QHash<qint64, QString> codes;
    std::vector<qint64> ids;
    PartReader reader(package, part);
    int cellXfsDepth = -1;
    while (reader.next()) {
        if (reader.isEnd() && reader.depth() == cellXfsDepth)
            cellXfsDepth = -1;
        if (!reader.isElement())
            continue;
        if (sameName(reader.name(), "numFmt")) {
            qint64 id = -1;
            QString code;
            reader.forAttributes([&](const xmlChar *name, const xmlChar *, const xmlChar *value) {
                if (sameName(name, "numFmtId"))
                    parseIndex(textOf(value), id);
                else if (sameName(name, "formatCode"))
                    code = fromXml(value);
            });
            if (id >= 0)
                codes.insert(id, code);
        } else if (sameName(reader.name(), "cellXfs")) {
            if (!reader.isEmptyElement())
                cellXfsDepth = reader.depth();
        } else if (sameName(reader.name(), "xf") && cellXfsDepth >= 0 && reader.depth() == cellXfsDepth + 1) {
            qint64 id = 0;
            reader.forAttributes([&](const xmlChar *name, const xmlChar *, const xmlChar *value) {
                if (sameName(name, "numFmtId") && !parseIndex(textOf(value), id))
                    id = 0;
            });
            if (ids.size() >= std::size_t(1 << 20))
                refuse(Messages::TooManyCellFormats());
            ids.push_back(id);
        }
    }
    std::vector<NumberFormat> formats;
    formats.reserve(ids.size());
    for (const qint64 id : ids)
        formats.push_back(NumberFormat::of(int(std::min<qint64>(id, 1 << 30)), codes.value(id)));
    return formats;
}

// A spreadsheet serial number of an ISO 8601 date or date and time (cells of type "d").
bool isoSerial(const QString &text, bool mode1904, double &serial)
{
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return false;
        moment = QDateTime(date, QTime(0, 0));
    }
    // Days and the day's time as written, whatever the time zone.
    const QDate base = mode1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    serial = double(base.daysTo(moment.date())) + moment.time().msecsSinceStartOfDay() / 86400000.0;
    if (!mode1904 && serial < 61)
        serial -= 1; // the 29 February 1900 the 1900 system counts
    return true;
}

// The cells of (a piece of) a sheet's part holding a value, up to the end of its <sheetData>;
// the shared strings' cells are listed with their index in the table, their text left empty.
struct SheetCells {
    struct Cell {
        quint32 row;
        quint32 column;
        qsizetype text; // in texts; -1 for a shared string's cell
    };
    std::vector<Cell> cells;
    PieceTexts texts;
    std::vector<std::pair<std::size_t, qint64>> stringCells; // cell, index in the table
};

// Reads (a piece of) a sheet's part into its SheetCells, up to the end of its <sheetData>.
class SheetCellsReader : public XlsxPartHandler {
public:
    SheetCellsReader(const std::vector<NumberFormat> &formats, bool mode1904) : m_formats(formats), m_mode1904(mode1904)
    {
    }
    SheetCells take() { return std::move(m_result); }

    void startElement(const char *name, const XlsxAttributes &attributes) override
    {
        const int depth = m_depth++;
        if (m_inlineDepth >= 0) {
            m_inlineItem.startElement(name, depth);
            return;
        }
        if (!m_inSheetData) {
            m_inSheetData = std::strcmp(name, "sheetData") == 0;
            return;
        }
        if (std::strcmp(name, "row") == 0) {
            quint32 next = m_anyRow ? m_row + 1 : 0;
            for (int i = 0; i < attributes.size(); ++i) {
                qint64 number = 0;
                if (std::strcmp(attributes.localName(i), "r") == 0) {
                    if (!parseIndex(attributes.value(i), number) || number < 1 || number > XlsxReader::MaxRows)
                        refuse(DamagedText);
                    next = quint32(number - 1);
                }
            }
            m_row = next;
            m_anyRow = true;
            m_column = 0;
        } else if (std::strcmp(name, "c") == 0) {
            m_type[0] = 0;
            m_style = 0;
            m_value.resize(0);
            m_inlineText.clear();
            m_hasValue = m_inValue = false;
            quint32 cellRow = m_row, cellColumn = m_column;
            for (int i = 0; i < attributes.size(); ++i) {
                const char *attribute = attributes.localName(i);
                const std::string_view text = attributes.value(i);
                if (std::strcmp(attribute, "r") == 0) {
                    if (!parseReference(text, cellRow, cellColumn))
                        refuse(DamagedText);
                } else if (std::strcmp(attribute, "t") == 0) {
                    const std::size_t length = std::min(text.size(), sizeof m_type - 1);
                    std::memcpy(m_type, text.data(), length);
                    m_type[length] = 0;
                } else if (std::strcmp(attribute, "s") == 0) {
                    qint64 number = 0;
                    m_style = parseIndex(text, number) ? quint32(std::min<qint64>(number, 1 << 30)) : 0;
                }
            }
            if (cellColumn >= quint32(XlsxReader::MaxColumns))
                refuse(DamagedText);
            m_row = cellRow;
            m_anyRow = true;
            m_column = cellColumn;
        } else if (std::strcmp(name, "v") == 0) {
            m_hasValue = m_inValue = true;
        } else if (std::strcmp(name, "is") == 0) {
            m_inlineDepth = depth;
        }
    }
    void endElement(const char *name) override
    {
        const int depth = --m_depth;
        if (m_inlineDepth >= 0) {
            if (depth > m_inlineDepth) {
                m_inlineItem.endElement(name, depth);
            } else {
                m_inlineText = m_inlineItem.take();
                m_inlineDepth = -1;
            }
            return;
        }
        if (std::strcmp(name, "v") == 0)
            m_inValue = false;
        else if (std::strcmp(name, "sheetData") == 0)
            finish();
        else if (std::strcmp(name, "c") == 0)
            storeCell();
    }
    void text(std::string_view text) override
    {
        if (m_inlineDepth >= 0)
            m_inlineItem.text(text);
        else if (m_inValue)
            m_value.append(text.data(), qsizetype(text.size()));
    }

private:
    bool typeIs(const char *name) const { return std::strcmp(m_type, name) == 0; }

    // The text of the cell just read, by its type and format.
    void storeCell()
    {
        QString text;
        if (typeIs("inlineStr")) {
            text = m_inlineText;
        } else if (m_hasValue) {
            const std::string_view raw(m_value.constData(), std::size_t(m_value.size()));
            const NumberFormat &format = m_style < m_formats.size() ? m_formats[m_style] : m_general;
            if (typeIs("s")) {
                qint64 index = 0;
                if (!parseIndex(raw, index))
                    refuse(DamagedText);
                m_result.stringCells.emplace_back(m_result.cells.size(), index);
                m_result.cells.push_back({m_row, m_column, -1});
            } else if (typeIs("str")) {
                text = decodeEscapes(QString::fromUtf8(m_value));
            } else if (typeIs("b")) {
                text = m_value.trimmed() == "1" || m_value.trimmed() == "true" ? QStringLiteral("TRUE")
                                                                               : QStringLiteral("FALSE");
            } else if (typeIs("e")) {
                text = QString::fromUtf8(m_value);
            } else if (typeIs("d")) {
                double serial = 0;
                if (!isoSerial(QString::fromUtf8(m_value).trimmed(), m_mode1904, serial))
                    refuse(DamagedText);
                // A date cell reads as its date unless its format shows the time alone.
                const NumberFormat::Kind kind =
                    format.kind() == NumberFormat::Kind::Time ? NumberFormat::Kind::Time : NumberFormat::Kind::Date;
                text = SerialDateText(serial, kind, m_mode1904);
            } else if (m_type[0] == 0 || typeIs("n")) {
                double number = 0;
                if (!parseNumber(raw, number)) {
                    if (!m_value.trimmed().isEmpty())
                        refuse(DamagedText);
                } else {
                    text = format.text(number, m_mode1904);
                }
            } else {
                refuse(DamagedText);
            }
        }
        if (!text.isEmpty())
            m_result.cells.push_back({m_row, m_column, m_result.texts.add(text)});
        ++m_column;
    }

    const std::vector<NumberFormat> &m_formats;
    const bool m_mode1904;
    const NumberFormat m_general;
    SheetCells m_result;
    int m_depth = 0;
    bool m_inSheetData = false;
    quint32 m_row = 0, m_column = 0;
    bool m_anyRow = false;
    // The cell being read.
    char m_type[12] = {}; // the cell's type attribute
    quint32 m_style = 0;
    QByteArray m_value;
    QString m_inlineText;
    bool m_inValue = false, m_hasValue = false;
    int m_inlineDepth = -1; // of its <is> being read
    StringItem m_inlineItem;
};
} // namespace

XlsxReader::XlsxReader() = default;

XlsxReader::~XlsxReader()
{
    close();
}

void XlsxReader::close()
{
    m_package.reset();
    m_sheets.clear();
    m_sheetParts.clear();
    m_hiddenSheets.clear();
    m_path.clear();
    m_sharedStringsPart.clear();
    m_stringsRead = false;
    m_strings.clear();
    m_cellFormats.clear();
    m_mode1904 = false;
    m_cells.clear();
    m_rowStarts.clear();
    m_rows = 0;
    m_columns = 0;
}

bool XlsxReader::open(const QString &path, QString *errorText)
{
    close();
    int code = 0;
    zip_t *archive = zip_open(ZipFileName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return failWith(errorText, code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_READ
                                       ? Messages::FileMissingOrUnreadable()
                                       : Messages::NotWorkbookZip());
    m_package = std::make_unique<Package>();
    m_package->archive = archive;
    m_package->budget->store(PackageExpansionLimit(QFileInfo(path).size()));
    m_path = path;
    try {
        const Relationship document =
            relationshipOfType(readRelationships(*m_package, QString()), QStringLiteral("officeDocument"));
        if (document.target.isEmpty())
            refuse(Messages::NotWorkbookNoDocument());
        const QString workbook = document.target;
        const QHash<QString, Relationship> parts = readRelationships(*m_package, workbook);

        bool isWorkbook = false;
        {
            PartReader reader(*m_package, workbook);
            while (reader.next()) {
                if (!reader.isElement())
                    continue;
                if (reader.depth() == 0) {
                    isWorkbook = sameName(reader.name(), "workbook") && isSpreadsheetNamespace(reader.namespaceUri());
                    if (!isWorkbook)
                        break;
                } else if (sameName(reader.name(), "workbookPr")) {
                    reader.forAttributes([&](const xmlChar *name, const xmlChar *, const xmlChar *value) {
                        if (sameName(name, "date1904"))
                            m_mode1904 = sameName(value, "1") || sameName(value, "true");
                    });
                } else if (sameName(reader.name(), "sheet")) {
                    QString name, id;
                    bool hidden = false;
                    reader.forAttributes([&](const xmlChar *attribute, const xmlChar *uri, const xmlChar *value) {
                        if (sameName(attribute, "name") && !uri)
                            name = fromXml(value);
                        else if (sameName(attribute, "id") && endsWith(uri, "/relationships"))
                            id = fromXml(value);
                        else if (sameName(attribute, "state") && !uri)
                            hidden = sameName(value, "hidden") || sameName(value, "veryHidden");
                    });
                    const Relationship sheet = parts.value(id);
                    if (sheet.type == QStringLiteral("worksheet")) {
                        if (sheet.external)
                            refuse(Messages::RefersOutsidePackage());
                        if (hidden)
                            m_hiddenSheets.append(int(m_sheets.size()));
                        m_sheets.append(name);
                        m_sheetParts.append(sheet.target);
                    } else if (sheet.type.isEmpty()) {
                        refuse(Messages::SheetWithoutPart(name));
                    }
                }
            }
        }
        if (!isWorkbook)
            refuse(Messages::NotWorkbook());

        for (const QString &type : {QStringLiteral("sharedStrings"), QStringLiteral("styles")}) {
            const Relationship part = relationshipOfType(parts, type);
            if (part.external)
                refuse(Messages::RefersOutsidePackage());
            if (part.target.isEmpty() || !m_package->has(part.target))
                continue;
            if (type == QStringLiteral("sharedStrings"))
                m_sharedStringsPart = part.target; // read beside the first sheet read
            else
                m_cellFormats = readCellFormats(*m_package, part.target);
        }
    } catch (const Refused &refused) {
        close();
        return failWith(errorText, refused.reason);
    }
    return true;
}

bool XlsxReader::selectSheet(int index, QString *errorText)
{
    m_cells.clear();
    m_rowStarts.clear();
    m_rows = 0;
    m_columns = 0;
    if (!m_package || index < 0 || index >= m_sheets.size())
        return failWith(errorText, Messages::SheetMissing());
    // The shared strings are read on a second opening of the package while this thread
    // reads the sheet; the sheet's string cells get their texts once both are done.
    std::future<QStringList> strings;
    if (!m_stringsRead && !m_sharedStringsPart.isEmpty()) {
        strings =
            std::async(std::launch::async, [path = m_path, part = m_sharedStringsPart, budget = m_package->budget] {
                Package own;
                int code = 0;
                own.archive = zip_open(ZipFileName(path).constData(), ZIP_RDONLY, &code);
                if (!own.archive)
                    refuse(DamagedText);
                own.budget = budget;
                return readSharedStrings(own, part);
            });
    }
    std::vector<Cell> cells;
    std::vector<std::pair<std::size_t, qint64>> stringCells; // cell, index in the table
    try {
        // A refused sheet stops the strings' reading too: no bytes left to expand.
        struct StopStringsOnFailure {
            std::shared_ptr<std::atomic<qint64>> budget;
            bool done = false;
            ~StopStringsOnFailure()
            {
                if (!done)
                    budget->store(std::numeric_limits<qint64>::min() / 2);
            }
        } stopStrings{m_package->budget};
        // Pieces of the sheet's rows, each starting at a row that gives its number.
        readInPieces(
            *m_package, m_sheetParts.at(index),
            XmlPieces({"worksheet", "sheetData"}, "row", "r", kPieceBytes, kMaxPendingBytes),
            [&](const QByteArray &head, const ReadRest &rest) {
                SheetCellsReader reader(m_cellFormats, m_mode1904);
                parsePart(m_sheetParts.at(index), head, rest, reader);
                return reader.take();
            },
            [&](SheetCells piece) {
                for (const auto &[cell, index] : piece.stringCells)
                    stringCells.emplace_back(cells.size() + cell, index);
                for (const SheetCells::Cell &cell : piece.cells)
                    cells.push_back(
                        {cell.row, cell.column, cell.text < 0 ? QString() : piece.texts.text(std::size_t(cell.text))});
            },
            [] {}); // what a sheet's piece carries over a cut is in its cells
        stopStrings.done = true;
        if (strings.valid()) {
            m_strings = strings.get();
            m_stringsRead = true;
        }
        for (const auto &[cell, index] : stringCells) {
            if (index >= m_strings.size())
                refuse(DamagedText);
            cells[cell].text = m_strings.at(qsizetype(index));
        }
    } catch (const Refused &refused) {
        return failWith(errorText, refused.reason);
    }
    if (!stringCells.empty())
        cells.erase(std::remove_if(cells.begin(), cells.end(), [](const Cell &cell) { return cell.text.isEmpty(); }),
                    cells.end());

    // Rows and cells come in order in what spreadsheet programs write; any other order is sorted.
    const auto before = [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    // A cell given twice keeps its last value.
    const auto last = std::unique(cells.rbegin(), cells.rend(),
                                  [](const Cell &a, const Cell &b) { return a.row == b.row && a.column == b.column; });
    cells.erase(cells.begin(), last.base());
    m_cells = std::move(cells);
    for (const Cell &cell : m_cells)
        m_columns = std::max(m_columns, int(cell.column) + 1);
    m_rows = m_cells.empty() ? 0 : int(m_cells.back().row) + 1;
    m_rowStarts.assign(std::size_t(m_rows) + 1, 0);
    std::size_t at = 0;
    for (int r = 0; r <= m_rows; ++r) {
        while (at < m_cells.size() && m_cells[at].row < quint32(r))
            ++at;
        m_rowStarts[std::size_t(r)] = quint32(at);
    }
    return true;
}

QString XlsxReader::cellText(int row, int column) const
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return {};
    const auto begin = m_cells.begin() + m_rowStarts[std::size_t(row)];
    const auto end = m_cells.begin() + m_rowStarts[std::size_t(row) + 1];
    const auto found = std::lower_bound(begin, end, quint32(column),
                                        [](const Cell &cell, quint32 wanted) { return cell.column < wanted; });
    return found != end && found->column == quint32(column) ? found->text : QString();
}

QStringList XlsxReader::rowTexts(int row) const
{
    QStringList texts;
    texts.reserve(m_columns);
    for (int column = 0; column < m_columns; ++column)
        texts.append(cellText(row, column));
    return texts;
}
