#pragma once

// Inserts the given number of pending licences of realistic shape (multi-line business
// scopes, two storehouses, one in twenty cancelled) into the open register, in one
// transaction. Ends the process with the database's message on an error.
void InsertPendingLicenses(int records);
