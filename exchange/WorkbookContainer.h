#pragma once

#include <QByteArray>
#include <QString>

// FreeXL walks a workbook's compound-file structures (sector chains, directory entries)
// trusting the lengths they claim, so a damaged or hostile file makes it read past its
// buffers. Before FreeXL sees a workbook, its workbook stream ("Workbook", or "Book" of
// older files) is taken out through libgsf, which checks those structures, and written
// into a fresh compound file of the program's own making at the target path.
// FreeXL trusts the lengths inside the shared string table as well: a workbook whose
// table claims more text than its records hold is refused as damaged.
// False with the reason when the file holds no readable, sound workbook stream; the
// stream's bytes go to stream when given, so the caller need not read them again.
bool CopyWorkbookStream(const QString &source, const QString &target, QString *errorText, QByteArray *stream = nullptr);

// Whether every text the BIFF8 shared string table (SST and its CONTINUE records) claims
// lies within those records. True for a stream without a table.
bool SharedStringsFit(const QByteArray &stream);
