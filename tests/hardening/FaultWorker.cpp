// The fault worker: a Mervanta that runs one operation on a program directory and reports
// each step on its standard output, so that the fault tests can kill it mid-work, starve
// it of disk space or take away its right to write.
//   mervanta_fault_worker start <dir>                 the data location and opening at start
//   mervanta_fault_worker write <dir> <tag> <count>   <count> licences, one statement each
//   mervanta_fault_worker hold <dir> <ms>             one licence inside a write transaction
//                                                      kept open for <ms> milliseconds
// Lines: "opened", "box <caption>|<text>", "wrote <n>", "holding", "released",
// "error <text>". Exit code 0 when the operation ended normally, 1 when start-up ended,
// 3 on an error.
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>
#include <functional>
#include <map>

namespace {

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

void say(const QString &line)
{
    std::fputs((oneLine(line) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void insertLicence(const QString &licenseNum)
{
    Share().ExecSql(Dm().adoqryLocalTemp(),
                    QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, WORKING_SCOPE, STATUS, "
                                   "LAST_UPDATE_TIME, IS_LOGOUT) VALUES (?, ?, ?, ?, 0, ?, 0)"),
                    {Share().NewId(), QStringLiteral("企业") + licenseNum, licenseNum, QStringLiteral("第二类"),
                     Share().NowText()});
}

int writeLicences(const QStringList &args)
{
    const QString tag = args.value(0);
    const int count = args.value(1).toInt();
    for (int i = 1; i <= count; ++i) {
        insertLicence(QStringLiteral("%1-%2").arg(tag).arg(i));
        say(QStringLiteral("wrote %1").arg(i));
    }
    return 0;
}

int holdWriteLock(const QStringList &args)
{
    QSqlQuery &query = Dm().adoqryTmp();
    Share().ExecSql(query, QStringLiteral("BEGIN IMMEDIATE"));
    insertLicence(QStringLiteral("HOLD-1"));
    say(QStringLiteral("holding"));
    QThread::msleep(args.value(0).toULong());
    Share().ExecSql(query, QStringLiteral("COMMIT"));
    say(QStringLiteral("released"));
    return 0;
}

using Operation = std::function<int(const QStringList &args)>;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const std::map<QString, Operation> operations = {
        {QStringLiteral("start"), [](const QStringList &) { return 0; }},
        {QStringLiteral("write"), writeLicences},
        {QStringLiteral("hold"), holdWriteLock},
    };
    if (arguments.size() < 3 || !operations.count(arguments[1])) {
        std::fprintf(stderr, "usage: mervanta_fault_worker start|write|hold <program dir> [arguments]\n");
        return 2;
    }
    QString dir = QDir(arguments[2]).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');

    ScriptedUi ui;
    ui.onBox([](const ScriptedUi::Box &box) { say(QStringLiteral("box ") + box.caption + QLatin1Char('|') + box.text); });
    UseSettingsStoreIn(dir + QStringLiteral("settings"));
    SystemInfo().setAppDir(dir);
    Share().setUserInterface(&ui);

    int result = 3;
    {
        TfrmDm dm;
        if (!dm.DataModuleCreate()) {
            result = 1;
        } else {
            say(QStringLiteral("opened"));
            try {
                result = operations.at(arguments[1])(arguments.mid(3));
            } catch (const MervantaError &error) {
                say(QStringLiteral("error ") + error.text());
                result = 3;
            } catch (const SilentAbort &) {
                say(QStringLiteral("aborted"));
                result = 3;
            }
        }
    }
    Share().setUserInterface(nullptr);
    return result;
}
