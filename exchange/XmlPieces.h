#pragma once

#include <QByteArray>
#include <deque>
#include <vector>

// Cuts an XML document, as its bytes arrive, into pieces that an XML reader can each read
// alone and side by side: the children of one element (the container: the shared string
// table's <sst>, a sheet's <sheetData>) are cut before a child start tag once a piece holds
// enough bytes, and each piece is wrapped in copies of the container's start tags and its
// closing tags.
//
// The document is followed tag by tag up to the container's start. Inside the container the
// cutter only looks for the next child start tag once a piece is large enough, without
// following the markup before it: a cut may then fall where no child starts (in a comment,
// CDATA, a processing instruction, a deeper element). Such a cut always leaves the piece
// before it malformed, as it ends inside markup or an open element. So: when every piece
// reads, each cut fell between two children of the container and the pieces read in order
// give what the whole document gives. When a piece does not read, readOnFromOldest() makes
// the oldest piece not yet read (it begins at a true cut) and all after it the head of the
// rest, to be read as one, which reads or fails as the whole document does from there.
//
// Whatever the cutter does not follow (another encoding than UTF-8, a document type
// declaration, a container name in another place before it or anywhere in it when it is not
// the root, a child too long) ends the cutting: the bytes not yet given out are then the head
// of the rest, to be read with it as one piece.
class XmlPieces {
public:
    // container: the local names from the root element down to the container; child: the
    // local name of the children cut before; requiredAttribute: an attribute a child must
    // carry to be cut before (empty for none).
    XmlPieces(std::vector<QByteArray> container, QByteArray child, QByteArray requiredAttribute, qsizetype pieceSize,
              qsizetype maxPending);

    void append(const char *data, qsizetype size);
    // The pieces complete so far. They count as given out until pieceRead().
    std::vector<QByteArray> takePieces();
    // The oldest piece given out has been read.
    void pieceRead();
    // Ends the cutting: the pieces given out and not read, and the bytes after them, become
    // the start of the rest, from the oldest one's start on.
    void readOnFromOldest();
    bool cutting() const { return m_cutting; }
    // At the document's end while cutting: the bytes not given out become the last piece.
    void end();
    // The bytes not given out as a piece, as the start of the last piece.
    QByteArray takeRest();

private:
    // Looks at the document's start; false when more bytes are needed or it is not cut.
    bool start();
    // Follows the document's tags from m_scan on, cutting where it can, until more bytes are
    // needed or the container's content is reached.
    void scan();
    // Inside the container: cuts before the next child start tag once a piece is large enough.
    void scanContent();
    void stopCutting() { m_cutting = false; }
    // Gives out the bytes before offset as a piece; how far the bytes after it moved.
    qsizetype cutAt(qsizetype offset);

    std::vector<QByteArray> m_container;
    QByteArray m_child;
    QByteArray m_requiredAttribute;
    qsizetype m_pieceSize;
    qsizetype m_maxPending;

    QByteArray m_buffer;    // the piece being gathered: the start tags' copies (after a cut) and the bytes since
    qsizetype m_scan = 0;   // where the scan goes on in m_buffer
    bool m_started = false; // the document's start looked at
    bool m_cutting = true;
    int m_depth = 0;                     // elements open at m_scan
    int m_pathDepth = 0;                 // of them, how many from the root match the container's names
    QByteArray m_openTags;               // the container's start tags, as written
    std::vector<QByteArray> m_openNames; // their qualified names
    QByteArray m_closeTags;              // the container's closing tags
    QByteArray m_childTag;               // '<' and the child's name with the container's prefix
    bool m_inContent = false;            // the container's content reached
    qsizetype m_nameScan = 0;            // where the look for the container's name goes on in m_buffer
    std::vector<QByteArray> m_pieces;
    std::deque<QByteArray> m_given; // given out, not yet read
    bool m_endGiven = false;        // the last piece given out ends as the document does
};
