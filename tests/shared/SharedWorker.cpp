// The shared worker: one operator's Mervanta on the office's shared register, running one
// command in a process of its own and reporting each step on its standard output, so that
// the tests can let two operators work at once on one register and break the connection
// of one of them. The register is the one MERVANTA_DATABASE names; the program directory
// (settings, packages) is the worker's own.
//   mervanta_shared_worker import-unc <dir> <package> <ignore|overwrite> <stopAt> <runs> [abort]
//        the Unc import <runs> times, the duplicates ignored or overwritten; the first run
//        waits at the import gate when it reaches record <stopAt> (0: never), every later
//        run at the next-run gate before it starts; with "abort", the operator presses
//        中止 as the first run passes its gate
//   mervanta_shared_worker save <dir> <add|modify> <record id> <licence number>
//        the licence editor, filled in, its save pressed once the gate opens
//   mervanta_shared_worker create <dir>
//        the start on a database without the register, the question to create it answered
//        "yes" once the create gate opens; "opened" when the start went on
//   mervanta_shared_worker send <dir> <none|question|upload>
//        the send command, answered "yes"; it waits at the gate at its question (the
//        package made) or once the upload has begun
//   mervanta_shared_worker resend <dir> <run id>
//        the upload history's re-send of the run's package, waiting at the send gate once
//        the upload has begun
// Lines: "opened", "backend <pid>", "ready", "gate", "box <caption>|<text>",
// "line <memo line>", "counts <imported> <overwritten> <ignored> <failed>",
// "error <text>", "aborted", "done". Exit code 0 when the command ran (whatever it told
// the operator), 1 when start-up ended, 2 on bad arguments, 3 on an error.
#include "OfficeGate.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Program.h"
#include "core/Progress.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportSummary.h"
#include "exchange/UncImport.h"
#include "register/HickeyInfo.h"
#include "register/Main.h"
#include "upload/PackageResend.h"
#include "upload/SendToBureau.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <cstdio>
#include <functional>
#include <map>

