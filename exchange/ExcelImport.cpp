#include "exchange/ExcelImport.h"

#include "core/LicenseFields.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportEngine.h"

#include <QDir>
#include <algorithm>
#include <iterator>

namespace {
// The columns a sheet must have a heading for, in the order they are checked.
constexpr LicenseColumn kImportColumns[] = {
    LicenseColumn::CORP_NAME,        LicenseColumn::LICENSE_NUM,        LicenseColumn::CORPORATION,
    LicenseColumn::PRINCIPAL,        LicenseColumn::WORKING_SCOPE,      LicenseColumn::MONITOR_ORG_NAME,
    LicenseColumn::LICENSE_DATE,     LicenseColumn::LICENSE_END_DATE,   LicenseColumn::REG_ADDRESS,
    LicenseColumn::QUALITY_PRINCIPAL, LicenseColumn::STOREHOUSE_ADDRESS, LicenseColumn::LICENSE_START_DATE,
    LicenseColumn::IS_LOGOUT,        LicenseColumn::LOGOUT_DATE};
static_assert(std::size(kImportColumns) == std::tuple_size_v<ExcelImportSheet::Columns>);

QString openFailedText(const QString &path)
{
    return Messages::ExcelOpenFailed(QDir::toNativeSeparators(path));
}
} // namespace

const QStringList &ExcelImportHeadings()
{
    static const QStringList headings = [] {
        QStringList list;
        for (const LicenseColumn column : kImportColumns)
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
    const auto cell = [&](LicenseColumn column) {
        const auto at = std::find(std::begin(kImportColumns), std::end(kImportColumns), column);
        const int sheetColumn = m_columns[std::size_t(at - std::begin(kImportColumns))];
        return NullToEmpty(TShare::RemoveSpaces(TShare::RemoveControlCharacters(m_reader->cellText(row, sheetColumn))));
    };
    record.ID = Share().NewId();
    record.CORP_NAME = cell(LicenseColumn::CORP_NAME);
    record.REG_ADDRESS = cell(LicenseColumn::REG_ADDRESS);
    record.CORPORATION = cell(LicenseColumn::CORPORATION);
    record.PRINCIPAL = cell(LicenseColumn::PRINCIPAL);
    record.QUALITY_PRINCIPAL = cell(LicenseColumn::QUALITY_PRINCIPAL);
    record.WORKING_MODE.clear();
    record.LICENSE_START_DATE = cell(LicenseColumn::LICENSE_START_DATE);
    record.WORKING_SCOPE = cell(LicenseColumn::WORKING_SCOPE);
    record.STOREHOUSE_ADDRESS = cell(LicenseColumn::STOREHOUSE_ADDRESS);
    record.LICENSE_NUM = TSystemInfo::ToHalfWidth(cell(LicenseColumn::LICENSE_NUM));
    record.MONITOR_ORG_NAME = cell(LicenseColumn::MONITOR_ORG_NAME);
    record.LICENSE_DATE = cell(LicenseColumn::LICENSE_DATE);
    record.LICENSE_END_DATE = cell(LicenseColumn::LICENSE_END_DATE);
    record.GSP_NUM.clear();
    record.GSP_DATE.clear();
    record.GSP_END_DATE.clear();
    record.IS_LOGOUT = cell(LicenseColumn::IS_LOGOUT) == QStringLiteral("是") ? 1 : 0;
    record.LOGOUT_DATE = cell(LicenseColumn::LOGOUT_DATE);
}

ImportResult RunExcelImport(const ExcelImportSheet &sheet, Progress &progress, ImportEngine &engine)
{
    const int count = sheet.recordCount();
    engine.begin();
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
