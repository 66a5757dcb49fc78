#include "core/Program.h"

#include "core/DataDirectory.h"
#include "core/DatabaseFailure.h"
#include "core/Dm.h"
#include "core/QtUserInterface.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/Translations.h"
#include "register/Main.h"

#include <QApplication>
#include <QStandardPaths>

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
    if (const StartOutcome started = dm.DataModuleCreate(); !started) {
        share.ShowNotice(*started.refusal);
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
