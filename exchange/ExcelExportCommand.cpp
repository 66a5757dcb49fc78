#include "exchange/ExcelExportCommand.h"

#include "core/DataFileGuard.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelExportRows.h"
#include "exchange/ImportProgress.h"
#include "register/CommandHost.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <vector>

QString ChooseExportTarget(const QString &fileName, ExportFormat format)
{
    const QString path = WithExportExtension(fileName, format);
    RefuseDataFileAsTarget(path);
    if (QFileInfo::exists(path) && !Share().Confirm(Messages::FileExistsQuestion(QDir::toNativeSeparators(path)),
                                                    Messages::ConfirmCaption(), true))
        throw SilentAbort{};
    return path;
}

QString SuggestedExportName(const QDate &today)
{
    return QStringLiteral("许可证登记簿_") + today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".xlsx");
}

QString ExportDoneText(int written, const QString &path)
{
    return Messages::ExportDone(written, QDir::toNativeSeparators(path));
}

void ExcelExportCommand(CommandHost &main)
{
    // The suggested name is a workbook of the current kind, which the dialog preselects.
    QString fileType = ExcelExportFilters().section(QStringLiteral(";;"), 1, 1);
    const QString chosen = Share().SaveFileName(Messages::ExportExcelCaption(), ExcelExportFilters(),
                                                SuggestedExportName(QDate::currentDate()), &fileType);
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
    int listed = 0;
    {
        auto progress = std::make_unique<TfrmImportProgress>(main.commandParent());
        progress->setTitle(Messages::ExportingTitle());
        progress->setCounterVisible(true);
        progress->setGaugeVisible(true);
        progress->ShowProgress();

        // The grid does not repaint while the rows are read; it shows again on every path.
        const ListUpdatesPaused pause(main);
        const int current = main.currentListRow();
        // The rows as listed when the export starts: the operator may search or sort while
        // it runs (events are let through once per row), and the file keeps the first order.
        // A row another hand wrote or deleted since the list was loaded would not be the row
        // the list shows: the operator refreshes the list first.
        ExcelExportRows rows(main.listedRows(), main.loadedRowCount(), Dm().store());
        listed = rows.count();
        TellRefusals([&] {
            if (rows.changed() > 0)
                throw Refusal(Messages::ExportListOutdated(rows.changed()), Messages::FailedCaption());
            written = WriteExportWorkbook(
                path, rows.count(), [&](int row) -> const LicenseRow & { return rows.row(row); }, *progress, format);
        });
        main.setCurrentListRow(current);
    }
    // A file the abort button cut short must not pass for the whole register.
    if (written < listed)
        Share().ShowInfo(ExportAbortedText(written, path), Messages::NoticeCaption());
    else
        Share().ShowStatus(ExportDoneText(written, path));
}
