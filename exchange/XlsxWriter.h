#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class ZipWriter;

// Writes an Excel 2007 and later workbook (.xlsx) with one worksheet whose cells all hold
// text, as inline strings. Each appended row goes into the sheet's part at once, which is
// deflated in blocks while the rows come (ZipWriter), so a caller streams any number of
// rows and the file is complete when close() returns.
class XlsxWriter {
public:
    static constexpr int MaxRows = 1048576;    // rows of one worksheet
    static constexpr int MaxColumns = 16384;   // columns of one worksheet
    static constexpr int MaxCellChars = 32767; // characters one cell holds

    // Starts the workbook that close() completes at the path.
    explicit XlsxWriter(const QString &path, const QString &sheetName = QStringLiteral("Sheet1"));
    ~XlsxWriter(); // a workbook not closed is left unfinished, for the caller to remove
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    // Appends the next row. An empty text leaves its cell empty; a text longer than a cell
    // holds is cut at MaxCellChars characters (never inside a surrogate pair); columns
    // beyond MaxColumns are dropped. False once the sheet is full or the file cannot be
    // written.
    bool appendRow(const QStringList &cells);
    int rowCount() const { return m_rowCount; }

    // Completes the file. False with the reason when the workbook cannot be written.
    bool close(QString *errorText);

private:
    void flushSheet();

    std::unique_ptr<ZipWriter> m_zip;
    QString m_sheetName;
    QByteArray m_sheet; // the sheet's XML not yet handed to the archive
    int m_rowCount = 0;
    bool m_closed = false;
};
