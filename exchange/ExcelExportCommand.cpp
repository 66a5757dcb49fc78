#include "exchange/ExcelExport.h"

#include "core/Share.h"
#include "exchange/ImportProgress.h"
#include "register/Main.h"

#include <QCoreApplication>
#include <memory>
#include <vector>

void ExcelExportCommand(TfrmMain &main)
{
    main.runWithActionDisabled(main.actExportExcel, [&] {
        CheckExportLimit(main.listRowCount());
        const QString chosen = Share().SaveFileName(QStringLiteral("导出Excel"), QStringLiteral("Excel 文件 (*.xls)"));
        if (chosen.isEmpty())
            return;
        const QString path = ChooseExportTarget(chosen);
        QCoreApplication::processEvents();

        int written = 0;
        std::vector<LicenseRow> rows;
        {
            auto progress = std::make_unique<TfrmImportProgress>(&main);
            progress->setTitle(QStringLiteral("正在导出，请稍候..."));
            progress->setCounterVisible(true);
            progress->setGaugeVisible(true);
            progress->ShowProgress();

            // The grid does not repaint while the rows are read; it shows again on every path.
            struct ListDisplayPause {
                TfrmMain &main;
                explicit ListDisplayPause(TfrmMain &m) : main(m) { main.setListUpdatesEnabled(false); }
                ~ListDisplayPause() { main.setListUpdatesEnabled(true); }
            } pause(main);
            const int current = main.currentListRow();
            // The rows as listed when the export starts: the operator may search or sort while
            // it runs (events are let through once per row), and the file keeps the first order.
            rows.reserve(std::size_t(main.listRowCount()));
            for (int row = 0; row < main.listRowCount(); ++row)
                rows.push_back(main.listRow(row));
            written = WriteExportWorkbook(
                path, int(rows.size()), [&](int row) -> const LicenseRow & { return rows[std::size_t(row)]; },
                *progress);
            main.setCurrentListRow(current);
        }
        // A file the abort button cut short must not pass for the whole register.
        if (written < int(rows.size()))
            Share().ShowInfo(ExportAbortedText(written, path), QStringLiteral("提示"));
    });
}
