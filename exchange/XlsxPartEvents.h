#pragma once

#include <QString>
#include <functional>
#include <string_view>

// One part of a workbook package streamed through libxml2's SAX2 parser, which builds no tree
// of the document: a handler is given each element's start and end and the text between
// (character data, CDATA and white space alike). Element and attribute names are local
// names, without their prefix.
//
// What the handler or the read of the bytes throws ends the parse and is thrown on. A
// document type declaration ends it too (so no entity is ever declared, let alone loaded:
// only the predefined ones and character references are known), as does malformed XML.

// The attributes of a start tag.
class XlsxAttributes {
public:
    XlsxAttributes(const unsigned char **attributes, int count) : m_attributes(attributes), m_count(count) {}
    int size() const { return m_count; }
    const char *localName(int i) const { return reinterpret_cast<const char *>(m_attributes[5 * i]); }
    std::string_view value(int i) const
    {
        const auto *begin = reinterpret_cast<const char *>(m_attributes[5 * i + 3]);
        return {begin, std::size_t(reinterpret_cast<const char *>(m_attributes[5 * i + 4]) - begin)};
    }

private:
    const unsigned char **m_attributes;
    int m_count;
};

class XlsxPartHandler {
public:
    virtual ~XlsxPartHandler() = default;
    virtual void startElement(const char *localName, const XlsxAttributes &attributes) = 0;
    virtual void endElement(const char *localName) = 0;
    virtual void text(std::string_view text) = 0;
    // Whether the handler has all it wants: the rest of the part is then not parsed.
    bool finished() const { return m_finished; }

protected:
    void finish() { m_finished = true; }

private:
    bool m_finished = false;
};

struct XlsxPartOutcome {
    enum Kind { Read, Malformed, DocumentType } kind = Read;
    QString error; // the parser's message when malformed
};

// Up to length bytes of the part into buffer, 0 at its end; throws when they cannot be read.
using XlsxPartRead = std::function<qsizetype(char *buffer, qsizetype length)>;

// Parses the part to its end or until the handler has finished.
XlsxPartOutcome ParseXlsxPart(const XlsxPartRead &read, XlsxPartHandler &handler);
