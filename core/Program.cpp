#include "core/Program.h"

#include "core/DataDirectory.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/QtUserInterface.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"
#include "register/Main.h"
#include "settings/DatabaseChoiceDialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// What the operator chose when the shared server could not be reached.
enum UnreachableChoice { Quit = QDialog::Rejected, Retry = 10, ChooseDatabase = 11 };

QPushButton *choiceButton(QDialog &dialog, const QString &name, const QString &caption, int result)
{
    auto *button = new QPushButton(caption, &dialog);
    button->setObjectName(name);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, result] { dialog.done(result); });
    return button;
}

// "无法连接数据库服务器：" with libpq's own text, and the three ways on.
int askWhenUnreachable(const QString &serverText)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmServerUnreachable"));
    dialog.setWindowTitle(QStringLiteral("错误"));
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // libpq's text as it wrote it, line by line, without its indents.
    QStringList lines = serverText.trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    auto *text = new QLabel(QStringLiteral("无法连接数据库服务器：") + lines.join(QLatin1Char('\n')), &dialog);
    text->setObjectName(QStringLiteral("lblServerText"));
    text->setWordWrap(true);
    text->setMinimumWidth(420);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *retry = choiceButton(dialog, QStringLiteral("btnRetry"), QStringLiteral("重试 &R"), Retry);
    QPushButton *choose =
        choiceButton(dialog, QStringLiteral("btnDatabaseChoice"), QStringLiteral("选择数据库... &D"), ChooseDatabase);
    QPushButton *quit = choiceButton(dialog, QStringLiteral("btnQuit"), QStringLiteral("退出 &X"), Quit);
    retry->setDefault(true);

    auto *message = new QHBoxLayout;
    message->addWidget(icon);
    message->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *button : {retry, choose, quit})
        buttons->addWidget(button);
    auto *column = new QVBoxLayout(&dialog);
    column->addLayout(message);
    column->addSpacing(8);
    column->addLayout(buttons);
    return Share().ExecDialog(&dialog);
}
} // namespace

bool StartDataModule(TfrmDm &dm)
{
    bool askedToCreate = false;
    StartOutcome started = dm.DataModuleCreate();
    while (!started) {
        if (started.refusal) {
            Share().ShowNotice(*started.refusal);
            return false;
        }
        switch (started.shared) {
        case StartOutcome::Shared::Unreachable:
            switch (askWhenUnreachable(started.serverText)) {
            case Retry:
                break;
            case ChooseDatabase:
                Share().ShowOptions<TfrmDatabaseChoice>();
                break;
            default:
                return false;
            }
            started = dm.DataModuleCreate();
            break;
        case StartOutcome::Shared::NoRegister:
            if (!askedToCreate) {
                askedToCreate = true;
                if (Share().Confirm(QStringLiteral("该数据库中还没有许可证登记簿，是否现在创建？"), QStringLiteral("确认"),
                                    true)) {
                    started = dm.CreateSharedRegister();
                    break;
                }
            }
            // Not here, then: the operator may choose another database, which is asked about anew.
            if (Share().ShowOptions<TfrmDatabaseChoice>() != QDialog::Accepted)
                return false;
            askedToCreate = false;
            started = dm.DataModuleCreate();
            break;
        case StartOutcome::Shared::Ok:
            return false; // a failure without a reason; nothing more can be told
        }
    }
    if (dm.startNotice())
        Share().ShowNotice(*dm.startNotice());
    return true;
}

int RunProgram(int argc, char *argv[])
{
    // The two service objects exist before the application object.
    TShare &share = Share();
    SystemInfo();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mervanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mervanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mervanta.mervanta"));
    InstallQtTranslations();
    QtUserInterface ui;
    share.setUserInterface(&ui);
    SetDamagedDataFileTeller([&share](const Notice &notice) { share.ShowNotice(notice); });

    QString error;
    const QString dataDir = DataDirectory::locate(
        SystemInfo().AppDir(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), &error);
    if (dataDir.isEmpty()) {
        share.ShowError(error, QStringLiteral("错误"));
        share.setUserInterface(nullptr);
        return 1;
    }
    SystemInfo().setAppDir(dataDir);

    TfrmDm dm;
    if (!StartDataModule(dm)) {
        share.setUserInterface(nullptr);
        return 1;
    }

    int result = 0;
    RunCommand([&] {
        TfrmMain mainWindow;
        mainWindow.show();
        result = QApplication::exec();
    });
    share.setUserInterface(nullptr);
    return result;
}
