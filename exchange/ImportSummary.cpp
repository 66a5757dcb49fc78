#include "exchange/ImportSummary.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/RegisterBackup.h"
#include "core/Share.h"

void ShowImportSummary(Progress &progress, const ImportCounters &counters, int toImport, const QString &note)
{
    QString text = ImportSummary(progress, counters, toImport);
    if (!note.isEmpty())
        text += QStringLiteral("\r\n\r\n") + note;
    Share().ShowInfo(text, Messages::NoticeCaption());
    Share().ReloadMainList();
}

void RunImportShowingOutcome(Progress &progress, const std::function<ImportResult()> &run)
{
    TellRefusals([&] {
        ImportResult result;
        RegisterBackup::CopyRegisterBeforeChange();
        try {
            result = run();
        } catch (const ImportStopped &stopped) {
            // The message tells what was saved, also when the list cannot be read now (the
            // connection that stopped the run is gone): that is said on a line of its own.
            try {
                Share().ReloadMainList();
            } catch (const std::exception &error) {
                const auto *known = dynamic_cast<const MervantaError *>(&error);
                throw ImportStopped(stopped.text() + Messages::ListNotRefreshed(
                                                         known ? known->text() : QString::fromLocal8Bit(error.what())),
                                    stopped.caption());
            }
            throw;
        }
        ShowImportSummary(progress, result.counters, result.toImport, result.note);
    });
}
