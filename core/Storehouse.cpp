/*
 * Packs several addresses into one text and takes it apart again; joining drops blank entries, so
 * a later split keeps the addresses' order but not their original positions.
 */
#include "core/Storehouse.h"

namespace {
const QString kSeparator = QStringLiteral("$$");
}

QString JoinStorehouseAddresses(const QStringList &addresses)
{
    QString joined;
    for (const QString &address : addresses) {
        if (address.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += kSeparator;
        joined += address;
    }
    return joined;
}

QStringList SplitStorehouseAddresses(const QString &stored, int inputs)
{
    QStringList pieces;
    QString rest = stored;
    // With inputs = 2, "a$$b$$c" gives "a" here, and the remaining "b$$c" becomes the last piece
    // below.
    for (int i = 0; i < inputs - 1; ++i) {
        const qsizetype at = rest.indexOf(kSeparator);
        if (at < 0) {
            pieces << rest;
            rest.clear();
            break;
        }
        pieces << rest.left(at);
        rest = rest.mid(at + kSeparator.size());
    }
    if (pieces.size() < inputs && !rest.isEmpty())
        pieces << rest;
    while (pieces.size() < inputs)
        pieces << QString();
    return pieces;
}
