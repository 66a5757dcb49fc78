/*
 * Loads Qt's translation once, then builds stock Qt widgets and looks for Chinese in the texts
 * they hold. The dialogs are not shown: their title, buttons and labels are gathered into one list
 * and searched. The context menu is checked by its actions, the calendar by its locale.
 */
#include "TestEnv.h"
#include "core/Translations.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QtTest>

// Qt's own windows speak Chinese once the start-up has loaded Qt's translation.
class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void qtWindowsInChinese_data();
    void qtWindowsInChinese();
    void contextMenuInChinese();
    void calendarInChinese();

private:
    TestEnv env;
};

void TestTranslations::initTestCase()
{
    // When this check fails, QtTest runs none of the test functions, so they can rely on the
    // translation being loaded.
    QVERIFY(InstallQtTranslations());
}

void TestTranslations::qtWindowsInChinese_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("expected"); // texts the window shows somewhere
    QTest::newRow("standard buttons") << "buttons" << QStringList{QStringLiteral("确定"), QStringLiteral("取消")};
    QTest::newRow("print dialog") << "print" << QStringList{QStringLiteral("打印")};
    QTest::newRow("page set-up dialog") << "page" << QStringList{QStringLiteral("页面设置")};
    QTest::newRow("file dialog") << "file" << QStringList{QStringLiteral("文件名"), QStringLiteral("取消")};
}

void TestTranslations::qtWindowsInChinese()
{
    QFETCH(QString, window);
    QFETCH(QStringList, expected);
    // Declared before the widget and so destroyed after it, because the print and page dialogs
    // keep a pointer to the printer.
    QPrinter printer;
    std::unique_ptr<QWidget> widget;
    if (window == QLatin1String("buttons"))
        widget = std::make_unique<QDialogButtonBox>(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    else if (window == QLatin1String("print"))
        widget = std::make_unique<QPrintDialog>(&printer);
    else if (window == QLatin1String("page"))
        widget = std::make_unique<QPageSetupDialog>(&printer);
    else {
        // Qt's own file dialog has child buttons and labels to search; a native one would offer
        // none.
        auto dialog = std::make_unique<QFileDialog>();
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        widget = std::move(dialog);
    }
    QStringList shown{widget->windowTitle()};
    for (const QAbstractButton *button : widget->findChildren<QAbstractButton *>())
        shown << button->text();
    for (const QLabel *label : widget->findChildren<QLabel *>())
        shown << label->text();
    // The filter matches parts of a text, so a button reading 取消(&C) still counts as 取消.
    for (const QString &text : expected)
        QVERIFY2(!shown.filter(text).isEmpty(), qPrintable(shown.join(QLatin1Char('|'))));
    // Nothing the operator reads is left in English.
    for (const char *english : {"Cancel", "Print", "Options", "File name"})
        QVERIFY2(shown.filter(QLatin1String(english)).isEmpty(), qPrintable(shown.join(QLatin1Char('|'))));
}

void TestTranslations::contextMenuInChinese()
{
    QLineEdit edit;
    edit.setText(QStringLiteral("京(药)"));
    // The caller owns this menu; declared after the edit, it is destroyed first.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    QVERIFY2(!texts.filter(QStringLiteral("复制")).isEmpty() && !texts.filter(QStringLiteral("粘贴")).isEmpty(),
             qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.filter(QLatin1String("Copy")).isEmpty(), qPrintable(texts.join(QLatin1Char('|'))));
}

void TestTranslations::calendarInChinese()
{
    QCalendarWidget calendar;
    // A widget without a parent takes the default locale, so these checks concern the locale and
    // not the translated strings. Month 3 is March and day 1 is Monday.
    QCOMPARE(calendar.locale().language(), QLocale::Chinese);
    QCOMPARE(calendar.locale().monthName(3), QStringLiteral("三月"));
    QCOMPARE(calendar.locale().standaloneDayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
