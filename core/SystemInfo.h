#pragma once

#include <QString>

class QSqlQuery;

// The installation's settings and locations. One instance for the whole run.
class TSystemInfo {
public:
    // The data directory, with a trailing "/": the directory of the executable unless the
    // start chose the user's directory for an installed program (DataDirectory). Tests
    // point it elsewhere.
    QString AppDir() const;
    void setAppDir(const QString &directory);
    QString DataFileName() const; // AppDir + "data.db"

    // S_config settings, read and written through SettingsQuery (set by the data module).
    QString GetConfig(const QString &name);
    void SetConfig(const QString &name, const QString &value);

    QString GetIp() { return GetConfig(QStringLiteral("Ip")); }
    void SetIp(const QString &value) { SetConfig(QStringLiteral("Ip"), value); }
    QString GetMonitorOrgName() { return GetConfig(QStringLiteral("MONITOR_ORG_NAME")); }
    void SetMonitorOrgName(const QString &value) { SetConfig(QStringLiteral("MONITOR_ORG_NAME"), value); }
    QString GetZoneCode() { return GetConfig(QStringLiteral("ZONE_CODE")); }
    void SetZoneCode(const QString &value) { SetConfig(QStringLiteral("ZONE_CODE"), value); }

    // The built-in upload URL: a private-network host fixed at build time.
    static QString DefaultUploadUrl();
    // LicenseText::ToHalfWidth, the form a licence number is stored in.
    static QString ToHalfWidth(const QString &text);

    QSqlQuery *SettingsQuery = nullptr;
    // An import run's remembered duplicate choice.
    bool IgnoreAll = false;
    bool OverrideAll = false;

private:
    QString m_appDir;
};

TSystemInfo &SystemInfo();
