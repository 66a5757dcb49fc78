/*
 * Builds one process-wide environment on the first instance() call: the folders, the settings
 * paths, a database copy, the application directory and the user interface, and then the data
 * module. A failed check prints a message and aborts, so callers never see a half-built object. A
 * Qt post routine deletes the object, and its destructor detaches what it had registered before
 * State is torn down.
 */
#include "FuzzProgram.h"

#include "core/Dm.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {
// Answers every message box with its default button, as Enter would.
class DefaultAnswers : public UserInterface {
public:
    int messageBox(const QString &, const QString &, unsigned flags) override
    {
        ++boxes;
        if ((flags & mb::ButtonMask) == mb::YesNo)
            return (flags & mb::DefButtonMask) == mb::DefButton2 ? mb::IdNo : mb::IdYes;
        return mb::IdOk;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    int execDialog(QObject *) override { return 0; }
    int boxes = 0;
};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "FuzzProgram: %s\n", what);
    std::abort();
}
} // namespace

// Members are destroyed in reverse order: dm goes before ui, and root goes last, so the folder is
// deleted only after the data module is gone.
struct FuzzProgram::State {
    QTemporaryDir root;
    QString programDir;
    DefaultAnswers ui;
    TfrmDm dm;
};

namespace {
FuzzProgram *g_program = nullptr;
}

FuzzProgram &FuzzProgram::instance()
{
    if (!g_program) {
        g_program = new FuzzProgram;
        // Closed and removed with the application object, while Qt is still whole.
        qAddPostRoutine([] {
            delete g_program;
            g_program = nullptr;
        });
    }
    return *g_program;
}

FuzzProgram::~FuzzProgram()
{
    // This body runs before m_state is destroyed, so Share lets go of the pointer while ui still
    // exists.
    Share().setUserInterface(nullptr);
    SystemInfo().setAppDir(QString());
}

FuzzProgram::FuzzProgram() : m_state(std::make_unique<State>())
{
    if (!m_state->root.isValid())
        fail("no temporary folder");
    // From program/, "../../.." leads to 1/2, which is still inside the root, so a file written
    // there can be found.
    m_state->programDir = m_state->root.path() + QStringLiteral("/1/2/3/4/program/");
    const QString settings = m_state->root.path() + QStringLiteral("/settings");
    if (!QDir().mkpath(m_state->programDir) || !QDir().mkpath(settings) ||
        !QDir().mkpath(m_state->root.path() + QStringLiteral("/scratch")))
        fail("cannot create the program directory");
    // Qt applies setPath only to QSettings objects created afterwards, so this comes before the
    // data module.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    if (!QFile::copy(QStringLiteral(MERVANTA_EMPTY_DB), m_state->programDir + QStringLiteral("data.db")))
        fail("cannot copy the empty database " MERVANTA_EMPTY_DB);
    // QFile::copy carries the source's permissions over, so a read-only original would otherwise
    // give a copy that cannot be written.
    QFile::setPermissions(m_state->programDir + QStringLiteral("data.db"), QFile::ReadOwner | QFile::WriteOwner);
    SystemInfo().setAppDir(m_state->programDir);
    Share().setUserInterface(&m_state->ui);
    if (!m_state->dm.DataModuleCreate())
        fail("the data module did not open");
    SystemInfo().SetZoneCode(QStringLiteral("11010100"));
    SystemInfo().SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
}

QString FuzzProgram::root() const
{
    return m_state->root.path() + QLatin1Char('/');
}

QString FuzzProgram::programDir() const
{
    return m_state->programDir;
}

QString FuzzProgram::writeScratch(const QString &name, const QByteArray &bytes) const
{
    const QString path = root() + QStringLiteral("scratch/") + name;
    // A second write under the same name replaces the first. The file is closed on leaving scope,
    // before the caller gets the path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write a scratch file");
    return path;
}

int FuzzProgram::boxesShown() const
{
    return m_state->ui.boxes;
}
