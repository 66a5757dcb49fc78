/*
 * Checks that the open register's files are left to SQLite. A table of paths tests how they are
 * recognised, then real commands of the main window are given one of them as the chosen file, and
 * finally a file dialog lists their folder. The last two tests keep a FileOpenWatch on the program
 * directory and expect none of the data files among the names it saw opened. The watch has to
 * start after the set-up, whose own access to the files would otherwise be counted.
 */
#include "FileOpenWatch.h"
#include "LicenseFixture.h"
#include "TestEnv.h"
#include "core/DataFileGuard.h"
#include "core/FileIdentity.h"
#include "core/QtUserInterface.h"
#include "core/Share.h"
#include "register/Main.h"

#include <QAction>
#include <QFileSystemModel>
#include <QSqlQuery>
#include <QtTest>

// The data file is SQLite's alone while the register is open: no command opens it or its
// companions as a file of its own, and the file dialogs list the program folder without
// looking inside its files.
class TestDataFileGuard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dataFileAndCompanions_data();
    void dataFileAndCompanions();
    void commandsRefuseTheDataFile_data();
    void commandsRefuseTheDataFile();
    void fileDialogsListTheProgramFolderWithoutOpeningItsFiles_data();
    void fileDialogsListTheProgramFolderWithoutOpeningItsFiles();

private:
    static QStringList dataFilesIn(const QStringList &names);
    std::unique_ptr<TestEnv> env;
};

void TestDataFileGuard::init()
{
    env = std::make_unique<TestEnv>();
    env->openReady();
    // One licence gives the refused commands something to damage: the list and the table must both
    // show 1.
    InsertLicense({{LicenseColumn::CORP_NAME, QStringLiteral("在册企业")},
                   {LicenseColumn::LICENSE_NUM, QStringLiteral("京001")}});
}

void TestDataFileGuard::cleanup()
{
    env.reset();
}

QStringList TestDataFileGuard::dataFilesIn(const QStringList &names)
{
    // The pattern is anchored at both ends: data.db and data.db-wal match,
    // data.db.20260101000000.bak and data.xls do not.
    return names.filter(QRegularExpression(QStringLiteral("^data\\.db(-wal|-shm|-journal)?$")));
}

void TestDataFileGuard::dataFileAndCompanions_data()
{
    QTest::addColumn<QString>("path"); // below the program directory; "<elsewhere>/" a folder outside it
    QTest::addColumn<bool>("expected");
    QTest::newRow("the data file") << QStringLiteral("data.db") << true;
    QTest::newRow("spelt with a dot step") << QStringLiteral("./data.db") << true;
    // The name register.xls gives nothing away; the file has to be recognised by where the link
    // leads.
    QTest::newRow("a link elsewhere to it") << QStringLiteral("<elsewhere>/register.xls") << true;
    QTest::newRow("its log") << QStringLiteral("data.db-wal") << true;
    QTest::newRow("its shared memory") << QStringLiteral("data.db-shm") << true;
    // With no file there to compare, the name beside the data file has to be enough.
    QTest::newRow("its journal, not there yet") << QStringLiteral("data.db-journal") << true;
    // Letter case counts where the file system tells it apart (as here, on Linux).
    QTest::newRow("other letter case") << QStringLiteral("DATA.DB") << false;
    QTest::newRow("a backup beside it") << QStringLiteral("data.db.20260101000000.bak") << false;
    QTest::newRow("a workbook beside it") << QStringLiteral("data.xls") << false;
    QTest::newRow("a data.db elsewhere") << QStringLiteral("<elsewhere>/data.db") << false;
}

void TestDataFileGuard::dataFileAndCompanions()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    QTemporaryDir elsewhere;
    QString full = env->path(path);
    if (path.startsWith(QLatin1String("<elsewhere>/"))) {
        // 12 is the length of "<elsewhere>/", so what remains is the bare file name in the
        // temporary folder.
        full = elsewhere.filePath(path.mid(12));
        // The .xls row gets a link to the real data file; the other gets a separate register that
        // merely shares the name data.db, and so must not be recognised.
        if (path.endsWith(QLatin1String(".xls")))
            QVERIFY(QFile::link(env->path(QStringLiteral("data.db")), full));
        else
            QVERIFY(QFile::copy(TestEnv::emptyDatabase(), full));
    }
    // Where the file system ignores letter case, DATA.DB is the data file itself and the
    // expectation turns round.
    if (path == QLatin1String("DATA.DB") && IgnoresLetterCase(env->path(QStringLiteral("data.db"))))
        expected = true;
    QCOMPARE(IsDataFileOrCompanion(full), expected);
}

void TestDataFileGuard::commandsRefuseTheDataFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("message");
    // Imports and exports are refused in different words. Both texts end in a space because the
    // path of the chosen file follows directly.
    const QString source = QStringLiteral("不能导入本程序的数据文件 ");
    const QString target = QStringLiteral("不能写入本程序的数据文件 ");
    QTest::newRow("Unc import of the data file")
        << QStringLiteral("actImportUnc") << QStringLiteral("data.db") << source;
    QTest::newRow("Unc import of its log") << QStringLiteral("actImportUnc") << QStringLiteral("data.db-wal") << source;
    QTest::newRow("Excel import of the data file")
        << QStringLiteral("actImportExcel") << QStringLiteral("data.db") << source;
    QTest::newRow("export onto the data file")
        << QStringLiteral("actExportExcel") << QStringLiteral("data.db") << target;
    QTest::newRow("export onto its shared memory")
        << QStringLiteral("actExportExcel") << QStringLiteral("data.db-shm") << target;
    QTest::newRow("export onto its journal")
        << QStringLiteral("actExportExcel") << QStringLiteral("data.db-journal") << target;
}

