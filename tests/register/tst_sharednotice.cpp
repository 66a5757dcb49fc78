// The main window on a shared register: a change another operator makes shows the notice in
// the status bar; the window's own changes do not; F5 shows the changes and the notice goes.
#include "PostgresTestDatabase.h"
#include "RecordingProgress.h"
#include "TestEnv.h"
#include "core/Dm.h"
#include "core/PostgresRegisterStore.h"
#include "core/RegisterStore.h"
#include "core/Share.h"
#include "core/SharedRegister.h"
#include "exchange/ImportEngine.h"
#include "register/Main.h"

#include <QAction>
#include <QLabel>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

namespace {
const QString kNotice = QStringLiteral("登记簿已被其他操作员更改，按 F5 刷新");

QString insertStatement(const QString &id)
{
    return QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, LICENSE_NUM, STATUS, LAST_UPDATE_TIME) "
                          "VALUES ('%1', '企业%1', 'NUM-%1', 0, '2026-12-20 12:00:00')")
        .arg(id);
}
} // namespace

class TestSharedNotice : public QObject {
    Q_OBJECT
private slots:
    void anotherOperatorsChangeIsToldUntilF5();
    void noticesComeBackAfterTheConnectionEnds_data();
    void noticesComeBackAfterTheConnectionEnds();
};

void TestSharedNotice::anotherOperatorsChangeIsToldUntilF5()
{
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    TfrmMain frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    auto *notice = frm.statusBar()->findChild<QLabel *>(QStringLiteral("StatusBar1Panel6"));
    QVERIFY(notice);
    QVERIFY2(env.ui.boxes().isEmpty(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    QCOMPARE(frm.statusPanelText(6), QString());
    QVERIFY(!notice->isVisible());

    // The window's own connection writes: no notice.
    {
        QSqlQuery own(Dm().adoConn());
        QVERIFY(own.exec(insertStatement(QStringLiteral("OWN"))));
    }
    QTest::qWait(300);
    QCOMPARE(frm.statusPanelText(6), QString());

    // Another operator's connection writes: the notice, while the list still shows what it had.
    QVERIFY(pg.exec(insertStatement(QStringLiteral("OTHER"))));
    QTRY_COMPARE(frm.statusPanelText(6), kNotice);
    QVERIFY(notice->isVisible());
    QTRY_VERIFY(notice->width() >= notice->sizeHint().width()); // read whole
    QCOMPARE(frm.listRowCount(), 0);

    // F5 shows both rows, and the notice goes.
    QTest::keyClick(frm.grid(), Qt::Key_F5);
    QCOMPARE(frm.listRowCount(), 2);
    QCOMPARE(frm.statusPanelText(6), QString());
    QVERIFY(!notice->isVisible());

    // A deletion by the other operator is told as well.
    QVERIFY(pg.exec(QStringLiteral("DELETE FROM S_license WHERE ID = 'OTHER'")));
    QTRY_COMPARE(frm.statusPanelText(6), kNotice);
    frm.action(QStringLiteral("actRefresh"))->trigger();
    QCOMPARE(frm.listRowCount(), 1);
    QCOMPARE(frm.statusPanelText(6), QString());

    // The program's own import goes through connections it opens beside the window's:
    // their changes are the program's too. Its list is not reloaded here, so a notice
    // would stay to be seen.
    {
        RecordingProgress progress;
        ImportEngine engine(progress, [](const THickeyInfo &) { return 2; });
        QCOMPARE(Dm().store().importRun()->connections(), PostgresRegisterStore::ImportRun::kConnections);
        engine.begin();
        for (int i = 0; i < 3 * ImportEngine::kSentRecords; ++i) {
            THickeyInfo record;
            record.ID = Share().NewId();
            record.LICENSE_NUM = QStringLiteral("导入%1").arg(i);
            record.CORP_NAME = QStringLiteral("导入企业%1").arg(i);
            engine.MergeImportRecord(record);
            QCoreApplication::processEvents();
        }
        engine.commitGroup();
        QCOMPARE(engine.counters().imported, 3 * ImportEngine::kSentRecords);
    }
    QTest::qWait(300);
    QCOMPARE(frm.statusPanelText(6), QString());

    // Another copy of the program marks its own connections with its own mark.
    QVERIFY(pg.exec(QStringLiteral("DO $$ BEGIN PERFORM set_config('%1', 'another-copy', true); "
                                   "UPDATE S_license SET PRINCIPAL = '王五' WHERE ID = 'OWN'; END $$")
                        .arg(QLatin1String(SharedRegister::OriginSetting))));
    QTRY_COMPARE(frm.statusPanelText(6), kNotice);
}

void TestSharedNotice::noticesComeBackAfterTheConnectionEnds_data()
{
    QTest::addColumn<QString>("whileAway");
    QTest::newRow("nothing changed meanwhile") << QString();
    QTest::newRow("a licence deleted meanwhile") << QStringLiteral("DELETE FROM S_license WHERE ID = 'GONE'");
    QTest::newRow("a licence marked as uploaded meanwhile")
        << QStringLiteral("UPDATE S_license SET STATUS = 1 WHERE ID = 'GONE'");
}

// The server ends the idle window's connection (a restart, an administrator): the window
// connects anew by itself, tells of what changed while it was away, and listens again.
void TestSharedNotice::noticesComeBackAfterTheConnectionEnds()
{
    QFETCH(QString, whileAway);
    MERVANTA_POSTGRES_DATABASE(pg);
    TestEnv env;
    env.openReadyOn(pg.connectionText());
    QVERIFY(pg.exec(insertStatement(QStringLiteral("GONE"))));
    TfrmMain frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(frm.listRowCount(), 1);
    const auto sessions = [&pg] {
        return pg.value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"))
            .toInt();
    };
    const int before = sessions();
    int backend = 0;
    {
        QSqlQuery pid(Dm().adoConn());
        QVERIFY(pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next());
        backend = pid.value(0).toInt();
    }
    QVERIFY(pg.value(QStringLiteral("SELECT pg_terminate_backend(%1, 60000)").arg(backend)).toBool());
    if (!whileAway.isEmpty())
        QVERIFY(pg.exec(whileAway));
    QTRY_COMPARE_WITH_TIMEOUT(sessions(), before, 30000);
    if (whileAway.isEmpty()) {
        QTest::qWait(300);
        QCOMPARE(frm.statusPanelText(6), QString());
    } else {
        QTRY_COMPARE(frm.statusPanelText(6), kNotice);
        frm.action(QStringLiteral("actRefresh"))->trigger();
        QCOMPARE(frm.statusPanelText(6), QString());
    }
    QVERIFY2(env.ui.boxes().isEmpty(), qPrintable(env.ui.texts().join(QLatin1Char('|'))));
    // Listening again: the next change is told at once.
    QVERIFY(pg.exec(insertStatement(QStringLiteral("LATER"))));
    QTRY_COMPARE(frm.statusPanelText(6), kNotice);
}

QTEST_MAIN(TestSharedNotice)
#include "tst_sharednotice.moc"
