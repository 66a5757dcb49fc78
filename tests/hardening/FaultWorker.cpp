// The fault worker: a Mervanta that runs one operation on a program directory and reports
// each step on its standard output, so that the fault tests can kill it mid-work, starve
// it of disk space or take away its right to write.
//   mervanta_fault_worker start <dir>                 the data location and opening at start
//   mervanta_fault_worker write <dir> <tag> <count>   <count> licences, one statement each
//   mervanta_fault_worker save <dir> <prefix> <count>  <count> licences <prefix>-1.. saved as
//                                                      the editor saves a new licence
//   mervanta_fault_worker hold <dir> <ms>             one licence inside a write transaction
//                                                      kept open for <ms> milliseconds
//   mervanta_fault_worker import-unc <dir> <package> <ms>   a Unc import, pausing <ms>
//                                                      milliseconds at every record
//   mervanta_fault_worker export <dir> <file> <count> [xlsx]  an Excel export of <count>
//                                                      made-up rows (.xls, or .xlsx)
//   mervanta_fault_worker package <dir>                the send command, packing only
//   mervanta_fault_worker send <dir>                   the send command to the configured server
//   mervanta_fault_worker backup <dir> <file> <ms>     a copy of the register to <file>, pausing
//                                                      <ms> milliseconds between its steps
// Lines: "opened", "box <caption>|<text>", "wrote <n>", "saved <n>", "refused <n>", "holding", "released",
// "line <memo line>", "merged <n>" (the import's position: records 0..n are done),
// "error <text>", "aborted". Exit code 0 when the operation ended normally, 1 when
// start-up ended, 3 on an error or a refusal.
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Progress.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ExcelExport.h"
#include "exchange/ImportSummary.h"
#include "exchange/UncImport.h"
#include "register/LicenseSave.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"

#include <QApplication>
#include <QDir>
#include <QSqlQuery>
#include <QThread>
#include <cstdio>
#include <functional>
#include <map>

