/*
 * Prints certificates into PDF files, reads the words back with their places in millimetres, and
 * compares both with the boxes of the stored templates. CertificateValue() turns the operator's
 * inputs into the text of one box, PrintToPdf() sends a whole sheet through PrintCertificate(),
 * and ReadPdfWords() with LinesIn() recovers what landed where. The preview tests drive
 * CertificatePrinter with scripted answers in env.ui instead of an operator. One TestEnv serves
 * the whole class, so recorded boxes pile up until env.ui.clear(), and a test that counts them has
 * to clear first.
 */
#include "PdfWords.h"
#include "TestEnv.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "register/CertificateFit.h"
#include "register/CertificatePreview.h"
#include "register/CertificatePrint.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QtTest>

// Lets the three types be columns of Qt Test tables, whose cells are QVariants.
Q_DECLARE_METATYPE(CertificateCopy)
Q_DECLARE_METATYPE(CertificateValues)
Q_DECLARE_METATYPE(LicenseColumn)

namespace {
// A complete set of inputs with three valid dates, from which other tests spoil or lengthen single
// fields. Scope and storehouses are long enough to wrap in their boxes, and
// printedTextLiesInItsBox() counts on exactly these lengths.
CertificateValues SampleValues()
{
    CertificateValues values;
    values[LicenseColumn::CORP_NAME] = QStringLiteral("北京市海淀区中关村医疗器械贸易有限公司");
    values[LicenseColumn::REG_ADDRESS] = QStringLiteral("北京市海淀区中关村大街27号");
    values[LicenseColumn::CORPORATION] = QStringLiteral("张三");
    values[LicenseColumn::PRINCIPAL] = QStringLiteral("李四");
    values[LicenseColumn::QUALITY_PRINCIPAL] = QStringLiteral("王五");
    values[LicenseColumn::WORKING_SCOPE] = QStringLiteral("三类：6815注射穿刺器械，6866医用高分子材料及制品；"
                                                          "二类：6864医用卫生材料及敷料，6856病房护理设备及器具");
    // Storehouses 1 and 3 stay empty, so the joined text has to skip a gap in the middle as well
    // as one at the end.
    values.storehouses[0] = QStringLiteral("北京市海淀区永丰路8号院3号楼");
    values.storehouses[2] = QStringLiteral("北京市朝阳区酒仙桥路10号");
    values[LicenseColumn::LICENSE_NUM] = QStringLiteral("京012345");
    values[LicenseColumn::MONITOR_ORG_NAME] = QStringLiteral("北京市食品药品监督管理局");
    values[LicenseColumn::LICENSE_DATE] = QStringLiteral("2010-03-01");
    values[LicenseColumn::LICENSE_START_DATE] = QStringLiteral("2010-03-01");
    values[LicenseColumn::LICENSE_END_DATE] = QStringLiteral("2015-02-28");
    return values;
}

// Printed and expected text are the same up to spaces (they only move the text). pdftotext
// reports some ideographs by another code point of the same glyph (a compatibility ideograph
// or a CJK radical), so those stand for any character.
bool SameText(const QString &printed, const QString &expected)
{
    // Form KC folds compatibility ideographs and full-width signs into their plain forms on both
    // sides, so "０" and "0" are taken as equal here.
    QString a = printed.normalized(QString::NormalizationForm_KC);
    QString b = expected.normalized(QString::NormalizationForm_KC);
    a.remove(QLatin1Char(' '));
    b.remove(QLatin1Char(' '));
    // Different lengths end the comparison at once; the loop below may then use one index for both
    // texts.
    if (a.size() != b.size())
        return false;
    // Only the printed side may hold a radical in place of another character. A radical in the
    // expected text gets no such allowance.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i) && !(a.at(i).unicode() >= 0x2e80 && a.at(i).unicode() <= 0x2fdf))
            return false;
    return true;
}

// A line has at least one word: LinesIn() appends a Line just before it puts the first word in.
// centre() depends on that, and takes the height of the first word for the whole line.
struct Line {
    QList<PdfWord> words;
    qreal centre() const { return (words.first().rect.top() + words.first().rect.bottom()) / 2; }
};

// The words whose centre lies in the box (grown by 1 mm), grouped into lines top to bottom.
QList<Line> LinesIn(const QList<PdfWord> &words, const QRectF &box)
{
    // Words are picked by their centre, so one that sticks out at an edge still belongs to the box
    // and can be found at fault by the caller.
    QList<PdfWord> inside;
    for (const PdfWord &word : words)
        if (box.adjusted(-1, -1, 1, 1).contains(word.rect.center()))
            inside << word;
    // Tops that differ by up to 1 mm count as one height, and such words are then put in reading
    // order from left to right.
    std::sort(inside.begin(), inside.end(), [](const PdfWord &a, const PdfWord &b) {
        if (qAbs(a.rect.top() - b.rect.top()) > 1)
            return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    QList<Line> lines;
    for (const PdfWord &word : inside) {
        // Compared with the first word of the current line and not with the one before, so small
        // differences cannot add up along a line.
        if (lines.isEmpty() || qAbs(lines.last().words.first().rect.top() - word.rect.top()) > 1)
            lines << Line();
        lines.last().words << word;
    }
    return lines;
}

// Gives the file name back if the sheet was printed, and an empty string if PrintCertificate()
// declined, because of a bad date or an overflow the operator did not accept. The writer is local
// and therefore gone before the caller reads the file.
QString PrintToPdf(const CertificateTemplate &sheet, const CertificateValues &values, const QString &fileName)
{
    QPdfWriter writer(fileName);
    // At 1200 dots per inch a device unit is about 0.02 mm, far below the tolerances used in the
    // tests.
    writer.setResolution(1200);
    return PrintCertificate(writer, sheet, values) ? fileName : QString();
}
} // namespace

// The printed certificate: value forms, positions on both sheets, the date check.
class TestCertificatePrint : public QObject {
    Q_OBJECT
private slots:
    void valueForms_data();
    void valueForms();
    void badDate_data();
    void badDate();
    void storedTemplatesAnswerEveryBox_data();
    void storedTemplatesAnswerEveryBox();
    void printedTextLiesInItsBox_data();
    void printedTextLiesInItsBox();
    void lineBreaksAndOverlongWords();
    void longValuesFitTheirBoxes_data();
    void longValuesFitTheirBoxes();
    void overflowIsToldBeforePrinting_data();
    void overflowIsToldBeforePrinting();
    void previewAsksAboutOverflow();
    void fillOfTheScopeBox();
    void badDatePaintsNothing_data();
    void badDatePaintsNothing();
    void previewShowsOnePageOrTheDateMessage();
    void previewSavesPdf();
    void pdfNameIsOneFileNamedAfterTheLicence_data();
    void pdfNameIsOneFileNamedAfterTheLicence();

private:
    // Shared by all tests of the class: its directory gathers the PDF files, and env.ui keeps its
    // record of boxes and dialogs across tests until it is cleared.
    TestEnv env;
};

void TestCertificatePrint::valueForms_data()
{
    QTest::addColumn<QString>("name");
    // One text for each of the four storehouse inputs.
    QTest::addColumn<QStringList>("storehouses");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("date"); // the issue, start and end date inputs
    QTest::addColumn<QString>("expected");

    const QStringList none{QString(), QString(), QString(), QString()};
    const QString day = QStringLiteral("2010-03-01");
    // The second input is empty and the third a single space; both count as blank, so no separator
    // is left for them: A；B and not A；；；B.
    QTest::newRow("storehouses skip blank inputs")
        << "STOREHOUSE_ADDRESS" << QStringList{QStringLiteral("A"), QString(), QStringLiteral(" "), QStringLiteral("B")}
        << "" << day << QStringLiteral("A；B");
    // Blankness is judged on the trimmed text, but the text itself is joined untrimmed: the lone
    // tab drops out, while " A " keeps both its spaces.
    QTest::newRow("storehouses keep their own text")
        << "STOREHOUSE_ADDRESS"
        << QStringList{QStringLiteral(" A "), QStringLiteral("\t"), QString(), QStringLiteral("B C")} << "" << day
        << QStringLiteral(" A ；B C");
    QTest::newRow("no storehouse prints nothing") << "STOREHOUSE_ADDRESS" << none << "" << day << "";
    // The scope is led in by 17 spaces and closed with ***, and the next row shows that an empty
    // scope still gets both.
    QTest::newRow("scope") << "WORKING_SCOPE" << none << "X" << day
                           << QString(17, QLatin1Char(' ')) + QStringLiteral("X***");
    QTest::newRow("empty scope") << "WORKING_SCOPE" << none << "" << day
                                 << QString(17, QLatin1Char(' ')) + QStringLiteral("***");
    QTest::newRow("issue date, main copy") << "LICENSE_DATE" << none << "" << day << QStringLiteral("2010年03月01日");
    // On the duplicate the date's parts are set apart by spaces alone, four before month and day
    // and one at the end. The start and end dates below use five. The counts matter, since they
    // set where month and day stand on the paper.
    QTest::newRow("issue date, duplicate copy") << "LICENSE_DATE_FB" << none << "" << day << "2010    03    01 ";
    QTest::newRow("start date") << "LICENSE_START_DATE" << none << "" << day << "2010     03     01 ";
    QTest::newRow("end date") << "LICENSE_END_DATE" << none << ""
                              << "2015-02-28"
                              << "2015     02     28 ";
    // Month and day may be typed without a leading zero and are filled up to two digits: 2010-3-1
    // prints as 2010年03月01日.
    QTest::newRow("date with single-digit month and day") << "LICENSE_DATE" << none << ""
                                                          << "2010-3-1" << QStringLiteral("2010年03月01日");
    // The first and the last day allowed are part of the range; badDate_data() has the day on the
    // other side of each.
    QTest::newRow("first licence date") << "LICENSE_DATE" << none << ""
                                        << "1900-01-01" << QStringLiteral("1900年01月01日");
    QTest::newRow("last licence date") << "LICENSE_END_DATE" << none << ""
                                       << "2099-12-31"
                                       << "2099     12     31 ";
    QTest::newRow("licence number as typed, full-width digits kept")
        << "LICENSE_NUM" << none << "" << day << QStringLiteral("京０１２３４５");
    QTest::newRow("names ignore letter case") << "license_num" << none << "" << day << QStringLiteral("京０１２３４５");
    QTest::newRow("enterprise name") << "Corp_Name" << none << "" << day << QStringLiteral("某某公司");
}

void TestCertificatePrint::valueForms()
{
    QFETCH(QString, name);
    QFETCH(QStringList, storehouses);
    QFETCH(QString, scope);
    QFETCH(QString, date);
    QFETCH(QString, expected);

    CertificateValues values;
    // value(i) gives an empty string beyond the end of the list, so a row with fewer storehouses
    // would do no harm.
    for (int i = 0; i < 4; ++i)
        values.storehouses[i] = storehouses.value(i);
    values[LicenseColumn::WORKING_SCOPE] = scope;
    // The three date inputs get the same text, so the value's name alone decides which form comes
    // out.
    values[LicenseColumn::LICENSE_DATE] = values[LicenseColumn::LICENSE_START_DATE] =
        values[LicenseColumn::LICENSE_END_DATE] = date;
    values[LicenseColumn::LICENSE_NUM] = QStringLiteral("京０１２３４５");
    values[LicenseColumn::CORP_NAME] = QStringLiteral("某某公司");
    const std::optional<QString> text = CertificateValue(values, name);
    // Checked before the optional is dereferenced: an unknown name would give none.
    QVERIFY(text.has_value());
    QCOMPARE(*text, expected);
}

void TestCertificatePrint::badDate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("input");
    // The message's second line: the input by its label, and what it should hold.
    QTest::addColumn<QString>("why");
    // The input at fault, which is not the same as the value asked for: LICENSE_DATE and
    // LICENSE_DATE_FB both read the one issue date, so both point to LICENSE_DATE.
    QTest::addColumn<LicenseColumn>("field");
    const QString notADate = QStringLiteral("“%1”不是 yyyy-mm-dd 形式的日期");
    const QString outside = QStringLiteral("“%1”不在 1900-01-01 至 2099-12-31 之间");
    QTest::newRow("empty end date") << "LICENSE_END_DATE"
                                    << "" << QStringLiteral("许可期限至未填写，应为 yyyy-mm-dd 形式的日期")
                                    << LicenseColumn::LICENSE_END_DATE;
    // Spaces alone are treated like nothing typed and get the message for an empty input, not the
    // one that quotes the text.
    QTest::newRow("blank end date") << "LICENSE_END_DATE"
                                    << "  " << QStringLiteral("许可期限至未填写，应为 yyyy-mm-dd 形式的日期")
                                    << LicenseColumn::LICENSE_END_DATE;
    // Rightly formed but on no calendar, so it is reported as no date at all and not as one out of
    // range.
    QTest::newRow("no such day") << "LICENSE_START_DATE"
                                 << "2010-02-30"
                                 << QStringLiteral("许可期限起") + notADate.arg(QStringLiteral("2010-02-30"))
                                 << LicenseColumn::LICENSE_START_DATE;
    QTest::newRow("other separator") << "LICENSE_DATE"
                                     << "2010/03/01"
                                     << QStringLiteral("发证日期") + notADate.arg(QStringLiteral("2010/03/01"))
                                     << LicenseColumn::LICENSE_DATE;
    QTest::newRow("day-month-year order")
        << "LICENSE_DATE_FB"
        << "01-03-2010" << QStringLiteral("发证日期") + notADate.arg(QStringLiteral("01-03-2010"))
        << LicenseColumn::LICENSE_DATE;
    QTest::newRow("words") << "LICENSE_DATE" << QStringLiteral("二〇一〇年")
                           << QStringLiteral("发证日期") + notADate.arg(QStringLiteral("二〇一〇年"))
                           << LicenseColumn::LICENSE_DATE;
    // Dates outside 1900-01-01 .. 2099-12-31, as a typed date once put into the inputs.
    QTest::newRow("negative year") << "LICENSE_START_DATE"
                                   << "-4714-11-25"
                                   << QStringLiteral("许可期限起") + outside.arg(QStringLiteral("-4714-11-25"))
                                   << LicenseColumn::LICENSE_START_DATE;
    // A real date in the right form, so the message is about the range. The order of the two
    // checks decides which text the operator sees.
    QTest::newRow("year 1") << "LICENSE_DATE"
                            << "0001-12-25" << QStringLiteral("发证日期") + outside.arg(QStringLiteral("0001-12-25"))
                            << LicenseColumn::LICENSE_DATE;
    // One day before the first date allowed; the next row is one day after the last.
    QTest::newRow("day before 1900") << "LICENSE_END_DATE"
                                     << "1899-12-31"
                                     << QStringLiteral("许可期限至") + outside.arg(QStringLiteral("1899-12-31"))
                                     << LicenseColumn::LICENSE_END_DATE;
    QTest::newRow("day after 2099") << "LICENSE_DATE_FB"
                                    << "2100-01-01"
                                    << QStringLiteral("发证日期") + outside.arg(QStringLiteral("2100-01-01"))
                                    << LicenseColumn::LICENSE_DATE;
}

void TestCertificatePrint::badDate()
{
    QFETCH(QString, name);
    QFETCH(QString, input);
    QFETCH(QString, why);
    QFETCH(LicenseColumn, field);
    // Starts from valid inputs and spoils one. The conditional below yields a reference, so the
    // assignment reaches the chosen field itself; any name other than the end and start dates
    // falls through to the issue date.
    CertificateValues values = SampleValues();
    (name == QLatin1String("LICENSE_END_DATE")     ? values[LicenseColumn::LICENSE_END_DATE]
     : name == QLatin1String("LICENSE_START_DATE") ? values[LicenseColumn::LICENSE_START_DATE]
                                                   : values[LicenseColumn::LICENSE_DATE]) = input;
    try {
        // Has to throw; if it returns, QFAIL ends the test.
        CertificateValue(values, name);
        QFAIL("the bad date was printed");
    } catch (const CertificateDateError &error) {
        // The message as it always began, then the input named and the form it wants.
        QCOMPARE(error.text(), QStringLiteral("日期格式不正确，请重新选择日期\r\n") + why);
        QCOMPARE(error.input(), field);
    }
    // Other values are still answered, and a name the certificate does not know gets none.
    QCOMPARE(CertificateValue(values, QStringLiteral("CORPORATION")),
             std::optional<QString>(values[LicenseColumn::CORPORATION]));
    // Two kinds of refusal are kept apart: a bad date throws, while an unknown name gives an empty
    // optional.
    QVERIFY(!CertificateValue(values, QStringLiteral("WORKING_MODE_X")).has_value());
}

void TestCertificatePrint::storedTemplatesAnswerEveryBox_data()
{
    QTest::addColumn<CertificateCopy>("copy");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("issueDate");
    // Width and height in millimetres as the sheet lies: landscape A3 for the main copy, landscape
    // B4 for the duplicate.
    QTest::addColumn<QSizeF>("paper");
    QTest::newRow("main copy") << CertificateCopy::Main << "frReportZB"
                               << "LICENSE_DATE" << QSizeF(420, 297);
    QTest::newRow("duplicate copy") << CertificateCopy::Duplicate << "frReportFB"
                                    << "LICENSE_DATE_FB" << QSizeF(353, 250);
}

void TestCertificatePrint::storedTemplatesAnswerEveryBox()
{
    QFETCH(CertificateCopy, copy);
    QFETCH(QString, report);
    QFETCH(QString, issueDate);
    QFETCH(QSizeF, paper);

    const CertificateTemplate sheet = StoredCertificateTemplate(copy);
    QCOMPARE(sheet.report, report);
    QCOMPARE(sheet.boxes.size(), 12);
    QStringList names;
    for (const CertificateTemplate::Box &box : sheet.boxes) {
        // The names are gathered for the checks after the loop, while each box is tested for a
        // value it can print and for lying wholly on the sheet.
        names << box.value;
        QVERIFY2(CertificateValue(SampleValues(), box.value).has_value(), qPrintable(box.value));
        QVERIFY(QRectF(QPointF(), sheet.sheetSize).contains(box.rect));
    }
    // The two copies differ in their issue date: each template has to use the form made for its
    // own paper.
    QVERIFY(names.contains(issueDate));
    // A set drops repeats, so 12 entries mean that no value stands in two boxes.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), 12);

    // The printer gets its standard paper, lying landscape.
    const QPageLayout layout = sheet.pageLayout();
    QCOMPARE(layout.orientation(), QPageLayout::Landscape);
    QCOMPARE(layout.pageSize().id(), copy == CertificateCopy::Main ? QPageSize::A3 : QPageSize::B4);
    // fullRect() takes the orientation into account, so its width is the long side. A lost
    // landscape setting would show here as 297 x 420.
    const QSizeF size = layout.fullRect(QPageLayout::Millimeter).size();
    QVERIFY2(qAbs(size.width() - paper.width()) < 1 && qAbs(size.height() - paper.height()) < 1,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

void TestCertificatePrint::printedTextLiesInItsBox_data()
{
    QTest::addColumn<CertificateCopy>("copy");
    QTest::newRow("main copy") << CertificateCopy::Main;
    QTest::newRow("duplicate copy") << CertificateCopy::Duplicate;
}

void TestCertificatePrint::printedTextLiesInItsBox()
{
    QFETCH(CertificateCopy, copy);
    const CertificateTemplate sheet = StoredCertificateTemplate(copy);
    const CertificateValues values = SampleValues();
    // Printed once for the whole test; the checks below all work on what is read back from this
    // file.
    const QString pdf = PrintToPdf(sheet, values, env.path(QStringLiteral("certificate.pdf")));
    QVERIFY(!pdf.isEmpty());
    // No message box: the sample has neither a bad date nor a value that overflows.
    QVERIFY(env.ui.boxes().isEmpty());

    const QList<PdfPage> pages = ReadPdfWords(pdf);
    QCOMPARE(pages.size(), 1);
    QVERIFY(qAbs(pages.first().size.width() - sheet.sheetSize.width()) < 1.5);
    QVERIFY(qAbs(pages.first().size.height() - sheet.sheetSize.height()) < 1.5);

    // A point is 1/72 inch of 25.4 mm, so a 12-point face, for example, has an em of 4.23 mm.
    const qreal em = sheet.pointSize * 25.4 / 72; // lines are one em high, ASCII half an em wide
    // The distance from one line to the next.
    const qreal step = em + sheet.lineSpacing;
    int wrapped = 0;
    for (const CertificateTemplate::Box &box : sheet.boxes) {
        // Dereferenced without a check, since storedTemplatesAnswerEveryBox() establishes that
        // each box's value is known.
        const QString value = *CertificateValue(values, box.value);
        const QList<Line> lines = LinesIn(pages.first().words, box.rect);
        QString printed;
        for (const Line &line : lines)
            for (const PdfWord &word : line.words) {
                printed += word.text;
                // Within 1 mm of the box's left and right edges.
                QVERIFY2(word.rect.left() > box.rect.left() - 1 && word.rect.right() < box.rect.right() + 1,
                         qPrintable(box.value + QLatin1Char(' ') + word.text));
            }
        // The words of all lines strung together must give the whole value, so text that was cut
        // off or left out is noticed even if the rest lies well.
        QVERIFY2(SameText(printed, value), qPrintable(box.value + QLatin1Char(' ') + printed));
        if (lines.size() > 1)
            ++wrapped;

        // The first line starts at the text inset, after its leading spaces (half an em each).
        qsizetype leading = 0;
        // The reading reports words, not the spaces before them. For the scope the 17 leading
        // spaces put the first word 8.5 em to the right of the inset.
        while (leading < value.size() && value.at(leading) == QLatin1Char(' '))
            ++leading;
        const qreal left = box.rect.left() + sheet.insetLeft + leading * em / 2;
        QVERIFY2(qAbs(lines.first().words.first().rect.left() - left) < 1, qPrintable(box.value));
        // Lines after the first start at the inset itself; the leading spaces indent only the
        // first one.
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY(qAbs(lines.at(i).words.first().rect.left() - (box.rect.left() + sheet.insetLeft)) < 1);

        // The date forms keep every ASCII character half an em wide, so month and day stand
        // under the labels printed on the paper.
        if (value.at(0).isDigit() && !value.contains(QStringLiteral("年"))) {
            // The pieces between the spaces are year, month and day. Each must come back as one
            // word, and on a single line.
            const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines.first().words.size(), 3);
            qsizetype at = 0;
            for (int i = 0; i < 3; ++i) {
                // The search goes on behind the piece before: looked for from the start, the day
                // "01" would be found inside "2010". For "2010    03    01 " the places are 0, 8
                // and 14, so the month stands 4 em and the day 7 em from the inset.
                at = value.indexOf(parts.at(i), at);
                QVERIFY2(
                    qAbs(lines.first().words.at(i).rect.left() - (box.rect.left() + sheet.insetLeft + at * em / 2)) < 1,
                    qPrintable(box.value));
                at += parts.at(i).size();
            }
        }

        // Lines one step apart, the block placed by the box's vertical alignment.
        const qreal height = lines.size() * step - sheet.lineSpacing;
        // Of n lines, n are one em high but only n - 1 have spacing after them, which is why one
        // spacing comes off the block's height above. The inset is taken off at the top and at the
        // bottom.
        const qreal inner = box.rect.height() - 2 * sheet.insetTop;
        qreal top = box.rect.top() + sheet.insetTop;
        if (box.alignment == CertificateTemplate::Alignment::Middle)
            top += (inner - height) / 2;
        else if (box.alignment == CertificateTemplate::Alignment::Bottom)
            top += inner - height;
        // The centre is compared and not the top, as the reported height of a word depends on the
        // face's ascent and descent and not on its em alone.
        for (qsizetype i = 0; i < lines.size(); ++i)
            QVERIFY2(qAbs(lines.at(i).centre() - (top + i * step + em / 2)) < 1,
                     qPrintable(QStringLiteral("%1 line %2: %3").arg(box.value).arg(i).arg(lines.at(i).centre())));
    }
    // The scope and the storehouses wrap at the box width; the long name on the duplicate,
    // two lines too tall for its box at the template's face, is set smaller on one line.
    QCOMPARE(wrapped, 2);
}

void TestCertificatePrint::lineBreaksAndOverlongWords()
{
    const CertificateTemplate sheet = StoredCertificateTemplate(CertificateCopy::Main);
    CertificateValues values = SampleValues();
    // The three kinds of line break in one text. CR LF has to count as one break, or a fifth,
    // empty step would appear.
    values[LicenseColumn::WORKING_SCOPE] = QStringLiteral("甲类\r\n乙类\n丙类\r丁类");
    // 60 letters without a place to break, so the line has to be cut inside the word.
    values.storehouses[0] = QString(60, QLatin1Char('A'));
    // Leaves a single storehouse, so that no separator or second address follows the letters.
    values.storehouses[2].clear();
    const QString pdf = PrintToPdf(sheet, values, env.path(QStringLiteral("breaks.pdf")));
    QVERIFY(!pdf.isEmpty());
    const QList<PdfPage> pages = ReadPdfWords(pdf);
    QCOMPARE(pages.size(), 1);
    // An unknown name gives an empty rectangle, in which no text is found, so the line count after
    // it fails.
    auto box = [&sheet](const QString &name) {
        for (const CertificateTemplate::Box &candidate : sheet.boxes)
            if (candidate.value == name)
                return candidate.rect;
        return QRectF();
    };
    const qreal left = sheet.insetLeft;

    // Each break kept in the memo (CR LF, LF, CR) starts a new line at the left of the box.
    const QRectF scope = box(QStringLiteral("WORKING_SCOPE"));
    const QList<Line> scopeLines = LinesIn(pages.first().words, scope);
    QCOMPARE(scopeLines.size(), 4);
    // The closing *** is joined to the last line and gets none of its own.
    const QStringList expected{QStringLiteral("甲类"), QStringLiteral("乙类"), QStringLiteral("丙类"),
                               QStringLiteral("丁类***")};
    // The first line is left out of the edge check, because the scope's 17 leading spaces push it
    // to the right.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(SameText(scopeLines.at(i).words.first().text, expected.at(i)));
        if (i > 0)
            QVERIFY(qAbs(scopeLines.at(i).words.first().rect.left() - scope.left() - left) < 1);
    }

    // A word longer than the box is cut where it fills the width: 39 half-em letters a line.
    const QRectF storehouse = box(QStringLiteral("STOREHOUSE_ADDRESS"));
    const QList<Line> storeLines = LinesIn(pages.first().words, storehouse);
    // 60 letters make 39 on the first line and the remaining 21 on the second: nothing is dropped
    // or repeated at the cut.
    QCOMPARE(storeLines.size(), 2);
    QCOMPARE(storeLines.at(0).words.first().text, QString(39, QLatin1Char('A')));
    QCOMPARE(storeLines.at(1).words.first().text, QString(21, QLatin1Char('A')));
    QVERIFY(storeLines.at(0).words.first().rect.right() < storehouse.right() + 1);
}

namespace {
// Long values of the kinds that used to run past their boxes.
CertificateValues LongValues(int scopeLength, int addressLength, const QString &licenseNum)
{
    // Starts from the sample, so everything apart from scope, address and licence number keeps its
    // usual length and valid dates.
    CertificateValues values = SampleValues();
    const QString scope =
        QStringLiteral("第二类：6815注射穿刺器械，6864医用卫生材料及敷料，6866医用高分子材料及制品；");
    // Repeats the text at least often enough and then cuts it to the exact length. The address
    // below has 20 characters, so for 45 it is repeated 45 / 20 + 1 = 3 times to 60 and cut to 45.
    values[LicenseColumn::WORKING_SCOPE] = scope.repeated(scopeLength / scope.size() + 1).left(scopeLength);
    const QString address = QStringLiteral("北京市朝阳区酒仙桥路十号院电子城科技大厦");
    values[LicenseColumn::REG_ADDRESS] = address.repeated(addressLength / address.size() + 1).left(addressLength);
    values[LicenseColumn::LICENSE_NUM] = licenseNum;
    return values;
}

// 17 characters but only 13 em wide, since the eight digits take half an em each.
const QString kSeventeen = QStringLiteral("京食药监械经营许20150001号");
} // namespace

void TestCertificatePrint::longValuesFitTheirBoxes_data()
{
    QTest::addColumn<CertificateCopy>("copy");
    QTest::addColumn<CertificateValues>("values");
    // Both copies go through the same six cases, as their boxes and faces differ. First a single
    // value is long while the others are moderate, then all three are long at once.
    for (const CertificateCopy copy : {CertificateCopy::Main, CertificateCopy::Duplicate}) {
        const char *name = copy == CertificateCopy::Main ? "main" : "duplicate";
        QTest::addRow("%s: 350-character scope", name) << copy << LongValues(350, 20, QStringLiteral("京012345"));
        QTest::addRow("%s: 700-character scope", name) << copy << LongValues(700, 20, QStringLiteral("京012345"));
        QTest::addRow("%s: 45-character address", name) << copy << LongValues(50, 45, QStringLiteral("京012345"));
        QTest::addRow("%s: 24-character address", name) << copy << LongValues(50, 24, QStringLiteral("京012345"));
        QTest::addRow("%s: 17-character licence number", name) << copy << LongValues(50, 20, kSeventeen);
        QTest::addRow("%s: all long at once", name) << copy << LongValues(700, 45, kSeventeen);
    }
}

// Each value, read back from the PDF, lies inside its own box whole: its words' em boxes
// within the box's edges, every character of the value found there, and no word outside
// every box. No warning is given.
void TestCertificatePrint::longValuesFitTheirBoxes()
{
    QFETCH(CertificateCopy, copy);
    QFETCH(CertificateValues, values);
    const CertificateTemplate sheet = StoredCertificateTemplate(copy);
    // Boxes recorded by earlier tests would otherwise fail the check for no warning below.
    env.ui.clear();
    const QString pdf = PrintToPdf(sheet, values, env.path(QStringLiteral("long.pdf")));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(env.ui.boxes().isEmpty());
    const QList<PdfPage> pages = ReadPdfWords(pdf);
    QCOMPARE(pages.size(), 1);
    const QList<PdfWord> &words = pages.first().words;

    // pdftotext reports a word as high as the face's ascent and descent; the issue date,
    // always set in the template's face, tells how high that is for one em.
    qreal perEm = 0;
    // The measure is taken from this print itself: the date's word height divided by the
    // template's em. Each copy has its own date form, so the value is asked for by the name its
    // template uses.
    const QString issueDate = *CertificateValue(
        values, copy == CertificateCopy::Main ? QStringLiteral("LICENSE_DATE") : QStringLiteral("LICENSE_DATE_FB"));
    for (const PdfWord &word : words)
        if (issueDate.startsWith(word.text))
            perEm = word.rect.height() / (sheet.pointSize * 25.4 / 72);
    // Fails as well if no word belonged to the date, as perEm is then still 0 and the divisions
    // below would be meaningless.
    QVERIFY(perEm > 1);

    constexpr qreal slack = 0.5; // mm, for the glyphs' own extent and the reading's rounding
    // Gathers the words that fell into some box, to be set against all words at the end.
    QList<PdfWord> placed;
    for (const CertificateTemplate::Box &box : sheet.boxes) {
        const QString value = *CertificateValue(values, box.value);
        QString printed;
        for (const PdfWord &word : words) {
            // The box is not widened here as it is in LinesIn(): a word's centre has to lie in the
            // box proper.
            if (!box.rect.contains(word.rect.center()))
                continue;
            printed += word.text;
            placed << word;
            // Works back from the reported height to the em the word was really set in, which is
            // smaller than the template's where the text had to shrink.
            const qreal em = word.rect.height() / perEm;
            const qreal centre = word.rect.center().y();
            // Vertically it is the em around the centre that must stay inside, not the reported
            // height, which takes in the face's ascent and descent and would reach past a
            // well-filled box.
            QVERIFY2(word.rect.left() > box.rect.left() - slack && word.rect.right() < box.rect.right() + slack &&
                         centre - em / 2 > box.rect.top() - slack && centre + em / 2 < box.rect.bottom() + slack,
                     qPrintable(QStringLiteral("%1: %2 at %3,%4 %5x%6 in %7,%8 %9x%10")
                                    .arg(box.value, word.text)
                                    .arg(word.rect.left())
                                    .arg(word.rect.top())
                                    .arg(word.rect.width())
                                    .arg(word.rect.height())
                                    .arg(box.rect.left())
                                    .arg(box.rect.top())
                                    .arg(box.rect.width())
                                    .arg(box.rect.height())));
            // Never below the floor.
            QVERIFY2(em > kCertificateFloorPointSize * 25.4 / 72 - 0.1, qPrintable(box.value));
        }
        // Shrinking must not lose text: the words found in the box have to make up the entire
        // value.
        QVERIFY2(SameText(printed, value), qPrintable(box.value + QLatin1Char(' ') + printed));
    }
    // Fewer words placed than printed means that some lie outside every box; more would mean that
    // one lies in two boxes.
    QCOMPARE(placed.size(), words.size());
}

void TestCertificatePrint::overflowIsToldBeforePrinting_data()
{
    QTest::addColumn<CertificateCopy>("copy");
    QTest::addColumn<CertificateValues>("values");
    // The labels as the question lists them, joined by "、".
    QTest::addColumn<QString>("fields");
    // The scope alone is too long; the address of 20 characters still fits and must not be named.
    QTest::newRow("duplicate: scope beyond the floor")
        << CertificateCopy::Duplicate << LongValues(1500, 20, QStringLiteral("京012345")) << QStringLiteral("经营范围");
    QTest::newRow("duplicate: scope and address")
        << CertificateCopy::Duplicate << LongValues(1500, 70, QStringLiteral("京012345"))
        << QStringLiteral("注册地址、经营范围");
    // The order is not the same on both copies: the duplicate names the address before the scope,
    // the main copy the licence number, the scope and then the address. The number here is 8
    // characters repeated to 48.
    QTest::newRow("main: scope, address and licence number")
        << CertificateCopy::Main << LongValues(2000, 120, QStringLiteral("京食药监械经营许").repeated(6))
        << QStringLiteral("证号、经营范围、注册地址");
}

// A value that does not fit even in the smallest face is named before anything is
// printed; No (the default) goes back with nothing printed, Yes prints in that face.
void TestCertificatePrint::overflowIsToldBeforePrinting()
{
    QFETCH(CertificateCopy, copy);
    QFETCH(CertificateValues, values);
    QFETCH(QString, fields);
    const CertificateTemplate sheet = StoredCertificateTemplate(copy);
    const QString question = QStringLiteral("以下内容超出打印区域：") + fields + QStringLiteral("\r\n\r\n仍要打印吗？");

    env.ui.clear();
    const QString refused = env.path(QStringLiteral("refused.pdf"));
    // No answer has been prepared, so the question gets its default. DefButton2 makes that No, and
    // an operator who just presses Enter prints nothing.
    QVERIFY(PrintToPdf(sheet, values, refused).isEmpty());
    QCOMPARE(env.ui.texts(), QStringList{question});
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("确认"));
    QCOMPARE(env.ui.boxes().first().flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
    // The writer may have created the file before the question was asked; an empty one is
    // accepted, as it holds no page.
    QVERIFY(!QFile::exists(refused) || QFile(refused).size() == 0);

    env.ui.clear();
    // Prepares Yes for the next question, so the same sheet is now printed despite the overflow.
    env.ui.answer(mb::IdYes);
    const QString printed = PrintToPdf(sheet, values, env.path(QStringLiteral("anyway.pdf")));
    QVERIFY(!printed.isEmpty());
    QCOMPARE(env.ui.texts(), QStringList{question});
    const QList<PdfPage> pages = ReadPdfWords(printed);
    // Even with overflowing text the certificate stays on one page.
    QCOMPARE(pages.size(), 1);
    QVERIFY(!pages.first().words.isEmpty());
}

void TestCertificatePrint::previewAsksAboutOverflow()
{
    CertificatePrinter printer;
    env.ui.clear();
    // Ends a preview as soon as it opens, so preview() comes back instead of waiting for an
    // operator.
    env.ui.onDialog([](QObject *) { return 0; });
    // Beyond the duplicate's box even at the floor, within the main copy's larger one.
    const CertificateValues values = LongValues(1100, 20, QStringLiteral("京012345"));
    // No answer is prepared, so the question is answered No and the preview must not open.
    printer.preview(CertificateCopy::Duplicate, values, nullptr);
    QCOMPARE(env.ui.dialogsShown(), 0); // went back
    QCOMPARE(env.ui.texts().size(), 1);
    QVERIFY(env.ui.texts().first().startsWith(QStringLiteral("以下内容超出打印区域：经营范围")));
    // The same values with Yes: the question comes a second time, as the earlier answer is not
    // remembered, and then the preview opens.
    env.ui.answer(mb::IdYes);
    printer.preview(CertificateCopy::Duplicate, values, nullptr);
    QCOMPARE(env.ui.dialogsShown(), 1);
    // What fits asks nothing.
    printer.preview(CertificateCopy::Main, values, nullptr);
    // The record has not been cleared since the start, so three previews have asked two questions
    // and opened two dialogs.
    QCOMPARE(env.ui.texts().size(), 2);
    QCOMPARE(env.ui.dialogsShown(), 2);
}

void TestCertificatePrint::fillOfTheScopeBox()
{
    const CertificateTemplate sheet = StoredCertificateTemplate(CertificateCopy::Duplicate);
    // Points into sheet.boxes, so it is good as long as sheet lives and its list is unchanged;
    // both hold to the end of the test.
    const CertificateTemplate::Box *scope = nullptr;
    for (const CertificateTemplate::Box &box : sheet.boxes)
        if (box.value == QLatin1String("WORKING_SCOPE"))
            scope = &box;
    QVERIFY(scope);
    // Sets a scope of the given length, with its lead-in and closing ***, into the duplicate's box
    // without printing. The other fields play no part, so the licence number can be empty.
    auto setting = [&](int length) {
        return SetBox(sheet, *scope,
                      *CertificateValue(LongValues(length, 20, QString()), QStringLiteral("WORKING_SCOPE")));
    };
    // One length for each outcome: fits as it is, fits in a smaller face, does not fit at all.
    const BoxSetting small = setting(40), large = setting(350), huge = setting(1500);
    QVERIFY(small.fill > 0 && small.fill < 0.3);
    QCOMPARE(small.pointSize, sheet.pointSize);
    // The share is told in whole per cent: a fill of 0.25 would read 副本 25%. The point size is
    // left out while the template's own is used.
    QCOMPARE(FillText(sheet, small), QStringLiteral("副本 %1%").arg(qRound(small.fill * 100)));
    // A fill above 1 together with fits is no contradiction: fill measures the text against the
    // template's face, fits tells whether the reduced face got it in.
    QVERIFY(large.fill > 1 && large.fits && large.pointSize < sheet.pointSize);
    QVERIFY(large.pointSize >= kCertificateFloorPointSize);
    // The spacing shrinks as well as the face, so more lines find room in the same height.
    QVERIFY(large.lineSpacing < sheet.lineSpacing);
    QCOMPARE(FillText(sheet, large),
             QStringLiteral("副本 %1%（以 %2 磅打印）").arg(qRound(large.fill * 100)).arg(large.pointSize));
    // The face stops at the floor size even though the text is still too long. The operator is
    // then told of the overflow instead of a percentage.
    QVERIFY(!huge.fits);
    QCOMPARE(huge.pointSize, kCertificateFloorPointSize);
    QCOMPARE(FillText(sheet, huge), QStringLiteral("副本 超出打印区域"));
}

void TestCertificatePrint::badDatePaintsNothing_data()
{
    // Borrows the two rows with main copy and duplicate, as this test needs the same single
    // column.
    printedTextLiesInItsBox_data();
}

void TestCertificatePrint::badDatePaintsNothing()
{
    QFETCH(CertificateCopy, copy);
    CertificateValues values = SampleValues();
    // The other dates stay valid, so the message can only be about the end date.
    values[LicenseColumn::LICENSE_END_DATE].clear();
    env.ui.clear();
    const QString fileName = env.path(QStringLiteral("refused.pdf"));
    QVERIFY(PrintToPdf(StoredCertificateTemplate(copy), values, fileName).isEmpty());
    // One message for the whole sheet, although its other boxes could have been filled.
    QCOMPARE(env.ui.boxes().size(), 1);
    QCOMPARE(env.ui.boxes().first().text,
             QStringLiteral("日期格式不正确，请重新选择日期\r\n许可期限至未填写，应为 yyyy-mm-dd 形式的日期"));
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    // Refused before anything was painted: there is no file, or one of zero bytes.
    QVERIFY(!QFile::exists(fileName) || QFile(fileName).size() == 0);
}

void TestCertificatePrint::previewShowsOnePageOrTheDateMessage()
{
    CertificatePrinter printer;
    env.ui.clear();
    // -1 stays if the dialog never opens or holds no preview widget, so neither case can pass for
    // a page count.
    int pages = -1;
    QString title;
    // Page count and title are read while the dialog is up; the handler's return value then ends
    // it.
    env.ui.onDialog([&](QObject *dialog) {
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        pages = preview ? preview->pageCount() : -1;
        title = qobject_cast<QWidget *>(dialog)->windowTitle();
        return 0;
    });
    printer.preview(CertificateCopy::Duplicate, SampleValues(), nullptr);
    QCOMPARE(env.ui.dialogsShown(), 1);
    QCOMPARE(pages, 1);
    QVERIFY(title.contains(QStringLiteral("副本")));
    QVERIFY(env.ui.boxes().isEmpty());

    CertificateValues values = SampleValues();
    values[LicenseColumn::LICENSE_START_DATE] = QStringLiteral("2010-13-01");
    // A refused preview gives back the input at fault, so the caller can tell which of the dates
    // to correct.
    QCOMPARE(printer.preview(CertificateCopy::Main, values, nullptr),
             std::optional<LicenseColumn>(LicenseColumn::LICENSE_START_DATE));
    // Still the one dialog from the first preview: the date is checked before a window opens.
    QCOMPARE(env.ui.dialogsShown(), 1); // no preview opened
    QCOMPARE(env.ui.texts(), QStringList{QStringLiteral("日期格式不正确，请重新选择日期\r\n许可期限起“2010-13-01”不是 "
                                                        "yyyy-mm-dd 形式的日期")});
}

void TestCertificatePrint::previewSavesPdf()
{
    CertificatePrinter printer;
    env.ui.clear();
    // Installs a handler that opens no save path of its own but triggers the preview's save
    // action, as a click would. Inside it qFatal is used because QVERIFY returns without a value,
    // which a handler returning int does not allow.
    auto saveFromPreview = [this] {
        env.ui.onDialog([](QObject *dialog) {
            auto *save = dialog->findChild<QAction *>(QStringLiteral("actSavePdf"));
            if (!save)
                qFatal("the preview has no PDF save");
            save->trigger();
            return 0;
        });
    };

    // The extension is added; the file holds the certificate. The dialog offers a name
    // after the licence and the copy; the file saved is told.
    QString told;
    // The teller refers to a local variable, so it is taken out again right after the preview;
    // left in place, it would write into a variable that is gone.
    Share().setStatusTeller([&told](const QString &text) { told = text; });
    QString previewTells;
    env.ui.onDialog([&previewTells](QObject *dialog) {
        dialog->findChild<QAction *>(QStringLiteral("actSavePdf"))->trigger();
        // Read straight after the save, while the dialog and its label still exist.
        previewTells = dialog->findChild<QLabel *>(QStringLiteral("lblPreviewStatus"))->text();
        return 0;
    });
    // The name is given without an extension, and the file is expected as 正本.pdf.
    env.ui.answerFile(env.path(QStringLiteral("正本")));
    printer.preview(CertificateCopy::Main, SampleValues(), nullptr);
    Share().setStatusTeller({});
    // The name offered is independent of the one chosen: licence number, underscore, copy.
    QCOMPARE(QFileInfo(env.ui.fileDialogStarts.last()).fileName(), QStringLiteral("京012345_正本.pdf"));
    const QString saved = env.path(QStringLiteral("正本.pdf"));
    QCOMPARE(told, QStringLiteral("已保存为 ") + QDir::toNativeSeparators(saved));
    QCOMPARE(previewTells, told);
    QVERIFY(env.ui.boxes().isEmpty());
    const QList<PdfPage> pages = ReadPdfWords(saved);
    QCOMPARE(pages.size(), 1);
    // 420 mm is the width of landscape A3, so the saved sheet is the main copy.
    QVERIFY(qAbs(pages.first().size.width() - 420) < 1);
    bool found = false;
    // The licence number comes back as one word, so finding it shows that the file holds this
    // certificate and not a blank sheet.
    for (const PdfWord &word : pages.first().words)
        found = found || word.text == SampleValues()[LicenseColumn::LICENSE_NUM];
    QVERIFY(found);

    // An existing file is replaced only when the operator agrees.
    const QByteArray before = [&] {
        // Keeps the bytes of the first save, for comparison after the refused replacement.
        QFile f(saved);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    saveFromPreview();
    env.ui.answerFile(saved);
    env.ui.answer(mb::IdNo);
    // The duplicate is offered for the main copy's file, so a replacement despite the No would
    // surely change its content.
    printer.preview(CertificateCopy::Duplicate, SampleValues(), nullptr);
    QCOMPARE(QFileInfo(env.ui.fileDialogStarts.last()).fileName(), QStringLiteral("京012345_副本.pdf"));
    QCOMPARE(env.ui.boxes().size(), 1);
    QVERIFY(env.ui.boxes().first().text.contains(QStringLiteral("已存在，是否替换？")));
    QFile unchanged(saved);
    QVERIFY(unchanged.open(QIODevice::ReadOnly));
    // Compared byte by byte: the file was not even opened for writing and left empty.
    QCOMPARE(unchanged.readAll(), before);

    // A folder that does not exist is an error, and nothing is written.
    env.ui.clear();
    saveFromPreview();
    // The folder "missing" does not exist, and saving must not create it.
    env.ui.answerFile(env.path(QStringLiteral("missing/x.pdf")));
    printer.preview(CertificateCopy::Main, SampleValues(), nullptr);
    QCOMPARE(env.ui.boxes().size(), 1);
    QCOMPARE(env.ui.boxes().first().caption, QStringLiteral("错误"));
    QVERIFY(env.ui.boxes().first().text.startsWith(QStringLiteral("无法写入文件")));
    // Neither the file nor, therefore, a partial result is left behind after the error.
    QVERIFY(!QFile::exists(env.path(QStringLiteral("missing/x.pdf"))));
}

void TestCertificatePrint::pdfNameIsOneFileNamedAfterTheLicence_data()
{
    QTest::addColumn<QString>("licenseNum");
    QTest::addColumn<QString>("name");
    QTest::newRow("as typed") << QStringLiteral("琼食药监械经营许20160001号")
                              << QStringLiteral("琼食药监械经营许20160001号_正本.pdf");
    // Both kinds of slash become an underscore, so the number can no longer lead into another
    // folder. The two dots at the front may stay, as they are harmless within a longer name.
    QTest::newRow("folder separators") << QStringLiteral("../京/2016\\01") << QStringLiteral(".._京_2016_01_正本.pdf");
    // Each sign is replaced by one underscore: the ? and the quotation mark stand side by side and
    // give two, so the name keeps its length.
    QTest::newRow("signs Windows refuses")
        << QStringLiteral("A:B*C?\"D<E>F|G") << QStringLiteral("A_B_C__D_E_F_G_正本.pdf");
    QTest::newRow("control character") << QStringLiteral("A\tB") << QStringLiteral("A_B_正本.pdf");
    // Without a number the general word 许可证 takes its place, so the name does not start with an
    // underscore.
    QTest::newRow("none") << QString() << QStringLiteral("许可证_正本.pdf");
    // Dots alone would carry no usable name and are treated like an empty number.
    QTest::newRow("dots alone") << QStringLiteral("..") << QStringLiteral("许可证_正本.pdf");
}

// Compares the suggestion with the expected name and then puts it into a folder path. The folder
// "out" need not exist for that, as only the path text is worked on: if a separator had survived,
// the file's folder would no longer be "out".
void TestCertificatePrint::pdfNameIsOneFileNamedAfterTheLicence()
{
    QFETCH(QString, licenseNum);
    QFETCH(QString, name);
    const QString suggested = CertificatePdfName(licenseNum, StoredCertificateTemplate(CertificateCopy::Main));
    QCOMPARE(suggested, name);
    // In whatever folder the dialog opens, the name stays a file of that folder.
    QCOMPARE(QFileInfo(QDir(env.path(QStringLiteral("out"))).filePath(suggested)).absolutePath(),
             QDir::cleanPath(env.path(QStringLiteral("out"))));
}

// Creates a QApplication, which the preview dialog and the fonts used for printing require.
QTEST_MAIN(TestCertificatePrint)
#include "tst_certificateprint.moc"
