#include "core/Program.h"

#include "core/DataDirectory.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/Messages.h"
#include "core/ProgramIcon.h"
#include "core/QtUserInterface.h"
#include "core/RegisterBackup.h"
#include "core/RegisterRestore.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"
#include "core/WindowSizes.h"
#include "register/Main.h"
#include "settings/DatabaseChoiceDialog.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QDateTime>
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
    // With this off, Enter on a focused button goes to the dialog's default button, so it means
    // retry wherever the focus is; the space bar presses the focused one.
    button->setAutoDefault(false);
    // The button's number becomes the dialog's result. The button is the dialog's child, so the
    // captured reference does not outlive the dialog.
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, result] { dialog.done(result); });
    return button;
}

// "无法连接数据库服务器：" with libpq's own text, and the three ways on.
int askWhenUnreachable(const QString &serverText)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("frmServerUnreachable"));
    dialog.setWindowTitle(Messages::ErrorCaption());
    auto *icon = new QLabel(&dialog);
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // libpq's text as it wrote it, line by line, without its indents.
    QStringList lines = serverText.trimmed().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed();
    auto *text = new QLabel(Messages::DatabaseServerUnreachable(lines.join(QLatin1Char('\n'))), &dialog);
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
    bool offeredRestore = false;
    StartOutcome started = dm.DataModuleCreate();
    for (;;) {
        for (const Notice &notice : started.notices)
            Share().ShowNotice(notice);
        if (started)
            break;
        if (started.refusal) {
            Share().ShowNotice(*started.refusal);
            // A damaged data file: the newest sound copy is offered, once.
            if (!offeredRestore && RegisterRestore::OfferAtDamagedStart(*started.refusal)) {
                offeredRestore = true;
                started = dm.DataModuleCreate();
                continue;
            }
            return false;
        }
        switch (started.shared) {
        case StartOutcome::Shared::Unreachable:
            switch (askWhenUnreachable(started.serverText)) {
            case Retry: break;
            case ChooseDatabase: Share().ShowOptions<TfrmDatabaseChoice>(); break;
            default: return false;
            }
            started = dm.DataModuleCreate();
            break;
        case StartOutcome::Shared::NoRegister:
            if (!askedToCreate) {
                askedToCreate = true;
                if (Share().Confirm(Messages::CreateRegisterQuestion(), Messages::ConfirmCaption(), true)) {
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
        case StartOutcome::Shared::Ok: return false; // a failure without a reason; nothing more can be told
        }
    }
    return true;
}

int RunProgram(int argc, char *argv[])
{
    const QDateTime started = QDateTime::currentDateTime();
    // The two service objects exist before the application object.
    TShare &share = Share();
    SystemInfo();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mervanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mervanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mervanta.mervanta"));
    QApplication::setWindowIcon(ProgramIcon());
    // Every dialog the operator resizes opens at that size the next time.
    WindowSizes dialogSizes;
    app.installEventFilter(&dialogSizes);
    InstallQtTranslations();
    QtUserInterface ui;
    share.setUserInterface(&ui);
    SetDamagedDataFileTeller([&share](const Notice &notice) { share.ShowNotice(notice); });

    QString error;
    const QString dataDir = DataDirectory::locate(
        SystemInfo().AppDir(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), &error);
    if (dataDir.isEmpty()) {
        share.ShowError(error, Messages::ErrorCaption());
        share.setUserInterface(nullptr);
        return 1;
    }
    SystemInfo().setAppDir(dataDir);
    // What a packing killed in an earlier run left in the data directory.
    RemovePackingLeftovers(dataDir, started);

    TfrmDm dm;
    if (!StartDataModule(dm)) {
        share.setUserInterface(nullptr);
        return 1;
    }
    RegisterBackup::CopyRegisterAtDayStart();

    int result = 0;
    RunCommand([&] {
        TfrmMain mainWindow;
        mainWindow.show();
        result = QApplication::exec();
    });
    share.setUserInterface(nullptr);
    return result;
}
