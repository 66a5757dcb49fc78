/*
 * Gives the program one shared object through which commands run statements, talk to the operator,
 * make ids and write the log. Statements pass on to RegisterStatements, and boxes and dialogs go
 * through the installed UserInterface. RunCommand is the outer frame of a command: it runs the
 * installed preparer, then the body, and turns what they throw into a box. Refusal and SilentAbort
 * are therefore ways to end a command early, the first with a message still to be shown, the
 * second with none.
 */
#include "core/Share.h"

#include "core/DatabaseFailure.h"
#include "core/Errors.h"
#include "core/FileDialogFolders.h"
#include "core/FileWrite.h"
#include "core/LicenseText.h"
#include "core/MessageFlags.h"
#include "core/Messages.h"
#include "core/RegisterStatements.h"
#include "core/RegisterStore.h"
#include "core/SystemInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>

#include <array>

// The instance is built on the first call and shared by all callers, so a hook or interface set
// through one call is seen by every later one.
TShare &Share()
{
    static TShare instance;
    return instance;
}

void TShare::ExecSql(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    RegisterStatements::Exec(query, sql, values);
}

bool TShare::OpenQuery(QSqlQuery &query, const QString &sql, const QVariantList &values, bool tellWhenEmpty)
{
    const bool hasRow = RegisterStatements::Open(query, sql, values);
    if (!hasRow && tellWhenEmpty)
        ShowInfo(Messages::NoMatchingData(), Messages::NoticeCaption());
    return hasRow;
}

int TShare::SelectInteger(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    return RegisterStatements::SelectInteger(query, sql, values);
}

void TShare::DeleteLicense(RegisterStore &store, QSqlQuery &query, const QString &id)
{
    try {
        store.Delete(query, id);
    } catch (const MervantaError &error) {
        // Turned into a Refusal so that the operator gets a warning box with the delete's own
        // wording, where RunCommand would show the original error in an error box.
        throw Refusal(WriteFailureText(error, Messages::DeleteRecordFailed()), Messages::FailedCaption());
    }
}

UserInterface &TShare::ui() const
{
    // A user interface must be installed before the first box or dialog; without one the call
    // throws instead of following a null pointer.
    if (!m_ui)
        throw MervantaError(QStringLiteral("no user interface installed"));
    return *m_ui;
}

int TShare::ShowMessageBox(const QString &text, const QString &caption, unsigned flags)
{
    return ui().messageBox(text, caption, flags);
}

void TShare::ShowInfo(const QString &text, const QString &caption)
{
    ShowMessageBox(text, caption, mb::IconInformation);
}

void TShare::ShowWarning(const QString &text, const QString &caption)
{
    ShowMessageBox(text, caption, mb::IconWarning);
}

void TShare::ShowError(const QString &text, const QString &caption)
{
    ShowMessageBox(text, caption, mb::IconError);
}

void TShare::AbortWithMessage(const QString &text, const QString &caption)
{
    ShowMessageBox(text, caption, mb::IconWarning);
    // The box has been shown by now, so the exception carries no text and RunCommand drops it
    // silently.
    throw SilentAbort{};
}

bool TShare::Confirm(const QString &text, const QString &caption, bool yesIsDefault)
{
    // The first button, Yes, is the default unless DefButton2 moves it to No, so that a hasty
    // Enter does not confirm.
    const unsigned flags = mb::YesNo | mb::IconQuestion | (yesIsDefault ? 0u : mb::DefButton2);
    return ShowMessageBox(text, caption, flags) == mb::IdYes;
}

void TShare::ShowNotice(const Notice &notice)
{
    ShowMessageBox(notice.text, notice.caption, notice.flags);
}

QString TShare::OpenFileName(const QString &caption, const QString &filter)
{
    const QString chosen = ui().openFileName(caption, filter, FileDialogFolders::StartPath(caption));
    FileDialogFolders::Remember(caption, chosen);
    return chosen;
}

QString TShare::SaveFileName(const QString &caption, const QString &filter, const QString &suggestedName,
                             QString *selectedFilter)
{
    const QString start = FileDialogFolders::StartPath(caption, suggestedName);
    // Only the second form can report the chosen file type, so it is used just when the caller
    // passed somewhere to put it.
    const QString chosen = selectedFilter ? ui().saveFileNameOfType(caption, filter, start, selectedFilter)
                                          : ui().saveFileName(caption, filter, start);
    FileDialogFolders::Remember(caption, chosen);
    return chosen;
}

