#include "core/NewerChange.h"

#include "core/MessageFlags.h"
#include "core/Share.h"

NewerChangeAnswer AskAboutNewerChange(NewerChangeWrite write, int changedRows)
{
    const QString text = changedRows > 1
                             ? QStringLiteral("选定的许可证中有 %1 条在您打开后已被其他操作员修改。").arg(changedRows)
                             : QStringLiteral("该许可证在您打开后已被其他操作员修改。");
    unsigned buttons = mb::LatestSaveCancel;
    if (write == NewerChangeWrite::Delete)
        buttons = mb::LatestDeleteCancel;
    else if (write == NewerChangeWrite::Restore)
        buttons = mb::LatestRestoreCancel;
    switch (Share().ShowMessageBox(text, QStringLiteral("确认"), buttons | mb::IconWarning | mb::DefButton3)) {
    case mb::IdLatest:
        return NewerChangeAnswer::ShowLatest;
    case mb::IdProceed:
        return NewerChangeAnswer::Proceed;
    default:
        return NewerChangeAnswer::Cancel;
    }
}
