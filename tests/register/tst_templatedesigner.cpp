#include "PdfWords.h"
#include "TestEnv.h"
#include "register/CertificatePreview.h"
#include "register/TemplateDesigner.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTableWidget>
#include <QtTest>

namespace {
int BoxRow(const CertificateTemplate &sheet, const QString &value)
{
    for (int row = 0; row < sheet.boxes.size(); ++row)
        if (sheet.boxes.at(row).value == value)
            return row;
    return -1;
}

// Moves one box in the designer dialog, then presses the named button.
ScriptedUi::DialogAction MoveBox(const QString &value, QRectF rect, int alignment, const QString &button)
{
    return [=](QObject *dialog) {
        auto *designer = qobject_cast<TfrmTemplateDesigner *>(dialog);
        if (!designer)
            qFatal("not the template designer");
        auto *grid = designer->findChild<QTableWidget *>(QStringLiteral("grdBoxes"));
        grid->selectRow(BoxRow(designer->edited(), value));
        designer->findChild<QDoubleSpinBox *>(QStringLiteral("edtLeft"))->setValue(rect.left());
        designer->findChild<QDoubleSpinBox *>(QStringLiteral("edtTop"))->setValue(rect.top());
        designer->findChild<QDoubleSpinBox *>(QStringLiteral("edtWidth"))->setValue(rect.width());
        designer->findChild<QDoubleSpinBox *>(QStringLiteral("edtHeight"))->setValue(rect.height());
        designer->findChild<QComboBox *>(QStringLiteral("cbxAlignment"))->setCurrentIndex(alignment);
        return ScriptedUi::pressButton(button)(dialog);
    };
}

CertificateValues Values()
{
    CertificateValues values;
    values[LicenseColumn::CORP_NAME] = QStringLiteral("某某医疗器械有限公司");
    values[LicenseColumn::LICENSE_DATE] = values[LicenseColumn::LICENSE_START_DATE] = QStringLiteral("2010-03-01");
    values[LicenseColumn::LICENSE_END_DATE] = QStringLiteral("2015-02-28");
    return values;
}

// Prints the copy through the printer's preview into a PDF file, as the operator would from
// the preview's print button with a PDF printer; returns the words of its one page.
QList<PdfWord> PrintThroughPreview(TestEnv &env, CertificatePrinter &printer, CertificateCopy copy)
{
    const QString fileName = env.path(QStringLiteral("preview.pdf"));
    QFile::remove(fileName);
    env.ui.onDialog([fileName](QObject *dialog) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(dialog);
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(fileName);
        preview->findChild<QPrintPreviewWidget *>()->print();
        return 0;
    });
    printer.preview(copy, Values(), nullptr);
    const QList<PdfPage> pages = ReadPdfWords(fileName);
    return pages.size() == 1 ? pages.first().words : QList<PdfWord>();
}

QRectF WordAt(const QList<PdfWord> &words, const QString &text)
{
    for (const PdfWord &word : words)
        if (word.text == text)
            return word.rect;
    return QRectF();
}
} // namespace

// The template designer: its changes last for later printing from the same editor window.
class TestTemplateDesigner : public QObject {
    Q_OBJECT
private slots:
    void changeAppliesToLaterPrintsOfThatPrinterOnly();
    void cancelKeepsTheTemplate();

private:
    TestEnv env;
};

void TestTemplateDesigner::changeAppliesToLaterPrintsOfThatPrinterOnly()
{
    CertificatePrinter edited;
    CertificatePrinter other;
    const CertificateTemplate stored = StoredCertificateTemplate(CertificateCopy::Main);
    const QString name = QStringLiteral("某某医疗器械有限公司");

    const QRectF before = WordAt(PrintThroughPreview(env, edited, CertificateCopy::Main), name);
    const QRectF storedRect = stored.boxes.at(BoxRow(stored, QStringLiteral("CORP_NAME"))).rect;
    QVERIFY2(qAbs(before.left() - storedRect.left() - stored.insetLeft) < 1,
             qPrintable(QString::number(before.left())));
    QVERIFY(qAbs(before.center().y() - storedRect.center().y()) < 1); // middle of its box

    env.ui.onDialog(MoveBox(QStringLiteral("CORP_NAME"), QRectF(50, 60, 120, 8), 0, QStringLiteral("btnOk")));
    edited.design(CertificateCopy::Main, nullptr);

    const CertificateTemplate::Box &box =
        edited.sheet(CertificateCopy::Main).boxes.at(BoxRow(stored, QStringLiteral("CORP_NAME")));
    QCOMPARE(box.rect, QRectF(50, 60, 120, 8));
    QCOMPARE(box.alignment, CertificateTemplate::Alignment::Top);

    // Later prints of this printer use the change; the other copy, another editor window's
    // printer and a new window's printer keep the stored templates.
    // Now at the top of the moved box: the line's em box starts at the inset, 60.3 mm.
    const QRectF after = WordAt(PrintThroughPreview(env, edited, CertificateCopy::Main), name);
    const qreal em = stored.pointSize * 25.4 / 72;
    QVERIFY2(qAbs(after.left() - 50.6) < 1 && qAbs(after.center().y() - (60.3 + em / 2)) < 1,
             qPrintable(QStringLiteral("%1, %2").arg(after.left()).arg(after.center().y())));
    QCOMPARE(edited.sheet(CertificateCopy::Duplicate), StoredCertificateTemplate(CertificateCopy::Duplicate));
    QCOMPARE(other.sheet(CertificateCopy::Main), stored);
    QCOMPARE(CertificatePrinter().sheet(CertificateCopy::Main), stored);
    QCOMPARE(WordAt(PrintThroughPreview(env, other, CertificateCopy::Main), name), before);
}

void TestTemplateDesigner::cancelKeepsTheTemplate()
{
    CertificatePrinter printer;
    env.ui.clear();
    env.ui.onDialog(
        MoveBox(QStringLiteral("LICENSE_START_DATE"), QRectF(10, 10, 30, 6), 1, QStringLiteral("btnCancel")));
    printer.design(CertificateCopy::Duplicate, nullptr);
    QCOMPARE(env.ui.dialogsShown(), 1);
    QCOMPARE(printer.sheet(CertificateCopy::Duplicate), StoredCertificateTemplate(CertificateCopy::Duplicate));
}

QTEST_MAIN(TestTemplateDesigner)
#include "tst_templatedesigner.moc"
