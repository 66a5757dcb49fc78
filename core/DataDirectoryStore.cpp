#include "core/DataDirectoryStore.h"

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
const QString kKey = kValueName;
#else
std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Mervanta"),
                                       QStringLiteral("Mervanta"));
}
const QString kKey = QStringLiteral("SOFTWARE/S_License/") + kValueName;
#endif
} // namespace

QString DataDirectoryStore::read()
{
    const auto store = openStore();
    return store->value(kKey).toString();
}

bool DataDirectoryStore::write(const QString &directory, QString *errorText)
{
    const auto store = openStore();
    store->setValue(kKey, directory);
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
