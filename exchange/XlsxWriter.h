#pragma once

#include <QString>
#include <QStringList>

struct lxw_workbook;
struct lxw_worksheet;

// Writes an Excel 2007 and later workbook (.xlsx) with one worksheet whose cells all hold
// text, through libxlsxwriter in its constant-memory mode: each appended row goes to the
// library's temporary file at once, so a caller streams any number of rows.
class XlsxWriter {
public:
    static constexpr int MaxRows = 1048576;    // rows of one worksheet
    static constexpr int MaxColumns = 16384;   // columns of one worksheet
    static constexpr int MaxCellChars = 32767; // characters one cell holds

    // Starts the workbook that close() writes to the path.
    explicit XlsxWriter(const QString &path, const QString &sheetName = QStringLiteral("Sheet1"));
    ~XlsxWriter(); // a workbook not closed is dropped without writing the file
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    // Appends the next row. An empty text leaves its cell empty; a text longer than a cell
    // holds is cut at MaxCellChars characters (never inside a surrogate pair); columns
    // beyond MaxColumns are dropped. False once the sheet is full or a cell was refused.
    bool appendRow(const QStringList &cells);
    int rowCount() const { return m_rowCount; }

    // Writes the file. False with the reason when the workbook cannot be written.
    bool close(QString *errorText);

private:
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    QString m_error;
    int m_rowCount = 0;
};
