/*
 * Keeps the data directory and reads and writes named settings in S_config. Paths are built from
 * AppDir, which prefers the directory set by setAppDir over that of the executable. GetConfig and
 * SetConfig share the one query behind SettingsQuery, so that pointer must be set before either is
 * called, and each finishes its select before going on.
 */
#include "core/SystemInfo.h"

#include "core/Errors.h"
#include "core/LicenseText.h"
#include "core/RegisterStatements.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QVariant>

TSystemInfo &SystemInfo()
{
    static TSystemInfo instance;
    return instance;
}

QString TSystemInfo::AppDir() const
{
    if (!m_appDir.isEmpty())
        return m_appDir;
    QString directory = QCoreApplication::applicationDirPath();
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory;
}

void TSystemInfo::setAppDir(const QString &directory)
{
    // An empty directory clears the choice, and AppDir goes back to the executable's. On Windows
    // "C:\reg" is kept as "C:/reg/", so file names can be appended directly.
    m_appDir = QDir::fromNativeSeparators(directory);
    if (!m_appDir.isEmpty() && !m_appDir.endsWith(QLatin1Char('/')))
        m_appDir += QLatin1Char('/');
}

QString TSystemInfo::DataFileName() const
{
    return AppDir() + QStringLiteral("data.db");
}

namespace {
QSqlQuery &settingsQuery(QSqlQuery *query)
{
    // Throwing here gives the caller an error to show instead of a null pointer being followed.
    if (!query)
        throw MervantaError(QStringLiteral("settings are not available before the database is opened"));
    return *query;
}
const QString kSelectSetting = QStringLiteral("SELECT CNAME, CVALUE FROM S_config WHERE CNAME = ?");
} // namespace

QString TSystemInfo::GetConfig(const QString &name)
{
    QSqlQuery &query = settingsQuery(SettingsQuery);
    QString value;
    // Column 1 is CVALUE. A name without a row gives empty text, which the caller cannot tell from
    // a setting stored empty.
    if (RegisterStatements::Open(query, kSelectSetting, {name}) && query.next())
        value = query.value(1).toString();
    query.finish();
    return value;
}

void TSystemInfo::SetConfig(const QString &name, const QString &value)
{
    QSqlQuery &query = settingsQuery(SettingsQuery);
    const bool exists = RegisterStatements::Open(query, kSelectSetting, {name});
    // The same query object runs the write next, so the select is ended first.
    query.finish();
    if (exists)
        RegisterStatements::Exec(query, QStringLiteral("UPDATE S_config SET CVALUE = ? WHERE CNAME = ?"),
                                 {value, name});
    else
        RegisterStatements::Exec(query, QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES (?, ?)"),
                                 {name, value});
}

QString TSystemInfo::DefaultUploadUrl()
{
    return QStringLiteral("http://") + QStringLiteral(MERVANTA_DEFAULT_UPLOAD_HOST) +
           QStringLiteral("/data/uploadServlet?action=upload");
}

QString TSystemInfo::ToHalfWidth(const QString &text)
{
    return LicenseText::ToHalfWidth(text);
}
