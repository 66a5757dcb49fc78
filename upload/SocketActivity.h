#pragma once

#include <QtGlobal>

#include <optional>

// The operating system's view of a connected TCP socket, for the idle limit: how many
// milliseconds ago the last byte arrived on it, whatever the program has read of it so
// far. Nothing where the system does not tell (then only what the HTTP library hands
// over counts).
std::optional<qint64> MillisecondsSinceLastReceipt(qintptr socket);

// Closes a socket the HTTP library opened.
void CloseSocket(qintptr socket);
