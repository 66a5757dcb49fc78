#pragma once

#include "core/LicenseRow.h"
#include "core/LicenseRows.h"

#include <QHash>
#include <QStringView>
#include <vector>

class RegisterStore;

// The rows an export writes, in the list's order: the columns the list holds as it holds
// them, the others read from the register in one pass (one statement over the table, or
// by ID when the list shows only a few of its rows). A row written or deleted since the
// list was loaded (its LAST_UPDATE_TIME no longer the loaded one) is not the row the list
// shows: it is counted as changed and has no row here.
class ExcelExportRows {
public:
    // listed: the rows in view order, holding the list's columns (LicenseListModel's
    // listedColumns); loadedRows: how many rows the list holds in all. A database error is
    // thrown as DatabaseError.
    ExcelExportRows(LicenseRows listed, int loadedRows, RegisterStore &store);

    int count() const { return int(m_listed.size()); }
    // How many rows were written or deleted since the load.
    int changed() const { return m_changed; }
    // Whole row number i (0-based, in view order), every exported column; valid until the
    // next call. Only for a row that has not changed.
    const LicenseRow &row(int i);

private:
    LicenseRows m_listed;
    LicenseRows m_stored;        // ID, LAST_UPDATE_TIME and the exported columns the list lacks
    std::vector<int> m_storedAt; // view row -> its row in m_stored, -1 when changed
    int m_changed = 0;
    LicenseRow m_row;
};
