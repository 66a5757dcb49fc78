#include "exchange/ImportSummary.h"

#include "core/Share.h"

void ShowImportSummary(Progress &progress, const ImportCounters &counters, int toImport, const QString &note)
{
    QString text = ImportSummary(progress, counters, toImport);
    if (!note.isEmpty())
        text += QStringLiteral("\r\n\r\n") + note;
    Share().ShowInfo(text, QStringLiteral("提示"));
    Share().ReloadMainList();
}

void RunImportShowingOutcome(Progress &progress, const std::function<ImportResult()> &run)
{
    TellRefusals([&] {
        ImportResult result;
        try {
            result = run();
        } catch (const ImportStopped &) {
            Share().ReloadMainList();
            throw;
        }
        ShowImportSummary(progress, result.counters, result.toImport, result.note);
    });
}
