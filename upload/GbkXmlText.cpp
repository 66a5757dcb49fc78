/*
 * Turns UTF-16 text into escaped GBK bytes by copying from tables that fill themselves as
 * characters turn up. append() walks the text: ASCII is escaped or copied directly, while other
 * characters are looked up and, on a miss, go to learn(). That pushes the one character through a
 * libxml2 output buffer kept open for the object's life, whose write callback, keepLearnt(),
 * collects the result in m_learnt. Since append() changes these shared members, two threads must
 * not use one object at the same time.
 */
#include "upload/GbkXmlText.h"

#include "core/Errors.h"
#include "core/Messages.h"

#include <QString>

#include <cstring>

#include <libxml/encoding.h>
#include <libxml/xmlIO.h>

namespace {

// The longest a character can grow to: a reference such as "&#1114111;", or what the
// encoder wrote once for it when that was kept.
constexpr qsizetype kLongest = 11;

// Element content as xmlEncodeSpecialChars escapes it; nullptr for a character it keeps.
const char *escaped(char16_t u)
{
    switch (u) {
    case u'&': return "&amp;";
    case u'<': return "&lt;";
    case u'>': return "&gt;";
    case u'"': return "&quot;";
    case u'\r': return "&#13;";
    default: return nullptr;
    }
}

} // namespace

// The table has one entry for each value a char16_t can take, so append() indexes it without a
// bounds check.
GbkXmlText::GbkXmlText() : m_bmp(0x10000), m_encoder(nullptr, xmlOutputBufferClose)
{
    // The handler the document's writer takes for the declared encoding; the buffer owns it.
    xmlCharEncodingHandlerPtr gbk = xmlFindCharEncodingHandler("gbk");
    if (gbk)
        m_encoder.reset(xmlOutputBufferCreateIO(keepLearnt, nullptr, this, gbk));
    if (!m_encoder) {
        if (gbk)
            xmlCharEncCloseFunc(gbk);
        throw MervantaError(Messages::UploadXmlFailed());
    }
}

GbkXmlText::~GbkXmlText() = default;

int GbkXmlText::keepLearnt(void *context, const char *bytes, int length)
{
    static_cast<GbkXmlText *>(context)->m_learnt.append(bytes, length);
    // Reporting the full length tells libxml2 that no bytes are left to write.
    return length;
}

QByteArray GbkXmlText::learn(char32_t character)
{
    // Not through QString::fromUcs4, which takes U+FEFF for a byte-order mark and drops it.
    const QByteArray utf8 = QStringView(QChar::fromUcs4(character)).toUtf8();
    m_learnt.clear();
    // Without the flush, the bytes could stay in the buffer and come out with a later character.
    // An empty result throws, so a length of 0 keeps meaning "not asked yet".
    if (xmlOutputBufferWrite(m_encoder.get(), int(utf8.size()), utf8.constData()) < 0 ||
        xmlOutputBufferFlush(m_encoder.get()) < 0 || m_learnt.isEmpty())
        throw MervantaError(Messages::UploadXmlFailed());
    return m_learnt;
}

void GbkXmlText::append(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // Reserves the worst case once, so the write pointer stays valid throughout the loop. For "a<"
    // that is 22 bytes, of which 1 + 4 are written, and the last resize trims the rest.
    out.resize(start + text.size() * kLongest);
    char *to = out.data() + start;
    const char16_t *from = text.utf16();
    const char16_t *const end = from + text.size();
    while (from < end) {
        const char16_t u = *from++;
        if (u < 0x80) {
            if (const char *entity = escaped(u)) {
                const std::size_t length = std::strlen(entity);
                std::memcpy(to, entity, length);
                to += length;
            } else {
                *to++ = char(u);
            }
            continue;
        }
        if (QChar::isHighSurrogate(u) && from < end && QChar::isLowSurrogate(*from)) {
            const char32_t character = QChar::surrogateToUcs4(u, *from++);
            auto known = m_beyondBmp.find(character);
            if (known == m_beyondBmp.end())
                known = m_beyondBmp.emplace(character, learn(character)).first;
            const QByteArray &bytes = known->second;
            // A surrogate pair is two code units of the text, so twice the room was reserved for
            // it.
            if (bytes.size() > 2 * kLongest)
                throw MervantaError(Messages::UploadXmlFailed());
            std::memcpy(to, bytes.constData(), std::size_t(bytes.size()));
            to += bytes.size();
            continue;
        }
        Encoded &encoded = m_bmp[u];
        if (encoded.length == 0) {
            const QByteArray bytes = learn(u);
            if (bytes.size() > kLongest)
                throw MervantaError(Messages::UploadXmlFailed());
            encoded.length = static_cast<unsigned char>(bytes.size());
            std::memcpy(encoded.bytes.data(), bytes.constData(), std::size_t(bytes.size()));
        }
        std::memcpy(to, encoded.bytes.data(), encoded.length);
        to += encoded.length;
    }
    out.resize(to - out.data());
}
