#include "exchange/ExcelImport.h"

#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportEngine.h"

#include <QDir>
#include <vector>

namespace {
// The columns a sheet must have a heading for, in the order they are checked.
const std::vector<LicenseColumn> &importColumns()
{
    static const std::vector<LicenseColumn> columns = ColumnsInOrder(&LicenseField::excelImportPosition);
    return columns;
}

// The columns of the record a sheet does not give, but the ID (which is new).
const std::vector<LicenseColumn> &notImportedColumns()
{
    static const std::vector<LicenseColumn> columns = [] {
        std::vector<LicenseColumn> list;
        for (int c = 0; c < int(LicenseColumn::Count); ++c) {
            const LicenseField &field = Field(LicenseColumn(c));
            if (field.excelImportPosition == kNotUsed && field.column != LicenseColumn::ID &&
                (field.text || field.flag))
                list.push_back(field.column);
        }
        return list;
    }();
    return columns;
}

QString openFailedText(const QString &path)
{
    return Messages::ExcelOpenFailed(QDir::toNativeSeparators(path));
}
} // namespace

const QStringList &ExcelImportHeadings()
{
    static const QStringList headings = [] {
        QStringList list;
        for (const LicenseColumn column : importColumns())
            list << FieldText(Field(column).excelHeading);
        return list;
    }();
    return headings;
}

ExcelImportSheet::ExcelImportSheet(const QString &path) : m_reader(WorkbookReaderFor(path))
{
    if (!m_reader->open(path))
        throw Refusal(openFailedText(path), Messages::FailedCaption());
    // A workbook whose every sheet is hidden has none to show, so none to import.
    const QStringList sheets = m_reader->sheetNames();
    int first = -1;
    for (int i = 0; i < sheets.size(); ++i) {
        if (!m_reader->isSheetVisible(i))
            continue;
        if (first < 0)
            first = i;
        ++m_visibleSheets;
    }
    if (first < 0)
        throw Refusal(Messages::ExcelNoSheet(), Messages::FailedCaption());
    if (!m_reader->selectSheet(first))
        throw Refusal(openFailedText(path), Messages::FailedCaption());
    m_sheetName = sheets.at(first);

    const QStringList titles = m_reader->rowTexts(0);
    const QStringList &required = ExcelImportHeadings();
    QStringList missing;
    m_columns.assign(std::size_t(required.size()), -1);
    for (int i = 0; i < required.size(); ++i) {
        const int column = int(titles.indexOf(required.at(i)));
        if (column < 0)
            missing << required.at(i);
        m_columns[std::size_t(i)] = column;
    }
    // The refusal names every heading the first row lacks, as the sheet must spell it.
    if (!missing.isEmpty())
        throw Refusal(Messages::ExcelMissingHeadings(m_sheetName) + missing.join(QStringLiteral("、")),
                      Messages::FailedCaption());
}

QString ExcelImportSheet::sheetNote() const
{
    if (m_visibleSheets < 2)
        return {};
    return Messages::ExcelSheetImported(m_sheetName, m_visibleSheets);
}

void ExcelImportSheet::fill(int index, THickeyInfo &record) const
{
    const int row = index + 1;
    // Every field of the record is set: a column the sheet does not give is empty.
    for (const LicenseColumn column : notImportedColumns())
        SetRecordText(record, column, QString());
    record.ID = Share().NewId();
    const std::vector<LicenseColumn> &columns = importColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const LicenseField &field = Field(columns[i]);
        const QString cell =
            NullToEmpty(TShare::RemoveSpaces(TShare::RemoveControlCharacters(m_reader->cellText(row, m_columns[i]))));
        if (field.kind == FieldKind::Flag)
            record.*field.flag = cell == FlagText(true) ? 1 : 0;
        else
            record.*field.text = field.halfWidth ? TSystemInfo::ToHalfWidth(cell) : cell;
    }
}

ImportResult RunExcelImport(const ExcelImportSheet &sheet, Progress &progress, ImportEngine &engine)
{
    const int count = sheet.recordCount();
    engine.begin();
    engine.expectRecords(count);
    THickeyInfo record;
    progress.setTitle(Messages::ImportingTitle());
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    progress.setMaximum(count);
    const QString note = sheet.sheetNote();
    if (!note.isEmpty())
        progress.appendLine(note);
    for (int i = 0; i < count; ++i) {
        progress.setCounterText(Messages::Counter(count, i + 1));
        progress.processEvents();
        if (progress.aborted())
            break;
        sheet.fill(i, record);
        engine.MergeImportRecord(record);
        progress.setPosition(i + 1);
    }
    // What was merged is written before the summary, also when the run was aborted.
    engine.commitGroup();
    return {engine.counters(), count, note};
}
