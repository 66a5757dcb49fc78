/*
 * Sets up a throwaway program environment in a temporary folder and takes it down again. The
 * constructor redirects the settings store and installs the folder and the scripted user interface
 * in SystemInfo and Share, which outlive the object; the open functions then create the data
 * module on top of that. The destructor goes the other way, data module first. Since that state
 * belongs to the process, two environments alive at once would overwrite each other's setup.
 */
#include "TestEnv.h"

#include "core/DatabaseLocation.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QSettings>

void UseSettingsStoreIn(const QString &folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

TestEnv::TestEnv()
{
    if (!m_dir.isValid())
        qFatal("TestEnv: cannot create a temporary folder");
    QDir().mkpath(dir() + QStringLiteral("settings"));
    UseSettingsStoreIn(dir() + QStringLiteral("settings"));
    SystemInfo().setAppDir(dir());
    SystemInfo().IgnoreAll = false;
    SystemInfo().OverrideAll = false;
    Share().setUserInterface(&ui);
    Share().setListReloader(nullptr);
    Share().setStatusTeller(nullptr);
}

TestEnv::~TestEnv()
{
    // Members are destroyed in reverse order, so m_dir would delete the folder while dm still
    // lived. Closing here ends the data module while its files exist.
    closeDatabase();
    if (m_databaseOverridden)
        qunsetenv(DatabaseLocationStore::EnvironmentVariable);
    Share().setListReloader(nullptr);
    Share().setStatusTeller(nullptr);
    if (Share().userInterface() == &ui)
        Share().setUserInterface(nullptr);
    SystemInfo().setAppDir(QString());
}

QString TestEnv::dir() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString TestEnv::emptyDatabase()
{
    return QStringLiteral(MERVANTA_EMPTY_DB);
}

QString TestEnv::sourceDir()
{
    return QStringLiteral(MERVANTA_SOURCE_DIR);
}

void TestEnv::installEmptyDatabase()
{
    // QFile::copy does not overwrite an existing file, so an earlier data.db has to go first.
    QFile::remove(path(QStringLiteral("data.db")));
    if (!QFile::copy(emptyDatabase(), path(QStringLiteral("data.db"))))
        qFatal("TestEnv: cannot copy the empty database from %s", qPrintable(emptyDatabase()));
    QFile::setPermissions(path(QStringLiteral("data.db")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

bool TestEnv::open()
{
    // Without this the new module would be constructed while the old one was still alive.
    closeDatabase();
    dm = std::make_unique<TfrmDm>();
    // As the program's start: the reason start-up ends is shown to the operator.
    const StartOutcome started = dm->DataModuleCreate();
    for (const Notice &notice : started.notices)
        Share().ShowNotice(notice);
    if (started.refusal)
        Share().ShowNotice(*started.refusal);
    return bool(started);
}

void TestEnv::openReady()
{
    installEmptyDatabase();
    if (!open())
        qFatal("TestEnv: the data module did not open: %s", qPrintable(ui.texts().join(QLatin1Char('|'))));
    presetSettings();
}

void TestEnv::openReadyOn(const QString &connectionText)
{
    // Stays set until the destructor, so a later open() in this environment sees it too.
    qputenv(DatabaseLocationStore::EnvironmentVariable, connectionText.toUtf8());
    m_databaseOverridden = true;
    closeDatabase();
    dm = std::make_unique<TfrmDm>();
    StartOutcome started = dm->DataModuleCreate();
    // The second outcome replaces the first, so the check below judges whichever step ran last.
    if (started.shared == StartOutcome::Shared::NoRegister)
        started = dm->CreateSharedRegister();
    if (!started)
        qFatal("TestEnv: the shared register did not open: %s %s",
               qPrintable(started.refusal ? started.refusal->text : QString()), qPrintable(started.serverText));
    presetSettings();
}

void TestEnv::presetSettings()
{
    SystemInfo().SetZoneCode(QStringLiteral("11010100"));
    SystemInfo().SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
    SystemInfo().SetIp(QStringLiteral("http://127.0.0.1:9/data/uploadServlet?action=upload"));
    // Drops what start-up showed, so a test counts its own boxes only.
    ui.clear();
}

void TestEnv::closeDatabase()
{
    dm.reset();
}
