#include "exchange/ExcelImportCommand.h"

#include "core/DataFileGuard.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "exchange/ExcelImport.h"
#include "exchange/ImportEngine.h"
#include "exchange/ImportProgress.h"
#include "exchange/ImportSummary.h"
#include "exchange/OverrideOrIgnore.h"
#include "register/CommandHost.h"

#include <QFileInfo>
#include <memory>

void ExcelImportCommand(CommandHost &main)
{
    const QString path = Share().OpenFileName(Messages::ImportExcelCaption(), Messages::ImportExcelFilter());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    std::unique_ptr<ExcelImportSheet> sheet;
    TellRefusals([&] {
        RefuseDataFileAsSource(path);
        sheet = std::make_unique<ExcelImportSheet>(path);
    });
    auto progress = std::make_unique<TfrmImportProgress>(main.commandParent());
    progress->setTitle(Messages::ImportingTitle());
    progress->setCounterVisible(true);
    progress->setGaugeVisible(true);
    progress->ShowProgress();
    ImportEngine engine(*progress, AskOverrideOrIgnore);
    RunImportShowingOutcome(*progress, [&] { return RunExcelImport(*sheet, *progress, engine); });
}
