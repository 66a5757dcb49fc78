#include "exchange/ExcelExportCommand.h"

#include "core/DataFileGuard.h"
#include "core/Errors.h"
#include "core/Share.h"
#include "exchange/ExcelExport.h"
#include "exchange/ImportProgress.h"
#include "register/CommandHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <memory>
#include <vector>

QString ChooseExportTarget(const QString &fileName, ExportFormat format)
{
    const QString path = WithExportExtension(fileName, format);
    RefuseDataFileAsTarget(path);
    if (QFileInfo::exists(path)
        && !Share().Confirm(QStringLiteral("文件 ") + QDir::toNativeSeparators(path)
                                + QStringLiteral(" 已存在，是否替换？"),
                            QStringLiteral("确认"), true))
        throw SilentAbort{};
    return path;
}

void ExcelExportCommand(CommandHost &main)
{
    QString fileType;
    const QString chosen = Share().SaveFileName(QStringLiteral("导出Excel"), ExcelExportFilters(), &fileType);
    if (chosen.isEmpty())
        return;
    const ExportFormat format = ChosenExportFormat(chosen, fileType);
    QString path;
    TellRefusals([&] {
        CheckExportLimit(main.listRowCount(), format);
        path = ChooseExportTarget(chosen, format);
    });
    QCoreApplication::processEvents();

    int written = 0;
    std::vector<LicenseRow> rows;
    {
        auto progress = std::make_unique<TfrmImportProgress>(main.commandParent());
        progress->setTitle(QStringLiteral("正在导出，请稍候..."));
        progress->setCounterVisible(true);
        progress->setGaugeVisible(true);
        progress->ShowProgress();

        // The grid does not repaint while the rows are read; it shows again on every path.
        const ListUpdatesPaused pause(main);
        const int current = main.currentListRow();
        // The rows as listed when the export starts: the operator may search or sort while
        // it runs (events are let through once per row), and the file keeps the first order.
        rows.reserve(std::size_t(main.listRowCount()));
        for (int row = 0; row < main.listRowCount(); ++row)
            rows.push_back(main.listRow(row));
        TellRefusals([&] {
            written = WriteExportWorkbook(
                path, int(rows.size()), [&](int row) -> const LicenseRow & { return rows[std::size_t(row)]; },
                *progress, format);
        });
        main.setCurrentListRow(current);
    }
    // A file the abort button cut short must not pass for the whole register.
    if (written < int(rows.size()))
        Share().ShowInfo(ExportAbortedText(written, path), QStringLiteral("提示"));
}
