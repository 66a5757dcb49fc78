#pragma once

#include <QString>

// A message for the operator that a core step hands back instead of showing it: the text,
// the caption and the flags (mb::) of its box. The program's start shows it through the
// user-interface seam (TShare::ShowMessageBox), unchanged.
struct Notice {
    QString text;
    QString caption;
    unsigned flags = 0;
};
