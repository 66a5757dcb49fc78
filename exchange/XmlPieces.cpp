#include "exchange/XmlPieces.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view localName(std::string_view qualified)
{
    for (std::size_t i = 0; i < qualified.size(); ++i)
        if (qualified[i] == ':')
            return qualified.substr(i + 1);
    return qualified;
}

// The first c from p on before end, or end. Tags and the texts between them are short in the
// parts cut, where a plain loop is quicker than memchr's call.
const char *find(const char *p, const char *end, char c)
{
    while (p < end && *p != c)
        ++p;
    return p;
}

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// The value of a pseudo-attribute of the XML declaration, or an empty one.
QByteArray declared(const QByteArray &declaration, const char *name)
{
    qsizetype at = declaration.indexOf(name);
    if (at < 0)
        return {};
    at += qsizetype(std::strlen(name));
    while (at < declaration.size() && (isSpace(declaration[at]) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return {};
    const qsizetype end = declaration.indexOf(declaration[at], at + 1);
    return end < 0 ? QByteArray() : declaration.mid(at + 1, end - at - 1);
}

// Whether a start tag (from its name on, without '<' and '>') has an attribute of this name.
bool hasAttribute(const char *tag, qsizetype size, const QByteArray &wanted)
{
    qsizetype i = 0;
    while (i < size && !isSpace(tag[i]) && tag[i] != '/')
        ++i;
    while (i < size) {
        while (i < size && isSpace(tag[i]))
            ++i;
        const qsizetype name = i;
        while (i < size && tag[i] != '=' && !isSpace(tag[i]) && tag[i] != '/')
            ++i;
        if (i == name)
            return false;
        const qsizetype nameEnd = i;
        while (i < size && (isSpace(tag[i]) || tag[i] == '='))
            ++i;
        if (i >= size || (tag[i] != '"' && tag[i] != '\''))
            return false;
        const char quote = tag[i];
        const void *close = std::memchr(tag + i + 1, quote, std::size_t(size - i - 1));
        if (!close)
            return false;
        if (nameEnd - name == wanted.size() &&
            std::memcmp(tag + name, wanted.constData(), std::size_t(wanted.size())) == 0)
            return true;
        i = static_cast<const char *>(close) - tag + 1;
    }
    return false;
}
} // namespace

XmlPieces::XmlPieces(std::vector<QByteArray> container, QByteArray child, QByteArray requiredAttribute,
                     qsizetype pieceSize, qsizetype maxPending)
    : m_container(std::move(container)), m_child(std::move(child)), m_requiredAttribute(std::move(requiredAttribute)),
      m_pieceSize(pieceSize), m_maxPending(maxPending)
{
}

void XmlPieces::append(const char *data, qsizetype size)
{
    m_buffer.append(data, size);
    if (m_cutting && (m_started || start()))
        scan();
    if (m_buffer.size() > m_maxPending)
        stopCutting();
}

std::vector<QByteArray> XmlPieces::takePieces()
{
    m_given.insert(m_given.end(), m_pieces.begin(), m_pieces.end());
    return std::exchange(m_pieces, {});
}

void XmlPieces::pieceRead()
{
    if (!m_given.empty())
        m_given.pop_front();
}

void XmlPieces::readOnFromOldest()
{
    stopCutting();
    takePieces();
    if (m_given.empty())
        return;
    // The oldest piece keeps its start (the document's or the copies of the container's start
    // tags); the others and the bytes gathered since give their bytes of the document.
    const auto closing = [&](std::deque<QByteArray>::const_iterator piece) {
        return m_endGiven && std::next(piece) == m_given.cend() ? 0 : m_closeTags.size();
    };
    QByteArray rest = m_given.front();
    rest.chop(closing(m_given.cbegin()));
    const auto appendDocumentBytes = [&](const QByteArray &bytes, qsizetype closingSize) {
        rest.append(bytes.constData() + m_openTags.size(), bytes.size() - m_openTags.size() - closingSize);
    };
    for (auto piece = std::next(m_given.cbegin()); piece != m_given.cend(); ++piece)
        appendDocumentBytes(*piece, closing(piece));
    if (!m_endGiven)
        appendDocumentBytes(m_buffer, 0);
    m_buffer = std::move(rest);
    m_given.clear();
    m_endGiven = false;
    m_scan = 0;
}

void XmlPieces::end()
{
    if (!m_cutting)
        return;
    m_pieces.push_back(std::exchange(m_buffer, {}));
    m_endGiven = true;
}

QByteArray XmlPieces::takeRest()
{
    m_scan = 0;
    return std::exchange(m_buffer, {});
}

qsizetype XmlPieces::cutAt(qsizetype offset)
{
    // The bytes after the cut begin the next piece, behind copies of the container's start tags.
    QByteArray next;
    next.reserve(m_openTags.size() + m_pieceSize + m_buffer.size() - offset);
    next.append(m_openTags).append(m_buffer.constData() + offset, m_buffer.size() - offset);
    QByteArray piece = std::exchange(m_buffer, std::move(next));
    piece.truncate(offset);
    piece.append(m_closeTags);
    m_pieces.push_back(std::move(piece));
    const qsizetype shift = m_openTags.size() - offset;
    m_scan += shift;
    m_nameScan = std::max(m_nameScan + shift, m_openTags.size()); // not in the copies of the start tags
    return shift;
}

bool XmlPieces::start()
{
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    // Only UTF-8 of XML 1.0 is cut: the pieces after the first carry no declaration.
    qsizetype at = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (size < at + 6)
        return false;
    if (data[at] != '<') {
        stopCutting();
        return false;
    }
    if (std::memcmp(data + at, "<?xml", 5) == 0 && isSpace(data[at + 5])) {
        const qsizetype end = m_buffer.indexOf("?>", at);
        if (end < 0) {
            if (size > 4096)
                stopCutting();
            return false;
        }
        const QByteArray declaration = m_buffer.mid(at, end - at);
        const QByteArray encoding = declared(declaration, "encoding").toLower();
        if (declared(declaration, "version") != "1.0" || (!encoding.isEmpty() && encoding != "utf-8")) {
            stopCutting();
            return false;
        }
        at = end + 2;
    }
    m_started = true;
    m_scan = at;
    return true;
}

void XmlPieces::scan()
{
    if (m_inContent) {
        scanContent();
        return;
    }
    const std::size_t levels = m_container.size();
    const std::string_view containerName = view(m_container.back());
    for (;;) {
        const char *data = m_buffer.constData();
        const char *const end = data + m_buffer.size();
        const char *open = find(data + m_scan, end, '<');
        if (open == end) {
            m_scan = m_buffer.size();
            return;
        }
        m_scan = open - data;
        if (end - open < 9)
            return; // more bytes needed
        const char kind = open[1];
        if (kind == '/') {
            const char *close = find(open + 2, end, '>');
            if (close == end)
                return;
            if (--m_depth < 0) {
                stopCutting();
                return;
            }
            m_pathDepth = std::min(m_pathDepth, m_depth);
            m_scan = close + 1 - data;
            continue;
        }
        if (kind == '!' || kind == '?') {
            const char *terminator = "?>";
            const char *from = open + 2;
            if (std::memcmp(open, "<!--", 4) == 0) {
                terminator = "-->";
                from = open + 4;
            } else if (std::memcmp(open, "<![CDATA[", 9) == 0) {
                terminator = "]]>";
                from = open + 9;
            } else if (kind == '!') {
                stopCutting(); // a document type declaration: the reader refuses it
                return;
            }
            const qsizetype found = m_buffer.indexOf(terminator, from - data);
            if (found < 0)
                return;
            m_scan = found + qsizetype(std::strlen(terminator));
            continue;
        }
        // A start tag up to its '>', attribute values skipped whole.
        const char *nameEnd = open + 1;
        while (nameEnd < end && !isSpace(*nameEnd) && *nameEnd != '/' && *nameEnd != '>')
            ++nameEnd;
        const char *close = nameEnd;
        while (close < end && *close != '>') {
            if (*close == '"' || *close == '\'') {
                close = find(close + 1, end, *close);
                if (close == end)
                    return;
            }
            ++close;
        }
        if (close >= end)
            return;
        const bool empty = close[-1] == '/';
        const std::string_view local = localName({open + 1, std::size_t(nameEnd - open - 1)});
        const std::size_t level = std::size_t(m_depth);
        if (level < levels && std::size_t(m_pathDepth) == level && local == view(m_container[level])) {
            if (empty) {
                stopCutting(); // an empty container: nothing to cut
                return;
            }
            m_openTags.append(open, close + 1 - open);
            m_openNames.emplace_back(open + 1, nameEnd - open - 1);
            m_pathDepth = m_depth + 1;
        } else if (local == containerName) {
            stopCutting(); // a container where the reader would take it, not where the cutter does
            return;
        }
        if (!empty)
            ++m_depth;
        m_scan = close + 1 - data;
        if (std::size_t(m_pathDepth) == levels) {
            // The container's content begins: its children are cut from here on.
            for (auto name = m_openNames.rbegin(); name != m_openNames.rend(); ++name)
                m_closeTags.append("</").append(*name).append('>');
            const QByteArray &qualified = m_openNames.back();
            m_childTag = '<' + qualified.left(qualified.indexOf(':') + 1) + m_child;
            m_nameScan = m_scan;
            m_inContent = true;
            scanContent();
            return;
        }
    }
}

void XmlPieces::scanContent()
{
    if (m_container.size() > 1) {
        const qsizetype size = m_buffer.size();
        // The container's name anywhere in its content: its end (or another such element) is
        // the reader's to see.
        const std::string_view name = view(m_container.back());
        if (std::string_view(m_buffer.constData() + m_nameScan, std::size_t(size - m_nameScan)).find(name) !=
            std::string_view::npos) {
            stopCutting();
            return;
        }
        m_nameScan = std::max(m_nameScan, size - qsizetype(name.size()) + 1);
    }
    const std::string_view childTag = view(m_childTag);
    for (;;) {
        const qsizetype size = m_buffer.size();
        const qsizetype from = std::max(m_scan, m_pieceSize);
        if (from >= size)
            return;
        const char *data = m_buffer.constData();
        const char *const end = data + size;
        const std::size_t found = std::string_view(data + from, std::size_t(size - from)).find(childTag);
        if (found == std::string_view::npos) {
            m_scan = std::max(from, size - qsizetype(childTag.size()) + 1);
            return;
        }
        const qsizetype at = from + qsizetype(found);
        const char *close = data + at + childTag.size();
        if (close >= end) {
            m_scan = at; // more bytes needed
            return;
        }
        if (!isSpace(*close) && *close != '>' && *close != '/') {
            m_scan = at + 1; // another name that begins so
            continue;
        }
        // The tag up to its '>', attribute values skipped whole.
        while (close < end && *close != '>') {
            if (*close == '"' || *close == '\'') {
                close = find(close + 1, end, *close);
                if (close == end)
                    break;
            }
            ++close;
        }
        if (close >= end) {
            m_scan = at;
            return;
        }
        const bool empty = close[-1] == '/';
        if (!m_requiredAttribute.isEmpty() &&
            !hasAttribute(data + at + 1, close - data - at - 1 - (empty ? 1 : 0), m_requiredAttribute)) {
            m_scan = close + 1 - data;
            continue;
        }
        cutAt(at);
        m_scan = m_openTags.size() + 1; // past the start of the child cut before
    }
}
