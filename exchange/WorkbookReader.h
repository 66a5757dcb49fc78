#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// What the Excel import reads of a workbook, whatever its file format: the worksheets in
// the workbook's order, and the selected one's cells as the text a person reads in them.
class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;

    // Opens the workbook. False with the reason when the file is not a readable workbook.
    virtual bool open(const QString &path, QString *errorText = nullptr) = 0;
    // The worksheets in the workbook's order; empty when it has none.
    virtual QStringList sheetNames() const = 0;
    // Whether the worksheet is shown to the person who opens the workbook: false for a
    // hidden (or "very hidden") sheet.
    virtual bool isSheetVisible(int index) const = 0;
    // Makes a worksheet the one read; false with the reason when it cannot be read.
    virtual bool selectSheet(int index, QString *errorText = nullptr) = 0;
    // The size of the selected sheet's used range, counted from the first row and column.
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    // A cell's text; empty outside the used range.
    virtual QString cellText(int row, int column) const = 0;
    virtual QStringList rowTexts(int row) const = 0;
};

// The reader for the file's content, whatever its name: a zip package is read as an Excel
// 2007 workbook (.xlsx), anything else as an Excel 97-2003 one (.xls), which refuses what
// it cannot read.
std::unique_ptr<WorkbookReader> WorkbookReaderFor(const QString &path);
