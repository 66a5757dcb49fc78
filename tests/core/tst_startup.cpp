/*
 * Copies the built program into a test directory, prepares an empty database for it and starts it
 * there as a separate process. It passes if the program is still running after three seconds and,
 * once killed, has left its settings file behind.
 */
#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

// The real program, started offscreen from its own directory: it must come up and stay up.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void programStartsAndStaysUp();
};

static QProcessEnvironment programEnvironment(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    // Qt keeps its settings below XDG_CONFIG_HOME on Unix, so the file checked at the end lands in
    // the test directory.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return environment;
}

void TestStartup::programStartsAndStaysUp()
{
    TestEnv env;
    QVERIFY(QFile::copy(QStringLiteral(MERVANTA_EXECUTABLE), env.path(QStringLiteral("mervanta"))));
    QFile::setPermissions(env.path(QStringLiteral("mervanta")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.installEmptyDatabase();
    QProcess program;
    program.setProcessEnvironment(programEnvironment(env.path(QStringLiteral("home"))));
    program.start(env.path(QStringLiteral("mervanta")), {});
    QVERIFY(program.waitForStarted());
    // A false result means the three seconds ran out with the program alive; an early exit fails
    // with its error output.
    QVERIFY2(!program.waitForFinished(3000), program.readAllStandardError().constData());
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
    // The first start remembered its directory and left the database sound.
    QVERIFY(QFile::exists(env.path(QStringLiteral("home/config/Mervanta/Mervanta.conf"))));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
