/*
 * Keeps offering the device the unwritten rest; a zero count fails too, so the loop ends.
 */
#include "core/FileWrite.h"

bool WriteAll(QIODevice &device, const char *data, qint64 size)
{
    qint64 written = 0;
    while (written < size) {
        const qint64 count = device.write(data + written, size - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}
