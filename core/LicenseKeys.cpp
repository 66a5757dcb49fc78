/*
 * Keeps hashes of the stored licence numbers so that an import can skip the query for a number
 * that cannot be there. read fills the set and notes the data version, checkUnchanged discards the
 * set when that version has moved, and stored adds the run's own numbers. Errors lean one way: a
 * hash collision or a leftover key costs an extra query.
 */
#include "core/LicenseKeys.h"

#include "core/Errors.h"
#include "core/LicenseText.h"
#include "core/SqliteHandle.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace {
// Marks a text that has no usable key; it is never put into the set.
constexpr quint64 kNoHash = 0;

// FNV-1a over the UTF-16 units, ASCII letters upper case; kNoHash for a text SQLite may
// compare otherwise (a NUL ends its NOCASE comparison, a surrogate may be stored changed).
quint64 keyHash(const char16_t *units, qsizetype size)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (qsizetype i = 0; i < size; ++i) {
        char16_t unit = units[i];
        if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF))
            return kNoHash;
        if (unit >= u'a' && unit <= u'z')
            unit = char16_t(unit - (u'a' - u'A'));
        hash = (hash ^ unit) * 0x100000001b3ULL;
    }
    // A real hash of 0 becomes 1, so it is not mistaken for kNoHash.
    return hash == kNoHash ? 1 : hash;
}

quint64 keyHash(const QString &text)
{
    return keyHash(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
}

QString unableToFetch()
{
    return QCoreApplication::translate("QSQLiteResult", "Unable to fetch row");
}
} // namespace

qint64 LicenseKeys::dataVersion(sqlite3 *db)
{
    const SqliteStatement statement(db, QStringLiteral("PRAGMA data_version"));
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        throw SqliteError(db, unableToFetch());
    return sqlite3_column_int64(statement.get(), 0);
}

void LicenseKeys::read(sqlite3 *db)
{
    m_hashes.clear();
    // Cleared before anything can throw, so a failed read leaves mayBeStored answering true.
    m_held = false;
    m_version = dataVersion(db);
    // A number stored as a blob equals no text; NULL none.
    const SqliteStatement statement(
        db, QStringLiteral("SELECT LICENSE_NUM FROM S_license WHERE typeof(LICENSE_NUM) = 'text'"));
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const auto *units = static_cast<const char16_t *>(sqlite3_column_text16(statement.get(), 0));
        const qsizetype size = sqlite3_column_bytes16(statement.get(), 0) / 2;
        if (const quint64 hash = keyHash(units, size); hash != kNoHash)
            m_hashes.insert(hash);
    }
    if (result != SQLITE_DONE)
        throw SqliteError(db, unableToFetch());
    m_held = true;
}

void LicenseKeys::checkUnchanged(sqlite3 *db)
{
    // SQLite's data_version does not change for commits made on this same connection, so the run's
    // own writes keep the keys.
    if (m_held && dataVersion(db) != m_version) {
        m_held = false;
        m_hashes = QSet<quint64>();
    }
}

bool LicenseKeys::mayBeStored(const QString &licenseNum) const
{
    if (!m_held)
        return true;
    const quint64 typed = keyHash(licenseNum);
    if (typed == kNoHash || m_hashes.contains(typed))
        return true;
    // The half-width form is tried only when the typed one is not found.
    const quint64 halfWidth = keyHash(LicenseText::ToHalfWidth(licenseNum));
    return halfWidth == kNoHash || m_hashes.contains(halfWidth);
}

void LicenseKeys::stored(const QString &licenseNum)
{
    if (!m_held)
        return;
    if (const quint64 hash = keyHash(licenseNum); hash != kNoHash)
        m_hashes.insert(hash);
}
