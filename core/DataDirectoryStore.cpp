/*
 * Keeps named texts in a QSettings store. Each read or write opens a store of its own, so nothing
 * is held between calls; read and write are the general pair bound to one fixed name. A write is
 * synced and judged by the store's status before it returns, and a settings file with a format
 * error is put aside and written anew once.
 */
#include "core/DataDirectoryStore.h"

#include "core/Messages.h"
#include "core/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace {
const QString kValueName = QStringLiteral("MdbDataDirectory_Hickey");

#ifdef Q_OS_WIN
std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\S_License"),
                                       QSettings::NativeFormat);
}
QString keyOf(const QString &name)
{
    // The opened registry key is itself the group, so the name stands alone.
    return name;
}
#else
std::unique_ptr<QSettings> openStore()
{
    return OpenUserSettings();
}
QString keyOf(const QString &name)
{
    return QStringLiteral("SOFTWARE/S_License/") + name;
}
#endif
} // namespace

QString DataDirectoryStore::read()
{
    return readValue(kValueName);
}

bool DataDirectoryStore::write(const QString &directory, QString *errorText, QString *replacedText)
{
    return writeValue(kValueName, directory, errorText, replacedText);
}

QString DataDirectoryStore::readValue(const QString &name)
{
    const auto store = openStore();
    // A missing value reads as empty text, the same as a stored empty one.
    return store->value(keyOf(name)).toString();
}

namespace {
QByteArray contentsOf(const QString &file)
{
    QFile settings(file);
    return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
}

// A settings file the store cannot read (it holds no settings text) is kept, as it was,
// beside a new one that holds the value alone. False when that cannot be done.
bool replaceUnreadable(const QString &file, const QByteArray &unreadable, QString *aside)
{
    *aside = file + QStringLiteral(".unreadable");
    QFile kept(*aside);
    // An older file of that name is overwritten. If the copy cannot be opened or takes fewer
    // bytes, the original stays.
    if (!kept.open(QIODevice::WriteOnly | QIODevice::Truncate) || kept.write(unreadable) != unreadable.size())
        return false;
    kept.close();
    return QFile::remove(file);
}
} // namespace

bool DataDirectoryStore::writeValue(const QString &name, const QString &value, QString *errorText,
                                    QString *replacedText)
{
    auto store = openStore();
    // Read before the store writes, so the copy put aside holds the old bytes. A registry path is
    // no file and gives an empty array.
    const QByteArray before = QFileInfo(store->fileName()).isFile() ? contentsOf(store->fileName()) : QByteArray();
    store->setValue(keyOf(name), value);
    store->sync();
    QString aside;
    if (store->status() == QSettings::FormatError && replaceUnreadable(store->fileName(), before, &aside)) {
        // A new object starts without the error status the old one keeps.
        store = openStore();
        store->setValue(keyOf(name), value);
        store->sync();
        if (store->status() == QSettings::NoError && replacedText)
            *replacedText = Messages::SettingsFileReplaced(QDir::toNativeSeparators(store->fileName()),
                                                           QDir::toNativeSeparators(aside));
    }
    if (store->status() == QSettings::NoError)
        return true;
    if (errorText) {
        // QSettings gives no reason; the file system's own text says why.
        QFile file(store->fileName());
        QString reason;
        // Append opens without truncating, so this probes for the system's error text. If the file
        // opens, the general reason is used.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
            reason = file.errorString();
        *errorText =
            Messages::SettingsNotSaved(store->fileName(), reason.isEmpty() ? Messages::WriteFailedReason() : reason);
    }
    return false;
}