namespace {

ScriptedUi *g_ui = nullptr;

void say(QString line)
{
    line.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Reports what a long command shows in its progress window; calls `onPosition` at each
// record and `onEvents` at each pass of pending events.
class PrintingProgress : public Progress {
public:
    void setTitle(const QString &) override {}
    void setCounterText(const QString &) override {}
    void setCounterVisible(bool) override {}
    void setGaugeVisible(bool) override {}
    void setMaximum(qint64 maximum) override { m_maximum = maximum; }
    void setPosition(qint64 position) override
    {
        m_position = position;
        if (onPosition)
            onPosition(position);
    }
    qint64 maximum() const override { return m_maximum; }
    qint64 position() const override { return m_position; }
    void appendLine(const QString &line) override
    {
        say(QStringLiteral("line ") + line);
        if (onLine)
            onLine(line);
    }
    void processEvents() override
    {
        QCoreApplication::processEvents();
        if (onEvents)
            onEvents();
    }
    bool aborted() const override { return abortPressed; }

    std::function<void(qint64)> onPosition;
    std::function<void(const QString &)> onLine;
    std::function<void()> onEvents;
    bool abortPressed = false;

private:
    qint64 m_maximum = 0;
    qint64 m_position = 0;
};

void passGate(OfficeGate::Key key)
{
    say(QStringLiteral("gate"));
    QString error;
    if (!OfficeGate::Pass(key, &error))
        say(QStringLiteral("error the gate: ") + error);
}

int importUnc(const QStringList &args)
{
    const QString package = args.value(0);
    const int decision = args.value(1) == QStringLiteral("overwrite") ? 1 : 0;
    const qint64 stopAt = args.value(2).toLongLong();
    const int runs = qMax(1, args.value(3).toInt());
    const bool abort = args.value(4) == QStringLiteral("abort");
    // The main window, whose list the end of a run reads again, as in the program.
    TfrmMain main;
    for (int run = 1; run <= runs; ++run) {
        if (run > 1)
            passGate(OfficeGate::Key::NextRun);
        PrintingProgress progress;
        bool stopped = false;
        if (run == 1 && stopAt > 0)
            progress.onPosition = [stopAt, abort, &stopped, &progress](qint64 position) {
                if (!stopped && position >= stopAt) {
                    stopped = true;
                    passGate(OfficeGate::Key::Import);
                    progress.abortPressed = abort;
                }
            };
        // The next command after a failed one, as the operator would run it.
        RunCommand([&] {
            RunImportShowingOutcome(progress, [&] {
                const ImportResult result = ImportUncPackage(
                    package, progress, [decision](const THickeyInfo &) { return decision; }, [] {});
                const ImportCounters &c = result.counters;
                say(QStringLiteral("counts %1 %2 %3 %4")
                        .arg(c.imported)
                        .arg(c.overwritten)
                        .arg(c.ignored)
                        .arg(c.failed));
                return result;
            });
        });
        say(QStringLiteral("done"));
    }
    return 0;
}

template <typename Widget> Widget *child(QObject &parent, const char *name)
{
    auto *widget = parent.findChild<Widget *>(QString::fromLatin1(name));
    if (!widget)
        throw MervantaError(QStringLiteral("the editor has no %1").arg(QString::fromLatin1(name)));
    return widget;
}

int saveLicence(const QStringList &args)
{
    TfrmHickeyInfo editor;
    editor.EditMode = args.value(0) == QStringLiteral("modify") ? 1 : 0;
    editor.RecordId = args.value(1);
    editor.show();
    QCoreApplication::processEvents();
    const QString licenseNum = args.value(2);
    child<QLineEdit>(editor, "LICENSE_NUM")->setText(licenseNum);
    child<QLineEdit>(editor, "CORP_NAME")
        ->setText(QStringLiteral("企业") + licenseNum + QLatin1Char('-') +
                  QString::number(QCoreApplication::applicationPid()));
    child<QLineEdit>(editor, "REG_ADDRESS")->setText(QStringLiteral("东城区1号"));
    child<QLineEdit>(editor, "PRINCIPAL")->setText(QStringLiteral("李四"));
    child<QLineEdit>(editor, "QUALITY_PRINCIPAL")->setText(QStringLiteral("王五"));
    child<QPlainTextEdit>(editor, "WORKING_SCOPE")->setPlainText(QStringLiteral("Ⅱ类：6815注射穿刺器械"));
    say(QStringLiteral("ready"));
    passGate(OfficeGate::Key::Save);
    child<QPushButton>(editor, "btnSave")->click();
    say(QStringLiteral("done"));
    return 0;
}

int sendToBureau(const QStringList &args)
{
    const QString holdAt = args.value(0);
    TfrmMain main;
    SendToBureauRun run(main);
    run.newProgress = [holdAt] {
        auto progress = std::make_unique<PrintingProgress>();
        if (holdAt == QStringLiteral("upload")) {
            // The first pass of events once the upload has begun: the request is on its way.
            auto *held = progress.get();
            progress->onLine = [held](const QString &line) {
                if (line == QStringLiteral("整理数据完成，开始上传..."))
                    held->onEvents = [held] {
                        held->onEvents = nullptr;
                        passGate(OfficeGate::Key::Send);
                    };
            };
        }
        return progress;
    };
    g_ui->onBox([holdAt](const ScriptedUi::Box &box) {
        say(QStringLiteral("box ") + box.caption + QLatin1Char('|') + box.text);
        if (box.caption == QStringLiteral("文件生成提示")) {
            if (holdAt == QStringLiteral("question"))
                passGate(OfficeGate::Key::Send);
            g_ui->answer(mb::IdYes);
        }
    });
    RunCommand([&] { run.execute(); });
    say(QStringLiteral("done"));
    return 0;
}

int resendPackage(const QStringList &args)
{
    const qint64 runId = args.value(0).toLongLong();
    PrintingProgress progress;
    progress.onLine = [&progress](const QString &line) {
        if (line.startsWith(QStringLiteral("开始重新发送")))
            progress.onEvents = [&progress] {
                progress.onEvents = nullptr;
                passGate(OfficeGate::Key::Send);
            };
    };
    RunCommand([&] {
        const ResendOutcome outcome = ResendPackage(progress, runId, CheckResend(Dm().store(), runId));
        say(QStringLiteral("outcome %1 %2").arg(int(outcome.kind)).arg(outcome.marked));
    });
    say(QStringLiteral("done"));
    return 0;
}

using Operation = std::function<int(const QStringList &args)>;

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const std::map<QString, Operation> operations = {
        {QStringLiteral("import-unc"), importUnc}, {QStringLiteral("save"), saveLicence},
        {QStringLiteral("send"), sendToBureau},    {QStringLiteral("resend"), resendPackage},
        {QStringLiteral("create"), nullptr},
    };
    if (arguments.size() < 3 || !operations.count(arguments[1])) {
        std::fprintf(stderr, "usage: mervanta_shared_worker <operation> <program dir> [arguments]\n");
        return 2;
    }
    QString dir = QDir(arguments[2]).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QDir().mkpath(dir + QStringLiteral("settings"));

    ScriptedUi ui;
    g_ui = &ui;
    ui.onBox(
        [](const ScriptedUi::Box &box) { say(QStringLiteral("box ") + box.caption + QLatin1Char('|') + box.text); });
    UseSettingsStoreIn(dir + QStringLiteral("settings"));
    SystemInfo().setAppDir(dir);
    Share().setUserInterface(&ui);

    int result = 3;
    if (arguments[1] == QStringLiteral("create")) {
        ui.onBox([](const ScriptedUi::Box &box) {
            say(QStringLiteral("box ") + box.caption + QLatin1Char('|') + box.text);
            if (box.text == QStringLiteral("该数据库中还没有许可证登记簿，是否现在创建？"))
                passGate(OfficeGate::Key::Create);
            g_ui->answer(mb::IdYes);
        });
        TfrmDm dm;
        const bool started = StartDataModule(dm);
        say(started ? QStringLiteral("opened") : QStringLiteral("error start"));
        Share().setUserInterface(nullptr);
        return started ? 0 : 1;
    }
    {
        TfrmDm dm;
        if (const StartOutcome started = dm.DataModuleCreate(); !started) {
            if (started.refusal)
                Share().ShowNotice(*started.refusal);
            say(QStringLiteral("error start: ") + started.serverText);
            result = 1;
        } else {
            say(QStringLiteral("opened"));
            {
                QSqlQuery backend(dm.adoConn());
                if (backend.exec(QStringLiteral("SELECT pg_backend_pid()")) && backend.next())
                    say(QStringLiteral("backend ") + backend.value(0).toString());
            }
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
