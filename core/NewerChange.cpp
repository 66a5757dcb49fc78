#include "core/NewerChange.h"

#include "core/MessageFlags.h"
#include "core/Messages.h"
#include "core/Share.h"

NewerChangeAnswer AskAboutNewerChange(NewerChangeWrite write, int changedRows)
{
    const QString text = changedRows > 1 ? Messages::SelectedChangedByOthers(changedRows) : Messages::ChangedByOthers();
    unsigned buttons = mb::LatestSaveCancel;
    if (write == NewerChangeWrite::Delete)
        buttons = mb::LatestDeleteCancel;
    else if (write == NewerChangeWrite::Restore)
        buttons = mb::LatestRestoreCancel;
    switch (Share().ShowMessageBox(text, Messages::ConfirmCaption(), buttons | mb::IconWarning | mb::DefButton3)) {
    case mb::IdLatest: return NewerChangeAnswer::ShowLatest;
    case mb::IdProceed: return NewerChangeAnswer::Proceed;
    default: return NewerChangeAnswer::Cancel;
    }
}
