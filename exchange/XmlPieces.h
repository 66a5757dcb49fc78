#pragma once

#include <QByteArray>
#include <vector>

// Cuts an XML document, as its bytes arrive, into pieces that an XML reader can each read
// alone and side by side: the children of one element (the container: the shared string
// table's <sst>, a sheet's <sheetData>) are cut before a child start tag once a piece holds
// enough bytes, and each piece is wrapped in copies of the container's start tags and its
// closing tags. Read in order, the pieces give what the whole document gives; each is
// well-formed exactly when the whole document is.
//
// Whatever the cutter does not follow (another encoding than UTF-8, a document type
// declaration, a container name in another place, a child too long) ends the cutting: the
// bytes not yet given out are then the head of the rest, to be read with it as one piece.
class XmlPieces {
public:
    // container: the local names from the root element down to the container; child: the
    // local name of the children cut before; requiredAttribute: an attribute a child must
    // carry to be cut before (empty for none).
    XmlPieces(std::vector<QByteArray> container, QByteArray child, QByteArray requiredAttribute,
              qsizetype pieceSize, qsizetype maxPending);

    void append(const char *data, qsizetype size);
    // The pieces complete so far.
    std::vector<QByteArray> takePieces();
    bool cutting() const { return m_cutting; }
    // The bytes not given out as a piece, as the start of the last piece.
    QByteArray takeRest();

private:
    // Looks at the document's start; false when more bytes are needed or it is not cut.
    bool start();
    // Follows the document's tags from m_scan on, cutting where it can, until more bytes are needed.
    void scan();
    void stopCutting() { m_cutting = false; }
    // Gives out the bytes before offset as a piece; how far the bytes after it moved.
    qsizetype cutAt(qsizetype offset);

    std::vector<QByteArray> m_container;
    QByteArray m_child;
    QByteArray m_requiredAttribute;
    qsizetype m_pieceSize;
    qsizetype m_maxPending;

    QByteArray m_buffer;   // the piece being gathered: the start tags' copies (after a cut) and the bytes since
    qsizetype m_scan = 0;  // where the scan goes on in m_buffer
    bool m_started = false; // the document's start looked at
    bool m_cutting = true;
    bool m_containerClosed = false;
    int m_depth = 0;        // elements open at m_scan
    int m_pathDepth = 0;    // of them, how many from the root match the container's names
    QByteArray m_openTags;  // the container's start tags, as written
    std::vector<QByteArray> m_openNames; // their qualified names
    std::vector<QByteArray> m_pieces;
};
