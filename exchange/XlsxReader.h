#pragma once

#include "exchange/NumberFormat.h"
#include "exchange/WorkbookReader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Reads an Excel 2007 and later workbook (.xlsx): a zip package whose parts are streamed
// through libxml2, never built as a tree: the workbook and styles parts through its reader,
// the shared strings and the worksheet, in pieces side by side, through its SAX2 parser.
// The selected sheet is kept as its cells' texts, by the same rules as the .xls reader:
// whole numbers without ".0", dates as yyyy-mm-dd (also a date shown with its time of day;
// a time alone as hh:mm:ss; 1900 and 1904 date systems), numbers in a plain digit format
// as displayed, TRUE/FALSE, error values as shown, the cached results of formulas, shared,
// inline and rich-text strings.
//
// A hostile package is refused with a reason: parts that expand beyond a hundred times the
// package plus 100 MB, a part named outside the package or outside it altogether, any
// document type declaration (so no entity of any kind), a shared string table beyond
// MaxSharedStrings strings or MaxSharedChars characters, cells beyond Excel's grid.
class XlsxReader : public WorkbookReader {
public:
    static constexpr qint64 MaxSharedStrings = 4 * 1048576;
    static constexpr qint64 MaxSharedChars = 128 * 1048576;
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;

    XlsxReader();
    ~XlsxReader() override;
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    bool open(const QString &path, QString *errorText = nullptr) override;
    void close();
    QStringList sheetNames() const override { return m_sheets; }
    bool isSheetVisible(int index) const override { return !m_hiddenSheets.contains(index); }
    bool selectSheet(int index, QString *errorText = nullptr) override;
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return m_columns; }
    QString cellText(int row, int column) const override;
    QStringList rowTexts(int row) const override;

    struct Package;
    struct Cell {
        quint32 row;
        quint32 column;
        QString text;
    };

private:
    std::unique_ptr<Package> m_package;
    QStringList m_sheets;
    QStringList m_sheetParts;
    QList<int> m_hiddenSheets; // by place in m_sheets
    QString m_path;
    QString m_sharedStringsPart; // empty when the workbook has none
    bool m_stringsRead = false;
    QStringList m_strings;
    std::vector<NumberFormat> m_cellFormats; // by cell format (style) index
    bool m_mode1904 = false;
    // The selected sheet's cells holding a value, by row and column, and where each row's
    // cells begin.
    std::vector<Cell> m_cells;
    std::vector<quint32> m_rowStarts;
    int m_rows = 0;
    int m_columns = 0;
};