int TShare::ExecDialog(QObject *dialog)
{
    return ui().execDialog(dialog);
}

QString TShare::NewId() const
{
    // A random (version 4) UUID as 32 upper-case hex digits. Its bits come from a generator
    // of this thread seeded once with 256 bits of the system's: an import makes an id for
    // every record, and asking the system for each costs more than the rest of the id.
    thread_local QRandomGenerator generator = [] {
        // Eight 32-bit words make up the 256 bits of the seed. The lambda runs once per thread, on
        // that thread's first id.
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator(seed.data(), qsizetype(seed.size()));
    }();
    // Clears bits 12 to 15 and sets them to 4, so the 13th digit of the id is always 4: a half
    // ending in 7ABC becomes 4ABC.
    const quint64 high = (generator.generate64() & ~quint64(0xF000)) | 0x4000;               // version 4
    // Sets the top two bits to binary 10, so the 17th digit is 8, 9, A or B.
    const quint64 low = (generator.generate64() & ~(quint64(3) << 62)) | (quint64(2) << 62); // RFC 4122 variant
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    QString id(32, Qt::Uninitialized);
    char16_t *digit = reinterpret_cast<char16_t *>(id.data());
    // Each half yields 16 digits from its highest four bits down, so the two together fill all 32
    // places of the uninitialized string.
    for (const quint64 half : {high, low})
        for (int shift = 60; shift >= 0; shift -= 4)
            *digit++ = kHex[(half >> shift) & 15];
    return id;
}

QString TShare::NowText() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TShare::WriteLog(const QString &text)
{
    // The folder name is joined on directly, so AppDir has to end with a separator.
    const QString directory = SystemInfo().AppDir() + QStringLiteral("log");
    if (!QDir().mkpath(directory))
        throw MervantaError(Messages::LogDirectoryNotMade(QDir::toNativeSeparators(directory)));
    // One reading of the clock serves both the file name and the line's stamp, so a line written
    // around midnight lands in the file of the day it shows.
    const QDateTime now = QDateTime::currentDateTime();
    QFile file(directory + QLatin1Char('/') + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw MervantaError(file.errorString());
    // The log is written in the system's locale encoding.
    QStringEncoder toLocale(QStringEncoder::System);
    const QString line = QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("] ") +
                         text + QStringLiteral("\r\n");
    const QByteArray bytes = toLocale.encode(line);
    // The flush brings out a write error that buffering would otherwise hide until the file
    // closes, when nobody could report it.
    if (!WriteAll(file, bytes) || !file.flush())
        throw MervantaError(file.errorString());
}

QString TShare::TrimControls(const QString &text)
{
    return LicenseText::TrimControls(text);
}

QString TShare::RemoveSpaces(const QString &text)
{
    return LicenseText::RemoveSpaces(text);
}

QString TShare::RemoveControlCharacters(const QString &text)
{
    return LicenseText::RemoveControlCharacters(text);
}

void TShare::ReloadMainList()
{
    if (m_reloadList)
        m_reloadList();
}

void TShare::ShowStatus(const QString &text)
{
    if (m_tellStatus)
        m_tellStatus(text);
}

void TShare::PrepareCommand()
{
    if (m_prepareCommand)
        m_prepareCommand();
}

void RunCommand(const std::function<void()> &body)
{
    try {
        // Runs inside the try, so when the preparer throws, the failure is told like one of the
        // body's and the body does not start.
        Share().PrepareCommand();
        // Handlers are tried from top to bottom, so a derived exception type must stand before its
        // base or it would get the wrong box.
        body();
    } catch (const SilentAbort &) {
    } catch (const Refusal &refusal) {
        Share().ShowWarning(refusal.text(), refusal.caption());
    } catch (const MervantaError &error) {
        Share().ShowError(error.text());
    } catch (const std::exception &error) {
        Share().ShowError(QString::fromLocal8Bit(error.what()));
    }
}

// Catches only Refusal; a SilentAbort or another error passes through unchanged to the enclosing
// RunCommand. The refusal leaves as a SilentAbort, so that frame shows no second box.
void TellRefusals(const std::function<void()> &body)
{
    try {
        body();
    } catch (const Refusal &refusal) {
        Share().AbortWithMessage(refusal.text(), refusal.caption());
    }
}
