#pragma once

#include <QByteArrayView>

#include <optional>

// The status code of an HTTP/1.x answer's status line, "HTTP/1." digit, a space, three
// digits, a space and a reason phrase of tabs, spaces and visible characters (possibly
// empty), with or without its line break (CR LF or a bare LF). Nothing when the line is
// anything else: a mangled version, a code not of three digits, no space around it, a
// control character anywhere.
std::optional<int> HttpStatusCode(QByteArrayView line);
