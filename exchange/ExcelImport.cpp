#include "exchange/ExcelImport.h"

#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportEngine.h"

#include <QDir>

namespace {
// Positions in ExcelImportHeadings().
enum Heading {
    CorpName,
    LicenseNum,
    Corporation,
    Principal,
    WorkingScope,
    MonitorOrgName,
    LicenseDate,
    LicenseEndDate,
    RegAddress,
    QualityPrincipal,
    StorehouseAddress,
    LicenseStartDate,
    IsLogout,
    LogoutDate,
};

QString openFailedText(const QString &path)
{
    return QStringLiteral("打开 Excel 文件失败！\r\n如果在其它地方打开了 ") + QDir::toNativeSeparators(path)
        + QStringLiteral(" 则请关闭，") + QStringLiteral("\r\n") + QStringLiteral("或检查文件格式是否正确！");
}
} // namespace

const QStringList &ExcelImportHeadings()
{
    static const QStringList headings{
        QStringLiteral("企业名称"),   QStringLiteral("许可证号"),   QStringLiteral("法定代表人"),
        QStringLiteral("企业负责人"), QStringLiteral("经营范围"),   QStringLiteral("发证机关"),
        QStringLiteral("发证日期"),   QStringLiteral("许可期限至"), QStringLiteral("注册地址"),
        QStringLiteral("质量负责人"), QStringLiteral("仓库地址"),   QStringLiteral("许可期限起"),
        QStringLiteral("是否注销"),   QStringLiteral("注销日期")};
    return headings;
}

ExcelImportSheet::ExcelImportSheet(const QString &path) : m_reader(WorkbookReaderFor(path))
{
    if (!m_reader->open(path))
        throw Refusal(openFailedText(path), QStringLiteral("失败"));
    if (m_reader->sheetNames().isEmpty())
        throw Refusal(QStringLiteral("Excel 文件中找不到工作表！"), QStringLiteral("失败"));
    if (!m_reader->selectSheet(0))
        throw Refusal(openFailedText(path), QStringLiteral("失败"));

    const QStringList titles = m_reader->rowTexts(0);
    const QStringList &required = ExcelImportHeadings();
    for (int i = 0; i < required.size(); ++i) {
        const int column = int(titles.indexOf(required.at(i)));
        if (column < 0)
            throw Refusal(QStringLiteral("Excel 文件格式不正确，不能导入！"), QStringLiteral("失败"));
        m_columns[std::size_t(i)] = column;
    }
}

void ExcelImportSheet::fill(int index, THickeyInfo &record) const
{
    const int row = index + 1;
    const auto cell = [&](Heading heading) {
        return NullToEmpty(TShare::RemoveSpaces(
            TShare::RemoveControlCharacters(m_reader->cellText(row, m_columns[std::size_t(heading)]))));
    };
    record.ID = Share().NewId();
    record.CORP_NAME = cell(CorpName);
    record.REG_ADDRESS = cell(RegAddress);
    record.CORPORATION = cell(Corporation);
    record.PRINCIPAL = cell(Principal);
    record.QUALITY_PRINCIPAL = cell(QualityPrincipal);
    record.WORKING_MODE.clear();
    record.LICENSE_START_DATE = cell(LicenseStartDate);
    record.WORKING_SCOPE = cell(WorkingScope);
    record.STOREHOUSE_ADDRESS = cell(StorehouseAddress);
    record.LICENSE_NUM = TSystemInfo::ToHalfWidth(cell(LicenseNum));
    record.MONITOR_ORG_NAME = cell(MonitorOrgName);
    record.LICENSE_DATE = cell(LicenseDate);
    record.LICENSE_END_DATE = cell(LicenseEndDate);
    record.GSP_NUM.clear();
    record.GSP_DATE.clear();
    record.GSP_END_DATE.clear();
    record.IS_LOGOUT = cell(IsLogout) == QStringLiteral("是") ? 1 : 0;
    record.LOGOUT_DATE = cell(LogoutDate);
}

ImportResult RunExcelImport(const ExcelImportSheet &sheet, Progress &progress, ImportEngine &engine)
{
    const int count = sheet.recordCount();
    engine.begin();
    THickeyInfo record;
    progress.setTitle(QStringLiteral("正在导入，请稍候..."));
    progress.setCounterVisible(true);
    progress.setGaugeVisible(true);
    progress.setMaximum(count);
    const QString total = QString::number(count);
    for (int i = 0; i < count; ++i) {
        progress.setCounterText(QStringLiteral("（共 ") + total + QStringLiteral(" 条，当前第 ")
                                + QString::number(i + 1) + QStringLiteral(" 条）"));
        progress.processEvents();
        if (progress.aborted())
            break;
        sheet.fill(i, record);
        engine.MergeImportRecord(record);
        progress.setPosition(i + 1);
    }
    return {engine.counters(), count};
}
