#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Writes an Excel 97-2003 workbook (BIFF8 inside an OLE2 compound file) with one worksheet
// whose cells all hold text. Each appended row is encoded at once into the sheet's cell
// records and the shared string table, so a caller streams its rows without keeping them;
// save() then writes the workbook globals, the string table and the sheet.
class XlsWriter {
public:
    static constexpr int MaxRows = 65536;      // rows of one BIFF8 worksheet
    static constexpr int MaxColumns = 256;     // columns of one BIFF8 worksheet
    static constexpr int MaxCellChars = 32767; // characters one cell holds
    // Texts up to this length never run through more than two records of the string table
    // (FreeXL misreads longer runs; XlsReader works around it).
    static constexpr int TwoRecordChars = 8000;

    explicit XlsWriter(const QString &sheetName = QStringLiteral("Sheet1"));

    // Appends the next row. An empty text leaves its cell empty; a text longer than a cell
    // holds is cut at MaxCellChars characters (never inside a surrogate pair); columns
    // beyond MaxColumns are dropped. Returns false (and appends nothing) once the sheet
    // is full.
    bool appendRow(const QStringList &cells);
    int rowCount() const { return m_rowCount; }

    // The BIFF8 "Workbook" stream of what has been appended so far.
    QByteArray workbookStream() const;
    // Writes the compound file to the path (replacing a file there). False with the
    // system's reason when it cannot be written.
    bool save(const QString &path, QString *errorText) const;

private:
    quint32 intern(const QString &text);
    QByteArray globals(quint32 sheetOffset) const;
    QByteArray sharedStrings(quint32 streamOffset) const;
    QByteArray worksheetHead() const;
    // The workbook stream in pieces: globals, string table, end, sheet head, cells, end.
    QList<QByteArray> workbookParts() const;

    QString m_sheetName;
    QHash<QString, quint32> m_index; // text -> its place in the shared string table
    QStringList m_strings;           // the shared string table in order
    quint32 m_references = 0;        // cells that refer to the table
    QByteArray m_cells;              // the sheet's LABELSST records
    int m_rowCount = 0;
    int m_columnCount = 0;
};

// A BIFF8 shared string table (SST and CONTINUE records, then EXTSST) of the strings, for
// a stream in which it starts at streamOffset; references counts the cells using it.
QByteArray EncodeSharedStrings(const QStringList &strings, quint32 references, quint32 streamOffset);

// Writes one stream of the given name into a new OLE2 compound file at the path. False
// with the system's reason when the file cannot be written.
bool WriteCompoundFile(const QString &path, const QString &streamName, const QByteArray &data, QString *errorText);
// The same with the stream given in consecutive pieces.
bool WriteCompoundFile(const QString &path, const QString &streamName, const QList<QByteArray> &parts,
                       QString *errorText);
