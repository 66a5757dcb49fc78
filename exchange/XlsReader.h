#pragma once

#include "exchange/NumberFormat.h"
#include "exchange/WorkbookReader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct XlsWorkbookScan;

// Reads an Excel 97-2003 workbook (.xls) through FreeXL. Every cell is given as text the way
// a person reads it: a whole number without a decimal point or exponent, any other number
// in its shortest exact form, a date as yyyy-mm-dd, also when its format shows a time of
// day after it, a time of day alone as hh:mm:ss, a boolean or an error cell as its
// displayed text, an empty cell as empty text; a number in a plain digit format
// ("00000000") as displayed; a text whole, control characters (NUL too) included.
class XlsReader : public WorkbookReader {
public:
    XlsReader();
    ~XlsReader() override;
    XlsReader(const XlsReader &) = delete;
    XlsReader &operator=(const XlsReader &) = delete;

    // Opens the workbook (closing one open before). False with the reason when the file is
    // not a readable workbook (missing, not a compound file, damaged, encrypted).
    bool open(const QString &path, QString *errorText = nullptr) override;
    void close();
    bool isOpen() const { return m_handle != nullptr; }

    // The worksheets in the workbook's order; empty when it has none.
    QStringList sheetNames() const override { return m_sheets; }
    bool isSheetVisible(int index) const override { return !m_hiddenSheets.contains(index); }
    // Makes a worksheet the one read; false with the reason when it cannot be read.
    bool selectSheet(int index, QString *errorText = nullptr) override;

    // The size of the selected sheet's used range, counted from the first row and column.
    int rowCount() const override { return m_rows; }
    int columnCount() const override { return m_columns; }
    QString cellText(int row, int column) const override;
    QStringList rowTexts(int row) const override;

private:
    const void *m_handle = nullptr;
    QString m_path;
    QStringList m_sheets;
    QList<int> m_hiddenSheets; // by place in m_sheets
    // The selected sheet's texts of cells FreeXL gives no value for or misreads (booleans,
    // error values, formula results, numbers shown through a date or digit format, very long
    // texts), keyed by row << 16 | column.
    QHash<quint64, QString> m_computed;
    // The workbook stream and what was learnt of it, from opening until a sheet is selected.
    QByteArray m_stream;
    std::unique_ptr<XlsWorkbookScan> m_scan;
    int m_rows = 0;
    int m_columns = 0;
};
