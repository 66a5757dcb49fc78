#include "exchange/UncImportCommand.h"

#include "core/DataFileGuard.h"
#include "core/Messages.h"
#include "core/Share.h"
#include "exchange/ImportProgress.h"
#include "exchange/ImportSummary.h"
#include "exchange/OverrideOrIgnore.h"
#include "exchange/UncImport.h"
#include "register/CommandHost.h"

#include <QFileInfo>
#include <memory>

void UncImportCommand(CommandHost &main)
{
    const QString path = Share().OpenFileName(Messages::ImportUncCaption(), Messages::ImportUncFilter());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    TellRefusals([&] { RefuseDataFileAsSource(path); });
    auto progress = std::make_unique<TfrmImportProgress>(main.commandParent());
    progress->setTitle(Messages::PreprocessingTitle());
    progress->setGaugeVisible(false);
    progress->ShowProgress();
    // A refused package has its progress window closed before its warning; the summary
    // comes over the window.
    Progress &shown = *progress;
    RunImportShowingOutcome(
        shown, [&] { return ImportUncPackage(path, shown, AskOverrideOrIgnore, [&] { progress.reset(); }); });
}
