#include "LicenseFixture.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/BackupCopies.h"
#include "core/MessageFlags.h"
#include "core/Program.h"
#include "core/RegisterBackup.h"
#include "core/Share.h"
#include "core/SqliteHandle.h"
#include "register/RestoreBackupForm.h"

#include <QDir>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

// Restoring through the program's windows: the offer at a start on a damaged data file, the
// window of the copies, and the copy to a chosen file.
class TestRestoreBackup : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void damagedStartOffer_data();
    void damagedStartOffer();
    void windowRestoresChosenCopy();
    void backupToChosenFile();

private:
    static int openLicences(TestEnv &env);
};

namespace {
const QDateTime kCopyTime(QDate(2026, 3, 10), QTime(12, 0, 0));

QByteArray contentOf(const QString &file)
{
    QFile bytes(file);
    return bytes.open(QIODevice::ReadOnly) ? bytes.readAll() : QByteArray();
}

// A page in the middle of the file overwritten with zeros.
void damage(const QString &file)
{
    QFile bytes(file);
    QVERIFY(bytes.open(QIODevice::ReadWrite));
    QVERIFY(bytes.seek(bytes.size() / 2 / 4096 * 4096));
    QVERIFY(bytes.write(QByteArray(4096, '\0')) == 4096);
}
} // namespace

int TestRestoreBackup::openLicences(TestEnv &env)
{
    QSqlQuery count(env.dm->adoConn());
    return count.exec(QStringLiteral("SELECT count(*) FROM S_license")) && count.next() ? count.value(0).toInt() : -1;
}

void TestRestoreBackup::cleanup()
{
    BackupCopies::SetClock({});
}

void TestRestoreBackup::damagedStartOffer_data()
{
    QTest::addColumn<int>("answer"); // 0: Enter at once
    QTest::addColumn<bool>("restored");
    QTest::newRow("yes restores") << int(mb::IdYes) << true;
    QTest::newRow("no ends the start") << int(mb::IdNo) << false;
    QTest::newRow("enter ends the start") << 0 << false;
}

void TestRestoreBackup::damagedStartOffer()
{
    QFETCH(int, answer);
    QFETCH(bool, restored);
    TestEnv env;
    env.installEmptyDatabase();
    const QString dataFile = env.path(QStringLiteral("data.db"));
    AddLicenceToFile(dataFile, QStringLiteral("京1"));
    AddLicenceToFile(dataFile, QStringLiteral("京2"));
    BackupCopies::SetClock([] { return kCopyTime; });
    QVERIFY(QDir().mkpath(BackupCopies::Folder()));
    RecordingProgress progress;
    RegisterBackup::CopyFile(dataFile, BackupCopies::Folder() + BackupCopies::FileName(kCopyTime), progress);
    AddLicenceToFile(dataFile, QStringLiteral("京3"));
    damage(dataFile);
    const QByteArray damaged = contentOf(dataFile);

    env.ui.answer(mb::IdOk); // the damaged file's error box
    if (answer != 0)
        env.ui.answer(answer);
    env.dm = std::make_unique<TfrmDm>();
    QCOMPARE(StartDataModule(*env.dm), restored);
    QVERIFY2(env.ui.boxes().size() >= 2, qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QVERIFY(env.ui.boxes()[0].text.startsWith(QStringLiteral("数据文件已损坏，请从备份恢复。")));
    const ScriptedUi::Box &question = env.ui.boxes()[1];
    QCOMPARE(question.text, QStringLiteral("是否用 2026-03-10 12:00:00 的备份（2 条记录）恢复？"));
    QCOMPARE(question.flags, 0x124u);
    if (restored) {
        QCOMPARE(openLicences(env), 2);
        // The damaged file is kept beside the restored one, as it was.
        const QStringList kept = QDir(env.dir()).entryList({QStringLiteral("data.db.*.damaged")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(contentOf(env.path(kept.first())), damaged);
    } else {
        QCOMPARE(env.ui.boxes().size(), 2);
        QCOMPARE(contentOf(dataFile), damaged);
        QVERIFY(QDir(env.dir()).entryList({QStringLiteral("data.db.*.damaged")}, QDir::Files).isEmpty());
    }
}

void TestRestoreBackup::windowRestoresChosenCopy()
{
    TestEnv env;
    env.openReady();
    InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京1")}});
    RecordingProgress progress;
    RegisterBackup::CopyIntoFolder(SqliteHandle(env.dm->adoConn()), progress);
    InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京2")}});
    int listed = -1;
    QString records;
    env.ui.answer(mb::IdYes);
    env.ui.onDialog([&](QObject *dialog) {
        auto *copies = dialog->findChild<QTableWidget *>(QStringLiteral("tblCopies"));
        records = copies->item(0, 1)->text();
        const int result = ScriptedUi::pressButton(QStringLiteral("btnRestore"))(dialog);
        // The copy kept before the restore is listed now, the newest first.
        listed = copies->rowCount();
        return result;
    });
    RunCommand([] { RestoreBackupCommand(nullptr); });
    QCOMPARE(records, QStringLiteral("1"));
    QCOMPARE(openLicences(env), 1);
    QCOMPARE(listed, 2);
    QCOMPARE(env.ui.boxes().size(), 2);
    QCOMPARE(env.ui.boxes()[0].flags & mb::DefButtonMask, unsigned(mb::DefButton2));
    QVERIFY(env.ui.boxes()[1].text.startsWith(QStringLiteral("已用 ")));
}

void TestRestoreBackup::backupToChosenFile()
{
    TestEnv env;
    env.openReady();
    InsertLicense({{LicenseColumn::LICENSE_NUM, QStringLiteral("京1")}});
    QTemporaryDir stick;
    const QString file = stick.filePath(QStringLiteral("copy.db"));
    QString status;
    Share().setStatusTeller([&status](const QString &text) { status = text; });
    env.ui.answerFile(file);
    RunCommand([] { BackupCommand(nullptr); });
    Share().setStatusTeller({});
    QCOMPARE(status, QStringLiteral("已备份到 ") + QDir::toNativeSeparators(file));
    QCOMPARE(LicenceCountInFile(file), 1);
    QVERIFY(env.ui.boxes().isEmpty());
}

QTEST_MAIN(TestRestoreBackup)
#include "tst_restorebackup.moc"