void TestDataFileGuard::commandsRefuseTheDataFile()
{
    QFETCH(QString, action);
    QFETCH(QString, chosen);
    QFETCH(QString, message);
    TfrmMain main;
    main.show();
    // Lets the window finish its pending work, so that the list is filled before it is counted and
    // before the watch begins.
    QCoreApplication::processEvents();
    QCOMPARE(main.listRowCount(), 1);
    // Whether a journal exists is not fixed here, so the state is noted and compared afterwards: a
    // refused command may neither create nor remove it.
    const bool journalThere = QFileInfo::exists(env->path(QStringLiteral("data.db-journal")));
    FileOpenWatch watch(env->dir());
    QVERIFY(watch.isValid());

    // The answer must be ready before the trigger, because the command asks for its file while
    // trigger() is running.
    env->ui.answerFile(env->path(chosen));
    main.action(action)->trigger();
    // One warning, before any question or progress window, and no handle on the files.
    QCOMPARE(env->ui.boxes().size(), 1);
    QCOMPARE(env->ui.boxes().first().caption, QStringLiteral("失败"));
    QVERIFY2(env->ui.boxes().first().text.startsWith(message + QDir::toNativeSeparators(env->path(chosen))),
             qPrintable(env->ui.boxes().first().text));
    // Read before the statements below, which use the database themselves.
    QCOMPARE(dataFilesIn(watch.openedNames()), QStringList());
    QVERIFY(main.findChildren<QWidget *>(QStringLiteral("frmImportProgress")).isEmpty());
    // A refused command has to stay available for another try.
    QVERIFY(main.action(action)->isEnabled());
    QCOMPARE(QFileInfo::exists(env->path(QStringLiteral("data.db-journal"))), journalThere);
    QCOMPARE(Share().SelectInteger(Dm().adoqryTmp(), QStringLiteral("SELECT count(*) FROM S_license")), 1);
    // Beyond the row count this examines the file's structure; SQLite answers with the single row
    // "ok" when it finds no damage.
    QSqlQuery check(Dm().adoConn());
    QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
}

void TestDataFileGuard::fileDialogsListTheProgramFolderWithoutOpeningItsFiles_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("filter");
    QTest::newRow("open, the Unc import's filter")
        << int(QFileDialog::AcceptOpen) << QStringLiteral("unc 文件(*.unc *.zip)");
    QTest::newRow("save, every file shown") << int(QFileDialog::AcceptSave) << QStringLiteral("所有文件 (*)");
}

void TestDataFileGuard::fileDialogsListTheProgramFolderWithoutOpeningItsFiles()
{
    QFETCH(int, mode);
    QFETCH(QString, filter);
    // Both companions must exist while the register is open; otherwise the dialog could not show
    // that it leaves them alone, and the count of 3 below would fail.
    QVERIFY(QFileInfo::exists(env->path(QStringLiteral("data.db-wal"))));
    QVERIFY(QFileInfo::exists(env->path(QStringLiteral("data.db-shm"))));
    // Started before the dialog is made, so that its very first look at the folder is covered.
    FileOpenWatch watch(env->dir());
    QVERIFY(watch.isValid());

    const auto dialog = NewFileDialog(nullptr, QStringLiteral("导入Unc"), filter, QFileDialog::AcceptMode(mode));
    auto *model = dialog->findChild<QFileSystemModel *>();
    // Qt's own dialog lists files through this model; a native dialog would have none, and the
    // test would have nothing to examine.
    QVERIFY(model);
    // Connected before setDirectory because the model loads folders in the background and its
    // signal could otherwise be missed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog->setDirectory(env->dir());
    dialog->show();
    // The directory text ends in a slash, while the model reports the folder without one.
    const QString folderPath = env->dir().chopped(1);
    // The model may report other folders too, so the signals are searched for this one.
    QTRY_VERIFY(std::any_of(loaded.cbegin(), loaded.cend(),
                            [&](const QList<QVariant> &signal) { return signal.first().toString() == folderPath; }));
    const QModelIndex folder = model->index(folderPath);
    // Every entry's icon and type, as the list and its detail view show them.
    QStringList listed;
    // File details reach the model in the background, so the first pass may ask too early. Three
    // passes with 200 ms between them repeat the requests once the details are in, and give a
    // delayed look into a file time to show up in the watch.
    for (int pass = 0; pass < 3; ++pass) {
        listed.clear();
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex entry = model->index(row, 0, folder);
            // The results are dropped here because the request is what matters: finding an icon or
            // a type is what could make the dialog read a file's contents.
            model->data(entry, Qt::DecorationRole);
            model->type(entry);
            listed << model->fileName(entry);
        }
        QTest::qWait(200);
    }
    // The Unc filter leaves the data files out of the list, so they can be expected just in the
    // row that shows every file: data.db, data.db-wal and data.db-shm, hence 3.
    if (filter.endsWith(QLatin1String("(*)"))) {
        QVERIFY2(dataFilesIn(listed).size() == 3, qPrintable(listed.join(QLatin1Char(' '))));
        // The type is worded from the part of the name behind the last dot, "db-wal", which needs
        // no look at the contents.
        QCOMPARE(model->type(model->index(env->path(QStringLiteral("data.db-wal")))), QStringLiteral("db-wal 文件"));
    }
    dialog->close();
    QCOMPARE(dataFilesIn(watch.openedNames()), QStringList());
}

QTEST_MAIN(TestDataFileGuard)
#include "tst_datafileguard.moc"