namespace {

ScriptedUi *g_ui = nullptr;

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

// The editor's save of a new licence, its inputs given.
class InputsWriter : public LicenseWriter {
public:
    LicenseInputs in;
    void InsertRecord() override { InsertLicense(Dm().adoqryLocalTemp(), in); }
    void UpdateRecord(const QString &id) override { UpdateLicense(Dm().adoqryLocalTemp(), id, in); }
};

int saveLicences(const QStringList &args)
{
    const QString prefix = args.value(0);
    const int count = args.value(1).toInt();
    QSqlQuery own(Dm().adoConn());
    for (int i = 1; i <= count; ++i) {
        InputsWriter writer;
        writer.in.LICENSE_NUM = QStringLiteral("%1-%2").arg(prefix).arg(i);
        writer.in.CORP_NAME =
            QStringLiteral("企业") + writer.in.LICENSE_NUM + QString::number(QCoreApplication::applicationPid());
        bool changed = false;
        try {
            SaveLicense(writer, {0, {}, writer.in.LICENSE_NUM, writer.in.CORP_NAME}, Dm().adoqryLocalTemp(), own,
                        changed, [](const QString &) { return false; });
            say(QStringLiteral("saved %1").arg(i));
        } catch (const Refusal &) {
            say(QStringLiteral("refused %1").arg(i));
        }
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

// Reports what a long operation shows in its progress window.
class PrintingProgress : public Progress {
public:
    explicit PrintingProgress(int pauseMs = 0) : m_pauseMs(pauseMs) {}
    void setTitle(const QString &) override {}
    void setCounterText(const QString &) override {}
    void setCounterVisible(bool) override {}
    void setGaugeVisible(bool) override {}
    void setMaximum(qint64 maximum) override { m_maximum = maximum; }
    void setPosition(qint64 position) override
    {
        m_position = position;
        say(QStringLiteral("merged %1").arg(position));
    }
    qint64 maximum() const override { return m_maximum; }
    qint64 position() const override { return m_position; }
    void appendLine(const QString &line) override { say(QStringLiteral("line ") + line); }
    void processEvents() override
    {
        QCoreApplication::processEvents();
        if (m_pauseMs > 0)
            QThread::msleep(ulong(m_pauseMs));
    }
    bool aborted() const override { return false; }

private:
    int m_pauseMs;
    qint64 m_maximum = 0;
    qint64 m_position = 0;
};

int importUnc(const QStringList &args)
{
    PrintingProgress progress(args.value(1).toInt());
    RunImportShowingOutcome(progress, [&] {
        return ImportUncPackage(
            args.value(0), progress, [](const THickeyInfo &) { return 0; }, [] {});
    });
    return 0;
}

int exportWorkbook(const QStringList &args)
{
    LicenseRow row;
    const int count = args.value(1).toInt();
    PrintingProgress progress;
    const int written = WriteExportWorkbook(
        args.value(0), count,
        [&](int i) -> const LicenseRow & {
            row = LicenseRow();
            row.value(LicenseColumn::ID) = Share().NewId();
            row.value(LicenseColumn::CORP_NAME) = QStringLiteral("导出企业%1").arg(i);
            row.value(LicenseColumn::LICENSE_NUM) = QStringLiteral("京%1").arg(i);
            row.value(LicenseColumn::WORKING_SCOPE) = QStringLiteral("第二类医疗器械").repeated(20);
            return row;
        },
        progress, args.value(2) == QStringLiteral("xlsx") ? ExportFormat::Xlsx : ExportFormat::Xls);
    say(QStringLiteral("exported %1").arg(written));
    return 0;
}

// The send command, its progress printed; the operator's answers are given per run.
int runSend(bool sendNow)
{
    TfrmMain main;
    SendToBureauRun run(main);
    run.newProgress = [] { return std::make_unique<PrintingProgress>(); };
    g_ui->onBox([sendNow](const ScriptedUi::Box &box) {
        say(QStringLiteral("box ") + box.caption + QLatin1Char('|') + box.text);
        if (box.caption == QStringLiteral("文件生成提示"))
            g_ui->answer(sendNow ? mb::IdYes : mb::IdNo);
        else if (box.caption == QStringLiteral("更新数据"))
            g_ui->answer(mb::IdNo);
    });
    RunCommand([&] { run.execute(); });
    return 0;
}

// The copy as actBackup makes it: its refusal is shown in its box.
int backupRegister(const QStringList &args)
{
    PrintingProgress progress(args.value(1).toInt());
    const qint64 records = Dm().store().Backup(args.value(0), progress);
    say(QStringLiteral("backed up %1").arg(records));
    return 0;
}

using Operation = std::function<int(const QStringList &args)>;

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const std::map<QString, Operation> operations = {
        {QStringLiteral("start"), [](const QStringList &) { return 0; }},
        {QStringLiteral("write"), writeLicences},
        {QStringLiteral("save"), saveLicences},
        {QStringLiteral("hold"), holdWriteLock},
        {QStringLiteral("import-unc"), importUnc},
        {QStringLiteral("export"), exportWorkbook},
        {QStringLiteral("package"), [](const QStringList &) { return runSend(false); }},
        {QStringLiteral("send"), [](const QStringList &) { return runSend(true); }},
        {QStringLiteral("backup"), backupRegister},
    };
    if (arguments.size() < 3 || !operations.count(arguments[1])) {
        std::fprintf(stderr, "usage: mervanta_fault_worker <operation> <program dir> [arguments]\n");
        return 2;
    }
    QString dir = QDir(arguments[2]).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');

    ScriptedUi ui;
    g_ui = &ui;
    ui.onBox(
        [](const ScriptedUi::Box &box) { say(QStringLiteral("box ") + box.caption + QLatin1Char('|') + box.text); });
    UseSettingsStoreIn(dir + QStringLiteral("settings"));
    SystemInfo().setAppDir(dir);
    Share().setUserInterface(&ui);
    // As the program's start: a damaged data file is told before the program ends, and so
    // is the reason start-up ends.
    SetDamagedDataFileTeller([](const Notice &notice) { Share().ShowNotice(notice); });

    int result = 3;
    {
        TfrmDm dm;
        const StartOutcome started = dm.DataModuleCreate();
        for (const Notice &notice : started.notices)
            Share().ShowNotice(notice);
        if (!started) {
            Share().ShowNotice(*started.refusal);
            result = 1;
        } else {
            say(QStringLiteral("opened"));
            try {
                // As a command runs it: a refusal is shown in its warning box.
                TellRefusals([&] { result = operations.at(arguments[1])(arguments.mid(3)); });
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
