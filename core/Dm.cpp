#include "core/Dm.h"

#include "core/DataDirectoryStore.h"
#include "core/DatabaseFailure.h"
#include "core/DatabaseLocation.h"
#include "core/Errors.h"
#include "core/FileIdentity.h"
#include "core/LicenseRows.h"
#include "core/MessageFlags.h"
#include "core/Messages.h"
#include "core/PostgresRegisterStore.h"
#include "core/PostgresSchema.h"
#include "core/RegisterBackup.h"
#include "core/RegisterCheck.h"
#include "core/RegisterSchemaVersion.h"
#include "core/ServerTimeouts.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "core/SqliteHandle.h"
#include "core/SqliteRegisterStore.h"
#include "core/SqliteSchema.h"
#include "core/SystemInfo.h"
#include "core/UnfinishedFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <filesystem>
#include <future>
#include <optional>
#include <sqlite3.h>
#include <system_error>

namespace {
TfrmDm *g_current = nullptr;
// Shared by the main, peek and carry-over connections, so that no two get the same Qt name: after
// adoConn1 the next peek is peek2.
int g_connectionCounter = 0;

const QString kDataFile = QStringLiteral("data.db");

// A UTF-16 string is converted as Unicode on every platform, whereas a narrow one would depend on
// the code page on Windows.
std::filesystem::path toPath(const QString &file)
{
    return std::filesystem::path(QDir::toNativeSeparators(file).toStdU16String());
}

// The first column of a statement's first row, read through a read-only connection of its
// own on the file; nothing when the file cannot be read as a database or the statement fails.
std::optional<qint64> peekNumber(const QString &file, const QString &sql)
{
    const QString name = QStringLiteral("peek%1").arg(++g_connectionCounter);
    std::optional<qint64> result;
    if (!QFileInfo::exists(file))
        return result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (OpenDefensively(db)) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                result = query.value(0).toLongLong();
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Whether the file is marked read-only (no one may write it, which binds even an
// administrator as the file's mark), or this user may not write it.
bool isReadOnlyFile(const QString &file)
{
    const QFileInfo info(file);
    return !info.isWritable() ||
           !(info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

// The companions that lie beside the data file, as the operator finds them.
QStringList companionsBeside(const QString &database)
{
    QStringList found;
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFileInfo::exists(database + suffix))
            found << QDir::toNativeSeparators(database + suffix);
    return found;
}

// The SQLite handle of an open connection, or none.
sqlite3 *connectionHandle(const QSqlDatabase &connection)
{
    try {
        return SqliteHandle(connection);
    } catch (const MervantaError &) {
        return nullptr;
    }
}

// The database's companion files, which must never outlive or precede their database.
void removeCompanions(const QString &database)
{
    // SQLite pairs these files with a database by name alone, so a leftover log would be taken for
    // that of the next file put under this name.
    QFile::remove(database + QStringLiteral("-wal"));
    QFile::remove(database + QStringLiteral("-shm"));
}
} // namespace

namespace {
StartOutcome refused(const Notice &notice)
{
    StartOutcome outcome;
    outcome.refusal = notice;
    return outcome;
}
} // namespace

RegisterStore &TfrmDm::store()
{
    if (!m_store)
        throw MervantaError(QStringLiteral("the register is not open"));
    return *m_store;
}

TfrmDm &Dm()
{
    if (!g_current)
        throw MervantaError(QStringLiteral("the data module does not exist"));
    return *g_current;
}

void RefuseWriteToReadOnlyRegister()
{
    if (g_current && g_current->readOnly())
        Share().AbortWithMessage(Messages::ReadOnlyWriteRefused(), Messages::FailedCaption());
}

void ReconnectBeforeCommand()
{
    if (!g_current || !g_current->shared())
        return;
    QString error;
    if (!g_current->reconnectIfLost(&error))
        throw MervantaError(Messages::DatabaseServerUnreachable(error));
}

void ReconnectBeforeCommand(const QSqlDatabase &connection)
{
    if (g_current && &g_current->adoConn() == &connection)
        ReconnectBeforeCommand();
}

TfrmDm::TfrmDm() : m_connectionName(QStringLiteral("adoConn%1").arg(++g_connectionCounter))
{
    g_current = this;
    Share().setCommandPreparer([] { ReconnectBeforeCommand(); });
}

TfrmDm::~TfrmDm()
{
    // The connection is closed here, in the body; m_lock is destroyed only afterwards, as a
    // member, so its handle on the file outlives the database connection.
    dropConnection();
    // A module created later may already have taken the place and must keep it.
    if (g_current == this)
        g_current = nullptr;
}

void TfrmDm::dropConnection()
{
    if (SystemInfo().SettingsQuery == m_localTemp.get())
        SystemInfo().SettingsQuery = nullptr;
    m_localTemp.reset();
    m_tmp.reset();
    m_store.reset();
    if (m_connection.isValid())
        m_connection.close();
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

StartOutcome TfrmDm::DataModuleCreate()
{
    m_startRefusal.reset();
    m_startNotices.clear();
    m_readOnly = false;
    dropConnection();
    // Files a killed run was writing beside their targets (an export) go first.
    RemoveUnfinishedFiles(SystemInfo().AppDir());
    const DatabaseLocation location = DatabaseLocationStore::current();
    m_shared = location.shared();
    if (m_shared) {
        m_connectionText = location.connectionText;
        return openShared();
    }
    StartOutcome outcome;
    if (!create())
        outcome = refused(m_startRefusal.value_or(Notice{}));
    outcome.notices = m_startNotices;
    return outcome;
}

StartOutcome TfrmDm::openShared()
{
    StartOutcome outcome;
    QString error;
    if (!SharedRegister::Open(m_connectionText, m_connectionName, &error)) {
        outcome.shared = StartOutcome::Shared::Unreachable;
        outcome.serverText = error;
        return outcome;
    }
    m_connection = QSqlDatabase::database(m_connectionName, false);
    // The register is on the server from here on: its store for the run.
    m_store = std::make_unique<PostgresRegisterStore>(m_connection, [] { ReconnectBeforeCommand(); });
    if (!SharedRegister::Exists(m_connection)) {
        outcome.shared = StartOutcome::Shared::NoRegister;
        return outcome;
    }
    return takeSharedRegister();
}

StartOutcome TfrmDm::CreateSharedRegister()
{
    if (!m_shared || !m_connection.isOpen())
        return DataModuleCreate();
    try {
        store().CreateSchema();
    } catch (const MervantaError &error) {
        return refused(Notice{Messages::RegisterNotCreated(error.text()), Messages::ErrorCaption(), mb::IconError});
    }
    return takeSharedRegister();
}

// The register on the server is taken as it is when its version is this program's and
// its tables read as the program expects.
StartOutcome TfrmDm::takeSharedRegister()
{
    const auto refuse = [this](const QString &text) {
        m_connection.close();
        return refused(Notice{text, Messages::ErrorCaption(), mb::IconError});
    };
    try {
        const int version = PostgresSchema::StoredVersion(m_connection);
        if (version > RegisterSchemaVersion)
            return refuse(Messages::RegisterTooNew(version, RegisterSchemaVersion));
        if (version < PostgresSchema::OldestVersion)
            return refuse(Messages::RegisterNotMarked(RegisterSchemaVersion));
        // A role that may not change the register works on it as it is; only its imports
        // then go through one connection.
        if (version < RegisterSchemaVersion) {
            try {
                store().UpgradeSchema();
            } catch (const DatabaseError &) {
            } catch (const Refusal &refusal) {
                // Rows the upgrade cannot take as they are: the register works as before
                // and the operator is told which.
                m_startNotices.push_back(Notice{refusal.text(), refusal.caption(), mb::IconWarning});
            }
        }
        QSqlQuery check(m_connection);
        for (const QString &statement :
             {RegisterStore::ShapeCheckStatement(), QStringLiteral("SELECT CNAME, CVALUE FROM S_config LIMIT 1"),
              QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone LIMIT 1")})
            if (!check.exec(statement))
                throw DatabaseError(check.lastError().text());
    } catch (const MervantaError &error) {
        return refuse(error.text());
    }
    m_localTemp = std::make_unique<QSqlQuery>(m_connection);
    m_tmp = std::make_unique<QSqlQuery>(m_connection);
    SystemInfo().SettingsQuery = m_localTemp.get();
    // The office's time-outs, set in the register, hold from here on: for this connection,
    // and for every one opened later (a reconnection, an import's other connections).
    try {
        UseServerTimeouts(ServerTimeoutsFromSettings());
        const ServerTimeouts &timeouts = CurrentServerTimeouts();
        QSqlQuery limits(m_connection);
        for (const QString &statement : {timeouts.statementTimeoutStatement(), timeouts.lockTimeoutStatement()})
            if (!limits.exec(statement))
                throw DatabaseError(limits.lastError().text());
    } catch (const MervantaError &error) {
        return refuse(error.text());
    }
    StartOutcome taken;
    taken.notices = m_startNotices;
    return taken;
}

bool TfrmDm::reconnectIfLost(QString *errorText)
{
    if (!m_shared || !m_connection.isValid())
        return true;
    {
        // isOpen() knows only the local state, so a real round trip is needed to notice a dropped
        // session. The block destroys the query before the connection is opened again.
        QSqlQuery ping(m_connection);
        if (m_connection.isOpen() && ping.exec(QStringLiteral("SELECT 1")))
            return true;
    }
    // The same connection is opened again, so the data module's statement objects and
    // whoever holds the connection go on with it.
    const QStringList channels = m_connection.driver()->subscribedToNotifications();
    if (!SharedRegister::Open(m_connectionText, m_connectionName, errorText))
        return false;
    // Listening belongs to one server session, so the channels noted before reopening are
    // subscribed again on the new one.
    for (const QString &channel : channels)
        m_connection.driver()->subscribeToNotification(channel);
    return true;
}

bool TfrmDm::refuseStart(const QString &text, const QString &caption, unsigned flags)
{
    m_startRefusal = Notice{text, caption, flags};
    return false;
}

bool TfrmDm::create()
{
    if (!locateDataFile())
        return false;
    if (!QFileInfo::exists(SystemInfo().DataFileName()))
        return refuseStart(Messages::DataFileNotFound(kDataFile), Messages::ErrorCaption(), mb::IconError);
    return openConnection();
}

bool TfrmDm::locateDataFile()
{
    TSystemInfo &info = SystemInfo();
    const QString appDir = info.AppDir();
    const QString remembered = DataDirectoryStore::read();
    QString errorText;
    auto remember = [&]() {
        QString replaced;
        const bool written = DataDirectoryStore::write(appDir, &errorText, &replaced);
        if (!replaced.isEmpty())
            m_startNotices.push_back(Notice{replaced, Messages::NoticeCaption(), mb::IconWarning});
        if (written)
            return true;
        return refuseStart(errorText, Messages::ErrorCaption(), mb::IconError);
    };

    if (remembered.isEmpty())
        return remember();
    // Letter case counts wherever the file system tells it apart: on Linux "caseA" and
    // "CASEA" are two directories, each with its own data file.
    if (SameDirectory(remembered, appDir))
        return true;

    QString oldFile = remembered;
    if (!oldFile.endsWith(QLatin1Char('/')) && !oldFile.endsWith(QLatin1Char('\\')))
        oldFile += QLatin1Char('/');
    oldFile += kDataFile;
    if (!QFileInfo::exists(oldFile))
        return remember();
    // The remembered directory is this one spelt otherwise: its data file is the program's
    // own, which must not be copied onto itself and then deleted.
    if (SameFile(oldFile, info.DataFileName()))
        return true;
    if (IsFileLocked(oldFile))
        return refuseStart(Messages::OldDataFileInUse(QDir::toNativeSeparators(oldFile)), Messages::FailedCaption(),
                           mb::IconWarning);
    // Only a sound register of a version the program knows is carried over. Any other file
    // stays where it is, as it is, and is not tried again: this directory is remembered.
    if (const RegisterCheck source = CheckRegister(oldFile); source.kind != RegisterCheck::Sound) {
        m_startNotices.push_back(
            Notice{Messages::OldDataFileNotUsable(QDir::toNativeSeparators(oldFile), source.reason()),
                   Messages::NoticeCaption(), mb::IconWarning});
        return remember();
    }
    if (!carryOver(oldFile))
        return false;
    if (!remember())
        return false;
    QFile::remove(oldFile); // a failure to delete is ignored
    removeCompanions(oldFile);
    return true;
}

bool TfrmDm::carryOver(const QString &oldFile)
{
    // A register of this directory that holds records is kept beside it before it is replaced.
    QString reason;
    if (keepDataFileBeside(oldFile) && CopyDatabaseFile(oldFile, SystemInfo().DataFileName(), &reason))
        return true;
    return refuseStart(Messages::CarryOverFailed(kDataFile), Messages::FailedCaption(), mb::IconWarning);
}

bool TfrmDm::keepDataFileBeside(const QString &oldFile)
{
    const QString current = SystemInfo().DataFileName();
    if (!QFileInfo::exists(current))
        return true;
    const std::optional<qint64> records = peekNumber(current, RegisterStore::CountStatement());
    if (!records)
        return false; // what it holds cannot be told, so it is not replaced
    if (*records == 0)
        return true;
    RegisterBackup::AutomaticCopyOfFile(current);
    const QString backup = current + QLatin1Char('.') +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                           QStringLiteral(".bak");
    QString reason;
    if (!CopyDatabaseFile(current, backup, &reason))
        return false;
    try {
        Share().WriteLog(Messages::DataFileKeptBeforeCarryOver(QDir::toNativeSeparators(oldFile),
                                                               QDir::toNativeSeparators(current), *records,
                                                               QDir::toNativeSeparators(backup)));
    } catch (const MervantaError &) {
        return false;
    }
    return true;
}

bool CopyDatabaseFile(const QString &source, const QString &target, QString *errorText)
{
    const QString temporary = target + QStringLiteral(".carry-over");
    QFile::remove(temporary);
    const QString name = QStringLiteral("carry-over%1").arg(++g_connectionCounter);
    bool copied = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!OpenDefensively(db)) {
            *errorText = db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(temporary);
            copied = query.exec();
            if (!copied)
                *errorText = query.lastError().text();
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (copied) {
        removeCompanions(target);
        std::error_code error;
        std::filesystem::rename(toPath(temporary), toPath(target), error);
        if (error) {
            *errorText = QString::fromStdString(error.message());
            copied = false;
        }
    }
    if (!copied)
        QFile::remove(temporary);
    return copied;
}

// A data file the program will not open is told with what it is; nothing was written to it.
bool TfrmDm::refuseRegister(const QString &file, const RegisterCheck &inspection, const QStringList &companions)
{
    switch (inspection.kind) {
    case RegisterCheck::Sound: return true;
    case RegisterCheck::TooNew: {
        SqliteSchema::Outcome tooNew;
        tooNew.kind = SqliteSchema::Outcome::TooNew;
        tooNew.fileVersion = inspection.version;
        return refuseStart(SqliteSchema::RefusalText(tooNew), Messages::ErrorCaption(), mb::IconError);
    }
    case RegisterCheck::Foreign:
        return refuseStart(Messages::DataFileNotRegister(QDir::toNativeSeparators(file), inspection.difference),
                           Messages::ErrorCaption(), mb::IconError);
    case RegisterCheck::Damaged:
    case RegisterCheck::Unreadable: break;
    }
    QString text = DatabaseFailureText(inspection.sqliteCode, inspection.databaseText);
    // A log or an index left beside a data file restored from elsewhere belongs to
    // another file; SQLite would read the data file through it.
    if (!companions.isEmpty())
        text += Messages::DataFileCompanions(companions.join(QStringLiteral("、")));
    return refuseStart(text, Messages::ErrorCaption(), mb::IconError);
}

bool TfrmDm::openConnection()
{
    SystemInfo().SettingsQuery = nullptr;
    m_localTemp.reset();
    m_tmp.reset();
    const QString file = SystemInfo().DataFileName();
    // The structure of every page, the version and the schema are checked before anything
    // is written, so a damaged file is never taken for an empty or a smaller register and
    // a file that is not the program's is left exactly as it is.
    const QStringList companions = companionsBeside(file); // as they were before the file was read
    // While the pages are checked, the rows the list shows are read beside the check, each
    // through a handle of its own that writes nothing: the list then opens without reading
    // the file again. Rows read from a file the check refuses are dropped unseen.
    const qint64 sizeBefore = QFileInfo(file).size();
    const QDateTime modifiedBefore = QFileInfo(file).lastModified();
    std::future<RegisterCheck> checking = std::async(std::launch::async, CheckRegister, file);
    std::optional<LicenseRows> rowsRead = ReadRowsOfUnopenedFile(file, LicenseRows(ListHeldColumns()));
    const RegisterCheck inspection = checking.get();
    if (inspection.kind != RegisterCheck::Sound)
        return refuseRegister(file, inspection, companions);
    m_readOnly = isReadOnlyFile(file);
    if (m_readOnly && !SqliteSchema::HasCurrentTables(inspection.version))
        return refuseStart(
            Messages::ReadOnlyDataFileTooOld(QDir::toNativeSeparators(file), inspection.version, RegisterSchemaVersion),
            Messages::ErrorCaption(), mb::IconError);

    m_connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_connection.setDatabaseName(file);
    // A write that finds the file busy (another Mervanta writing) waits briefly.
    m_connection.setConnectOptions(m_readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                              : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    QString error;
    int code = -1;
    auto failed = [&](const QSqlError &sqlError) {
        code = SqliteCode(sqlError);
        error = sqlError.text();
    };
    if (!OpenDefensively(m_connection)) {
        failed(m_connection.lastError());
    } else {
        QSqlQuery check(m_connection);
        QStringList statements;
        if (!m_readOnly)
            statements << QStringLiteral("PRAGMA journal_mode=WAL");
        statements << QStringLiteral("PRAGMA synchronous=NORMAL") << RegisterStore::ShapeCheckStatement()
                   << QStringLiteral("SELECT CNAME, CVALUE FROM S_config LIMIT 1")
                   << QStringLiteral("SELECT ZONE_CODE, ZONE_NAME FROM S_zone LIMIT 1");
        for (const QString &statement : statements) {
            if (!check.exec(statement)) {
                failed(check.lastError());
                break;
            }
            while (check.next()) {
            }
            if (check.lastError().isValid()) {
                failed(check.lastError());
                break;
            }
        }
    }
    if (!error.isEmpty()) {
        if (IsDataFileDamage(code))
            KeepDataFileAsItIs(connectionHandle(m_connection));
        m_connection.close();
        return refuseStart(DatabaseFailureText(code, error), Messages::ErrorCaption(), mb::IconError);
    }
    m_lock.acquire(file);
    // The register is the data file from here on: its store for the run.
    auto dataFileStore = std::make_unique<SqliteRegisterStore>(m_connection, file, SystemInfo().AppDir());
    SqliteRegisterStore &dataFile = *dataFileStore;
    m_store = std::move(dataFileStore);
    if (!m_readOnly) {
        try {
            store().UpgradeSchema();
        } catch (const Refusal &refusal) {
            m_store.reset();
            m_connection.close();
            m_lock.release();
            return refuseStart(refusal.text(), Messages::ErrorCaption(), mb::IconError);
        }
    } else {
        m_startNotices.push_back(Notice{Messages::DataFileViewOnly(), Messages::NoticeCaption(), mb::IconInformation});
    }
    // The rows read at start are the register's rows when no schema step changed them and
    // no other program wrote to the file meanwhile: the file as it was, and no log beside it
    // with anything in it.
    const QFileInfo after(file);
    const QFileInfo log(file + QStringLiteral("-wal"));
    if (rowsRead && inspection.version == RegisterSchemaVersion && after.size() == sizeBefore &&
        after.lastModified() == modifiedBefore && (!log.exists() || log.size() == 0))
        dataFile.KeepRowsReadAtStart(std::move(*rowsRead));
    m_localTemp = std::make_unique<QSqlQuery>(m_connection);
    m_tmp = std::make_unique<QSqlQuery>(m_connection);
    SystemInfo().SettingsQuery = m_localTemp.get();
    return true;
}
