#pragma once

#include <QString>

// A gate the shared-register tests hold shut while two operators' programs get ready, and
// open when both shall go on at once: an advisory lock of the server, under a first key
// of the tests' own (the program's locks use another). The test holds the lock
// (OfficeDatabase::closeGate); a worker passes the gate by taking the lock shared and
// letting it go again, on a connection of its own to the register MERVANTA_DATABASE names
// (MERVANTA_GATE_DATABASE, when set, names the way to it).
namespace OfficeGate {
inline constexpr int kClass = 16016;
enum class Key { Import = 1, NextRun = 2, Save = 3, Send = 4, Create = 5 };

// Waits until the test opens the gate; false with the server's text when the gate's
// connection cannot be made.
bool Pass(Key key, QString *errorText);
} // namespace OfficeGate
