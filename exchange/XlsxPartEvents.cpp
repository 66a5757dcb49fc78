/*
 * Drives libxml2's SAX2 parser over bytes pulled from a caller's function and turns its C
 * callbacks into calls on a handler. ParseXlsxPart builds one Parse per part; run() sets up the
 * parser, which then calls back into the static functions, each finding its Parse through the
 * context pointer. Those callbacks share m_stopped: once it is set, later events and errors are
 * ignored. Only after the parser has returned does run() weigh what was recorded and rethrow or
 * report it.
 */
#include "exchange/XlsxPartEvents.h"

#include <exception>

#include <libxml/parser.h>

namespace {
// One parse: the parser's callbacks go to the handler. Nothing may be thrown through the
// parser's own frames, so what is thrown is kept and the parser stopped.
class Parse {
public:
    Parse(const XlsxPartRead &read, XlsxPartHandler &handler) : m_read(read), m_handler(handler) {}

    XlsxPartOutcome run()
    {
        // Callbacks left null are skipped. The magic number makes libxml2 use the namespace-aware
        // element callbacks and serror.
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &Parse::startElement;
        sax.endElementNs = &Parse::endElement;
        sax.characters = &Parse::characters;
        sax.ignorableWhitespace = &Parse::characters;
        sax.cdataBlock = &Parse::characters;
        sax.internalSubset = &Parse::documentType;
        sax.serror = &Parse::error;
        // Given to the parser, which closes nothing of ours.
        m_context = xmlCreateIOParserCtxt(&sax, this, &Parse::readPart, nullptr, this, XML_CHAR_ENCODING_NONE);
        if (!m_context)
            return {XlsxPartOutcome::Malformed, QStringLiteral("out of memory")};
        // Never a network access; entities are not substituted, nor an external subset loaded.
        xmlCtxtUseOptions(m_context, XML_PARSE_NONET);
        xmlParseDocument(m_context);
        // Both flags live in the context, so they are read before it is freed; freeing it before
        // the rethrow keeps it from leaking.
        const bool wellFormed = m_context->wellFormed && m_context->nsWellFormed;
        xmlFreeParserCtxt(m_context);
        m_context = nullptr;
        if (m_thrown)
            std::rethrow_exception(m_thrown);
        if (m_documentType)
            return {XlsxPartOutcome::DocumentType, {}};
        // A stopped parse can leave wellFormed false, so that flag counts only when nothing
        // stopped the parser; an error that did stop it shows in m_error.
        if (!m_error.isEmpty() || (!wellFormed && !m_stopped))
            return {XlsxPartOutcome::Malformed, m_error};
        return {};
    }

private:
    static Parse &of(void *context) { return *static_cast<Parse *>(context); }

    // Stops the parser for good: what it meets after this is not the part's fault.
    void stop()
    {
        m_stopped = true;
        xmlStopParser(m_context);
    }
    template <class F> void call(F f)
    {
        // After a failed read the parser may still deliver events from bytes it already holds.
        if (m_stopped)
            return;
        try {
            f();
        } catch (...) {
            m_thrown = std::current_exception();
            stop();
            return;
        }
        if (m_handler.finished())
            stop();
    }

    // libxml2 passes five pointers per attribute, valid only during this call, so a handler must
    // copy the values it keeps.
    static void startElement(void *context, const xmlChar *localName, const xmlChar *, const xmlChar *, int,
                             const xmlChar **, int attributeCount, int, const xmlChar **attributes)
    {
        Parse &self = of(context);
        self.call([&] {
            self.m_handler.startElement(reinterpret_cast<const char *>(localName),
                                        XlsxAttributes(attributes, attributeCount));
        });
    }
    static void endElement(void *context, const xmlChar *localName, const xmlChar *, const xmlChar *)
    {
        Parse &self = of(context);
        self.call([&] { self.m_handler.endElement(reinterpret_cast<const char *>(localName)); });
    }
    // One run of text may arrive in several calls, so a handler has to join them.
    static void characters(void *context, const xmlChar *text, int length)
    {
        Parse &self = of(context);
        self.call([&] { self.m_handler.text({reinterpret_cast<const char *>(text), std::size_t(length)}); });
    }
    static void documentType(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
    {
        Parse &self = of(context);
        if (self.m_stopped)
            return;
        self.m_documentType = true;
        self.stop();
    }
    static void error(void *context, xmlErrorPtr error)
    {
        Parse &self = of(context);
        // Warnings do not end the parse, and only the first error is kept.
        if (self.m_stopped || !error || error->level < XML_ERR_ERROR)
            return;
        self.m_error = QString::fromUtf8(error->message ? error->message : "").trimmed();
        // An empty message would make run() report success, since m_stopped hides the wellFormed
        // flag.
        if (self.m_error.isEmpty())
            self.m_error = QStringLiteral("XML error %1").arg(error->code);
        self.stop();
    }
    static int readPart(void *context, char *buffer, int length)
    {
        Parse &self = of(context);
        if (self.m_stopped)
            return 0;
        try {
            return int(self.m_read(buffer, length));
        } catch (...) {
            self.m_thrown = std::current_exception();
            self.m_stopped = true; // the parser stops at the failed read
            return -1;
        }
    }

    const XlsxPartRead &m_read;
    XlsxPartHandler &m_handler;
    xmlParserCtxtPtr m_context = nullptr;
    bool m_stopped = false;
    bool m_documentType = false;
    QString m_error;
    std::exception_ptr m_thrown;
};
} // namespace

XlsxPartOutcome ParseXlsxPart(const XlsxPartRead &read, XlsxPartHandler &handler)
{
    return Parse(read, handler).run();
}
