#pragma once

#include <QByteArray>
#include <QtEndian>

// Appends an integer in little-endian byte order, as the binary workbook and zip formats
// store them.
template <typename Integer> void PutLittleEndian(QByteArray &out, Integer value)
{
    char bytes[sizeof(Integer)];
    qToLittleEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(Integer)));
}

inline void put16(QByteArray &out, quint16 value)
{
    PutLittleEndian(out, value);
}
inline void put32(QByteArray &out, quint32 value)
{
    PutLittleEndian(out, value);
}
inline void put64(QByteArray &out, quint64 value)
{
    PutLittleEndian(out, value);
}
