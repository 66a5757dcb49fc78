#pragma once

#include <QString>

// FreeXL walks a workbook's compound-file structures (sector chains, directory entries)
// trusting the lengths they claim, so a damaged or hostile file makes it read past its
// buffers. Before FreeXL sees a workbook, its workbook stream ("Workbook", or "Book" of
// older files) is taken out through libgsf, which checks those structures, and written
// into a fresh compound file of the program's own making at the target path.
// False with the reason when the file holds no readable workbook stream.
bool CopyWorkbookStream(const QString &source, const QString &target, QString *errorText);
