#include "core/Share.h"

#include "core/DatabaseFailure.h"
#include "core/Errors.h"
#include "core/FileWrite.h"
#include "core/MessageFlags.h"
#include "core/SystemInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QUuid>

TShare &Share()
{
    static TShare instance;
    return instance;
}

namespace {
[[noreturn]] void throwQueryError(const QSqlQuery &query)
{
    throw DatabaseError(SqliteCode(query.lastError()), query.lastError().text());
}

void prepareAndBind(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    query.finish();
    if (!query.prepare(sql))
        throwQueryError(query);
    for (const QVariant &value : values)
        query.addBindValue(value);
}
} // namespace

void TShare::ExecSql(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (sql.isEmpty())
        return;
    prepareAndBind(query, sql, values);
    if (!query.exec())
        throwQueryError(query);
    query.finish();
}

bool TShare::OpenQuery(QSqlQuery &query, const QString &sql, const QVariantList &values,
                       bool tellWhenEmpty)
{
    prepareAndBind(query, sql, values);
    if (!query.exec())
        throwQueryError(query);
    const bool hasRow = query.first();
    if (query.lastError().isValid())
        throwQueryError(query);
    if (hasRow)
        query.seek(QSql::BeforeFirstRow);
    if (!hasRow && tellWhenEmpty)
        ShowInfo(QStringLiteral("未发现合适条件数据！"), QStringLiteral("提示"));
    return hasRow;
}

int TShare::SelectInteger(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    int result = 0;
    if (OpenQuery(query, sql, values, false) && query.next())
        result = query.value(0).toInt();
    query.finish();
    return result;
}

void TShare::DeleteLicense(QSqlQuery &query, const QString &id)
{
    try {
        ExecSql(query, QStringLiteral("DELETE FROM S_license WHERE ID = ?"), {id});
    } catch (const MervantaError &) {
        AbortWithMessage(QStringLiteral("删除记录失败，请稍后再试！"), QStringLiteral("失败"));
    }
}

UserInterface &TShare::ui() const
{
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
    throw SilentAbort{};
}

bool TShare::Confirm(const QString &text, const QString &caption, bool yesIsDefault)
{
    const unsigned flags = mb::YesNo | mb::IconQuestion | (yesIsDefault ? 0u : mb::DefButton2);
    return ShowMessageBox(text, caption, flags) == mb::IdYes;
}

QString TShare::OpenFileName(const QString &caption, const QString &filter)
{
    return ui().openFileName(caption, filter);
}

QString TShare::SaveFileName(const QString &caption, const QString &filter, QString *selectedFilter)
{
    return selectedFilter ? ui().saveFileNameOfType(caption, filter, selectedFilter) : ui().saveFileName(caption, filter);
}

int TShare::ExecDialog(QObject *dialog)
{
    return ui().execDialog(dialog);
}

QString TShare::NewId() const
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

QString TShare::NowText() const
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TShare::WriteLog(const QString &text)
{
    const QString directory = SystemInfo().AppDir() + QStringLiteral("log");
    if (!QDir().mkpath(directory))
        throw MervantaError(QStringLiteral("无法创建日志目录 %1").arg(QDir::toNativeSeparators(directory)));
    const QDateTime now = QDateTime::currentDateTime();
    QFile file(directory + QLatin1Char('/') + now.toString(QStringLiteral("yyyyMMdd")) +
               QStringLiteral(".log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw MervantaError(file.errorString());
    // The log is written in the system's locale encoding.
    QStringEncoder toLocale(QStringEncoder::System);
    const QString line =
        QLatin1Char('[') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("] ") + text +
        QStringLiteral("\r\n");
    const QByteArray bytes = toLocale.encode(line);
    if (!WriteAll(file, bytes) || !file.flush())
        throw MervantaError(file.errorString());
}

QString TShare::TrimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString TShare::RemoveSpaces(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

namespace {
bool isKeptControl(char16_t c)
{
    return c == u'\t' || c == u'\r' || c == u'\n';
}

// The length of the character at i that a register value keeps (1 or 2 units), or 0.
qsizetype keptUnits(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c < 32)
        return isKeptControl(c) ? 1 : 0;
    if (c == 0xFFFE || c == 0xFFFF)
        return 0;
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 0;
    return QChar::isLowSurrogate(c) ? 0 : 1;
}
} // namespace

QString TShare::RemoveControlCharacters(const QString &text)
{
    qsizetype i = 0;
    qsizetype units = 0;
    while (i < text.size() && (units = keptUnits(text, i)) > 0)
        i += units;
    if (i == text.size())
        return text;
    QString result = text.left(i);
    result.reserve(text.size());
    while (i < text.size()) {
        units = keptUnits(text, i);
        result.append(QStringView(text).mid(i, units));
        i += units > 0 ? units : 1;
    }
    return result;
}

void TShare::ReloadMainList()
{
    if (m_reloadList)
        m_reloadList();
}

void RunCommand(const std::function<void()> &body)
{
    try {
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

void TellRefusals(const std::function<void()> &body)
{
    try {
        body();
    } catch (const Refusal &refusal) {
        Share().AbortWithMessage(refusal.text(), refusal.caption());
    }
}
