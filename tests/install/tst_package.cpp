/*
 * Has CPack build the Debian package once, unpacks it into a temporary directory and examines the
 * result from several sides. initTestCase() runs first and leaves the package's path in m_package
 * and its files under root(), which the other tests read; if it fails, they do not run. External
 * tools go through run(), which turns their end into one exit code and one text. The last test
 * starts the unpacked program itself, with its home inside the same temporary directory.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The Debian package CPack makes of this build: the files it installs, the dependencies
// it declares, a menu entry and metainfo the validators accept, and an installed program
// that keeps its data in the user's directory.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void packageHoldsExactlyTheProgramsFiles();
    // A slot whose name ends in _data fills a table, and its namesake then runs once for each row,
    // so one absent dependency is reported by its own row.
    void dependencies_data();
    void dependencies();
    void validatorsReportNothing_data();
    void validatorsReportNothing();
    void menuEntryNamesTheProgramInBothLanguages();
    void installedProgramKeepsItsDataInTheUsersDirectory();

private:
    // Runs a program to its end; its exit code, with stdout and stderr joined into output.
    static int run(const QString &program, const QStringList &arguments, QString *output,
                   const QString &directory = QString());
    // Takes a path as the package installs it, with its leading slash: /usr/bin/mervanta becomes
    // <temp>/root/usr/bin/mervanta. An empty path gives the top of the unpacked tree.
    QString root(const QString &path) const { return m_dir.path() + QStringLiteral("/root") + path; }

    // Holds the package, the unpacked files and the program's home, and removes them together when
    // the test object goes.
    QTemporaryDir m_dir;
    // Full path of the .deb; empty until initTestCase() has found the one built.
    QString m_package;
};

// Gives -1 if the program does not start, takes longer than five minutes or crashes, so callers
// need only compare with 0. In the first two cases output holds the reason in place of the
// program's own text.
int TestPackage::run(const QString &program, const QStringList &arguments, QString *output, const QString &directory)
{
    QProcess process;
    // Joined channels keep errors and normal output in the order they came, for the failure
    // messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(300000)) {
        *output = QStringLiteral("%1 did not run: %2").arg(program, process.errorString());
        return -1;
    }
    *output = QString::fromUtf8(process.readAll());
    // After a crash exitCode() has no meaning, so it is not passed on.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString output;
    const QString packages = m_dir.path() + QStringLiteral("/packages");
    // Must exist beforehand, as it is also the working directory in which CPack is started.
    QVERIFY(QDir().mkpath(packages));
    // -B sends the package to the temporary directory, so the build tree gets no .deb from this
    // test. The two macros have to be string literals, as QStringLiteral takes nothing else.
    QVERIFY2(run(QStringLiteral(MERVANTA_CPACK_COMMAND),
                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                  QStringLiteral(MERVANTA_CPACK_CONFIG), QStringLiteral("-B"), packages},
                 &output, packages) == 0,
             qPrintable(output));
    // The rest of the file name is left to the pattern. Exactly one match is required, since with
    // two it would be unclear which one is tested.
    const QStringList built = QDir(packages).entryList({QStringLiteral("mervanta_*.deb")}, QDir::Files);
    QVERIFY2(built.size() == 1, qPrintable(output));
    m_package = packages + QLatin1Char('/') + built.first();
    // -x only unpacks: nothing is installed, no maintainer script runs and no root rights are
    // needed.
    QVERIFY2(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, root(QString())}, &output) == 0,
             qPrintable(output));
}

void TestPackage::packageHoldsExactlyTheProgramsFiles()
{
    QStringList expected = {
        QStringLiteral("/usr/bin/mervanta"),
        QStringLiteral("/usr/share/mervanta/data.db"),
        QStringLiteral("/usr/share/mervanta/templates/main.json"),
        QStringLiteral("/usr/share/mervanta/templates/duplicate.json"),
        QStringLiteral("/usr/share/applications/org.mervanta.mervanta.desktop"),
        QStringLiteral("/usr/share/metainfo/org.mervanta.mervanta.metainfo.xml"),
        QStringLiteral("/usr/share/icons/hicolor/scalable/apps/org.mervanta.mervanta.svg"),
    };
    // %1 stands twice in the path, so 16 gives 16x16. The seven sizes and the seven files above
    // make 14 in all.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/org.mervanta.mervanta.png").arg(size);
    QStringList found;
    // Hidden files are listed too, so a stray dot file in the package is also found.
    QDirIterator files(root(QString()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        found << files.next().mid(root(QString()).size());
    // The iterator promises no order, so both lists are sorted before they are compared. Equality
    // works both ways: an absent file fails the test and so does an extra one.
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
    QVERIFY(QFileInfo(root(QStringLiteral("/usr/bin/mervanta"))).isExecutable());

    // The empty register is the one the build made: the schema and the region list.
    {
        // The inner block makes db and q go out of scope before removeDatabase(), which needs a
        // connection that nobody uses any more.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("installed"));
        db.setDatabaseName(root(QStringLiteral("/usr/share/mervanta/data.db")));
        // Opened read-only, so the check neither changes the packaged file nor creates an empty
        // one in its place.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Two scalar subqueries give both counts in one row: licences in column 0, regions in
        // column 1.
        QVERIFY(q.exec(QStringLiteral("SELECT (SELECT count(*) FROM S_license), (SELECT count(*) FROM S_zone)")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // A lower bound and not an exact number, so a changed region list does not break the test.
        QVERIFY(q.value(1).toInt() > 3000);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("installed"));
}

void TestPackage::dependencies_data()
{
    QTest::addColumn<QString>("package");
    // Loaded at run time, so declared by hand.
    QTest::newRow("Chinese serif face") << QStringLiteral("fonts-noto-cjk");
    QTest::newRow("Qt's Chinese texts") << QStringLiteral("qt6-translations-l10n");
    QTest::newRow("SQLite driver") << QStringLiteral("libqt6sql6-sqlite");
    QTest::newRow("window-system plugins") << QStringLiteral("qt6-qpa-plugins");
    // Computed from the libraries the program links.
    QTest::newRow("Qt Widgets") << QStringLiteral("libqt6widgets6");
    QTest::newRow("Qt PrintSupport") << QStringLiteral("libqt6printsupport6");
    QTest::newRow("libxml2") << QStringLiteral("libxml2");
    QTest::newRow("libzip") << QStringLiteral("libzip4");
    QTest::newRow("zlib") << QStringLiteral("zlib1g");
    QTest::newRow("FreeXL") << QStringLiteral("libfreexl1");
    QTest::newRow("libgsf") << QStringLiteral("libgsf-1-114");
}

void TestPackage::dependencies()
{
    QFETCH(QString, package);
    QString depends;
    // -f prints one field of the control data, here the list of dependencies on a single line.
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Depends")}, &depends),
             0);
    // Reduces each entry to its package name: " libzip4 (>= 1.7)" is trimmed and cut at the first
    // space to "libzip4". Whole names are compared, so libxml2-utils would not pass for libxml2.
    QStringList names;
    for (const QString &entry : depends.split(QLatin1Char(',')))
        names << entry.trimmed().section(QLatin1Char(' '), 0, 0);
    QVERIFY2(names.contains(package), qPrintable(depends));
}

void TestPackage::validatorsReportNothing_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop entry") << QStringLiteral("desktop-file-validate") << QStringList()
                                   << QStringLiteral("/usr/share/applications/org.mervanta.mervanta.desktop");
    // --no-net keeps the result independent of the network, --pedantic asks for the smallest
    // findings too, and --no-color keeps escape codes out of the text examined below.
    QTest::newRow("AppStream metainfo") << QStringLiteral("appstreamcli")
                                        << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                       QStringLiteral("--pedantic"), QStringLiteral("--no-color")}
                                        << QStringLiteral("/usr/share/metainfo/org.mervanta.mervanta.metainfo.xml");
}

void TestPackage::validatorsReportNothing()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QString output;
    const int code = run(validator, arguments << root(file), &output);
    // The exit code alone is not enough: a validator can print hints and still end with 0, so the
    // output has to be empty as well.
    QVERIFY2(code == 0, qPrintable(output));
    // appstreamcli closes with its verdict line; anything else is a finding.
    output.remove(QStringLiteral("✔ Validation was successful."));
    QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
}

void TestPackage::menuEntryNamesTheProgramInBothLanguages()
{
    // A desktop entry has the form of an INI file, so QSettings can read it; its group name and
    // bracketed language keys are used as they stand.
    QSettings entry(root(QStringLiteral("/usr/share/applications/org.mervanta.mervanta.desktop")),
                    QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // The key doubles as the failure message and so names the entry that is empty.
    for (const char *key : {"Name", "Name[zh_CN]", "Comment", "Comment[zh_CN]"})
        QVERIFY2(!entry.value(QString::fromLatin1(key)).toString().isEmpty(), key);
    // Categories is a list divided by semicolons; splitting it makes "Office" match as a whole
    // entry and not as part of a longer word.
    QVERIFY(entry.value(QStringLiteral("Categories"))
                .toString()
                .split(QLatin1Char(';'))
                .contains(QStringLiteral("Office")));
    // Without a directory, so the desktop finds the program through PATH.
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("mervanta"));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("org.mervanta.mervanta"));
}

void TestPackage::installedProgramKeepsItsDataInTheUsersDirectory()
{
    const QString home = m_dir.path() + QStringLiteral("/home");
    const QString userDir = home + QStringLiteral("/.local/share/Mervanta/");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the offscreen platform the program comes up without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // HOME and both XDG variables are set together, as an XDG value inherited from the session
    // would otherwise win over HOME and lead into the real user's directories.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // Taken before the start, to be compared with the listing after it.
    const QStringList programFiles = QDir(root(QStringLiteral("/usr/bin"))).entryList(QDir::Files);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(root(QStringLiteral("/usr/bin/mervanta")), {});
    QVERIFY(program.waitForStarted());
    // The first start copies the empty register, opens it and comes up (with the options
    // dialog, as the region is not set yet).
    QVERIFY2(!program.waitForFinished(4000), program.readAll().constData());
    // Still running after four seconds counts as having come up. It would not end by itself, so it
    // is killed and waited for before its files are examined.
    program.kill();
    program.waitForFinished();

    QVERIFY(QFileInfo::exists(userDir + QStringLiteral("data.db")));
    // Nothing has been added beside the executable: the data went to the user's directory.
    QCOMPARE(QDir(root(QStringLiteral("/usr/bin"))).entryList(QDir::Files), programFiles);
    QSettings remembered(home + QStringLiteral("/.config/Mervanta/Mervanta.conf"), QSettings::IniFormat);
    // The slashes in the key are QSettings groups; the directory is remembered with its closing
    // slash, as in userDir.
    QCOMPARE(remembered.value(QStringLiteral("SOFTWARE/S_License/MdbDataDirectory_Hickey")).toString(), userDir);
}

// The test process itself shows nothing and needs no GUI application; the program it starts gets
// its platform from the environment above.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
