/*
 * Hashes the whole array at once; empty input also gives a digest.
 */
#include "upload/Md5.h"

#include <QCryptographicHash>

QString MD5Print(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
