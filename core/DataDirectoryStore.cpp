#include "core/DataDirectoryStore.h"

#include "core/UserSettings.h"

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
QString keyOf(const QString &name) { return name; }
#else
std::unique_ptr<QSettings> openStore()
{
    return OpenUserSettings();
}
QString keyOf(const QString &name) { return QStringLiteral("SOFTWARE/S_License/") + name; }
#endif
} // namespace

QString DataDirectoryStore::read()
{
    return readValue(kValueName);
}

bool DataDirectoryStore::write(const QString &directory, QString *errorText)
{
    return writeValue(kValueName, directory, errorText);
}

QString DataDirectoryStore::readValue(const QString &name)
{
    const auto store = openStore();
    return store->value(keyOf(name)).toString();
}

bool DataDirectoryStore::writeValue(const QString &name, const QString &value, QString *errorText)
{
    const auto store = openStore();
    store->setValue(keyOf(name), value);
    store->sync();
    if (store->status() == QSettings::NoError)
        return true;
    if (errorText) {
        // QSettings gives no reason; the file system's own text says why.
        QFile file(store->fileName());
        QString reason;
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
            reason = file.errorString();
        *errorText = QStringLiteral("无法保存程序目录的设置：%1\r\n%2")
                         .arg(store->fileName(), reason.isEmpty() ? QStringLiteral("写入失败") : reason);
    }
    return false;
}
