#pragma once

#include <QString>

#include <zip.h>

// A libzip source that hands over a file's bytes already deflated at level 9, so that the
// archive stores them as they come: one standard deflate stream, with the file's CRC-32,
// sizes, time and permissions, and the entry's flags saying "maximum compression".
//
// The file is read in blocks of a fixed size that several threads deflate at once, each
// block primed with the 32 KiB before it and ended on a byte boundary, the last one
// closing the stream. The bytes written depend on the file alone, not on the number of
// threads; a block in flight holds at most a few megabytes, whatever the file's size.
//
// Returns nullptr, with the reason, when the file cannot be opened. The source belongs to
// the archive once it was added to it (zip_file_add); before that, zip_source_free.
zip_source_t *DeflatedFileSource(zip_t *archive, const QString &path, QString *reason);
