#pragma once

#include <QString>
#include <QStringList>

// Storehouse addresses are kept in one text, joined by "$$".

// Joins the non-empty addresses in order with "$$": never a leading, trailing or doubled
// separator; no address gives empty text.
QString JoinStorehouseAddresses(const QStringList &addresses);

// Splits a stored value into `inputs` pieces at "$$": every piece but the last takes the
// text before the next separator; the last takes whatever remains, further "$$" included.
// Pieces that get no text stay empty. A value without "$$" goes whole into the first piece.
QStringList SplitStorehouseAddresses(const QString &stored, int inputs = 4);
