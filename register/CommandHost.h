#pragma once

#include "core/LicenseRow.h"
#include "core/LicenseRows.h"

#include <optional>
#include <vector>

class QWidget;

// What a command started from the main window sees of it: the record list as the grid shows
// it (searched and sorted) and the window as the parent of what the command opens. The main
// window implements it; it also keeps the command's action disabled while the command runs.
class CommandHost {
public:
    virtual int listRowCount() const = 0;
    // The whole row, every column (LicenseListModel::record).
    virtual LicenseRow listRow(int viewRow) const = 0;
    // Every row in view order as loaded, the columns the list holds
    // (LicenseListModel::listed, listedColumns); no statement runs.
    virtual LicenseRows listedRows() const = 0;
    // How many rows the list holds, those the search hides included.
    virtual int loadedRowCount() const = 0;
    // The grid's current row in view order, -1 when there is none.
    virtual int currentListRow() const = 0;
    virtual void setCurrentListRow(int viewRow) = 0;
    // Closes and opens the list again; database errors reach the caller.
    virtual void ReloadList() = 0;
    // Suspends and resumes the grid's display.
    virtual void setListUpdatesEnabled(bool enabled) = 0;
    // The parent of the windows a command opens (its progress window, the editor).
    virtual QWidget *commandParent() = 0;

protected:
    ~CommandHost() = default;
};

// Keeps the grid's display suspended for its lifetime: resumed on every path.
class ListUpdatesPaused {
public:
    explicit ListUpdatesPaused(CommandHost &host) : m_host(host) { m_host.setListUpdatesEnabled(false); }
    ~ListUpdatesPaused() { m_host.setListUpdatesEnabled(true); }
    ListUpdatesPaused(const ListUpdatesPaused &) = delete;
    ListUpdatesPaused &operator=(const ListUpdatesPaused &) = delete;

private:
    CommandHost &m_host;
};
