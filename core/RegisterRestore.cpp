#include "core/RegisterRestore.h"

#include "core/BackupCopies.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/FileIdentity.h"
#include "core/Messages.h"
#include "core/RegisterBackup.h"
#include "core/RegisterCheck.h"
#include "core/RegisterSchemaVersion.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SqlTransaction.h"
#include "core/SqliteHandle.h"
#include "core/SystemInfo.h"
#include "core/UnfinishedFile.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <system_error>

namespace {
const QStringList kCompanions = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

QString shown(const QString &file)
{
    return QDir::toNativeSeparators(file);
}

// The file's check: only a sound register of a version the program knows is restored.
RegisterCheck checked(const QString &file, const QString &dataFile)
{
    if (SameFile(file, dataFile))
        throw Refusal(Messages::RestoreRefused(shown(file), Messages::RestoreSameFile()));
    const RegisterCheck check = CheckRegister(file);
    if (check.kind != RegisterCheck::Sound)
        throw Refusal(Messages::RestoreRefused(shown(file), check.reason()));
    return check;
}

bool rename(const QString &from, const QString &to, QString *errorText)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QDir::toNativeSeparators(from).toStdU16String()),
                            std::filesystem::path(QDir::toNativeSeparators(to).toStdU16String()), error);
    if (error && errorText)
        *errorText = QString::fromStdString(error.message());
    return !error;
}

// The data file and its companions moved to the kept name, or back.
bool moveWithCompanions(const QString &from, const QString &to, QString *errorText)
{
    if (!rename(from, to, errorText))
        return false;
    for (const QString &suffix : kCompanions)
        if (QFileInfo::exists(from + suffix))
            rename(from + suffix, to + suffix, nullptr);
    return true;
}
} // namespace

namespace RegisterRestore {

Restored Restore(const QString &file, Progress &progress)
{
    TfrmDm &dm = Dm();
    if (dm.shared())
        throw Refusal(Messages::RestoreOnSharedRegister());
    const RegisterCheck check = checked(file, SystemInfo().DataFileName());
    sqlite3 *live = SqliteHandle(dm.adoConn());
    Restored restored;
    try {
        restored.keptAs = RegisterBackup::CopyIntoFolder(live, progress).file;
    } catch (const Refusal &refusal) {
        throw Refusal(Messages::RestoreFailed(refusal.text()));
    }
    RegisterBackup::ReplaceDatabase(live, file);
    if (check.version < RegisterSchemaVersion) {
        try {
            dm.store().UpgradeSchema();
        } catch (const MervantaError &error) {
            // The register goes back to what it was before the restore.
            RegisterBackup::ReplaceDatabase(live, restored.keptAs);
            throw Refusal(Messages::RestoreFailed(error.text()));
        }
    }
    SqlStatement count(dm.adoConn(), RegisterStore::CountStatement());
    count.exec();
    if (count.next())
        restored.records = count.number(0);
    return restored;
}

Restored RestoreDamaged(const QString &file, const QString &dataFile, Progress &progress)
{
    checked(file, dataFile);
    UnfinishedFile copy(dataFile, SystemInfo().AppDir());
    Restored restored;
    {
        sqlite3 *opened = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &opened, SQLITE_OPEN_READONLY, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> source(opened, sqlite3_close);
        if (!source || sqlite3_errcode(source.get()) != SQLITE_OK)
            throw Refusal(Messages::RestoreRefused(shown(file), QString::fromUtf8(sqlite3_errmsg(source.get()))));
        UseDefensiveSettings(source.get());
        try {
            restored.records = RegisterBackup::WriteCheckedCopy(source.get(), copy.path(), progress);
        } catch (const Refusal &refusal) {
            throw Refusal(Messages::RestoreFailed(refusal.text()));
        }
    }
    // The damaged file's log must never be read into the restored one: it goes with it.
    restored.keptAs = dataFile + QLatin1Char('.') + BackupCopies::Now().toString(QStringLiteral("yyyyMMddHHmmss")) +
                      QStringLiteral(".damaged");
    QString error;
    if (QFileInfo::exists(dataFile) && !moveWithCompanions(dataFile, restored.keptAs, &error))
        throw Refusal(Messages::RestoreFailed(error));
    if (!copy.finish(&error)) {
        moveWithCompanions(restored.keptAs, dataFile, nullptr);
        throw Refusal(Messages::RestoreFailed(error));
    }
    return restored;
}

std::optional<Offer> NewestSoundCopy()
{
    for (const BackupCopies::Copy &copy : BackupCopies::List(BackupCopies::Folder())) {
        if (CheckRegister(copy.path).kind != RegisterCheck::Sound)
            continue;
        if (const std::optional<qint64> records = BackupCopies::Records(copy.path))
            return Offer{copy.path, copy.time, *records};
    }
    return std::nullopt;
}

bool OfferAtDamagedStart(const Notice &refusal)
{
    if (!refusal.text.startsWith(DatabaseFailureSentence(SQLITE_CORRUPT)))
        return false;
    const std::optional<Offer> offer = NewestSoundCopy();
    if (!offer)
        return false;
    // Yes replaces the data file: No is the default, and Enter ends the start as before.
    if (!Share().Confirm(
            Messages::RestoreCopyQuestion(offer->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), offer->records),
            Messages::ConfirmCaption(), false))
        return false;
    try {
        RegisterBackup::QuietProgress progress;
        const Restored restored = RestoreDamaged(offer->file, SystemInfo().DataFileName(), progress);
        Share().ShowInfo(Messages::Restored(shown(offer->file), restored.records) + QStringLiteral("\r\n") +
                             Messages::DamagedFileKept(shown(restored.keptAs)),
                         Messages::NoticeCaption());
    } catch (const Refusal &refusal) {
        Share().ShowWarning(refusal.text(), refusal.caption());
        return false;
    }
    return true;
}

} // namespace RegisterRestore
