// The main window on a shared register: a change another operator makes shows the notice in
// the status bar; the window's own changes do not; F5 shows the changes and the notice goes.
#include "PostgresTestDatabase.h"
#include "TestEnv.h"
#include "core/Dm.h"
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
}

QTEST_MAIN(TestSharedNotice)
#include "tst_sharednotice.moc"
