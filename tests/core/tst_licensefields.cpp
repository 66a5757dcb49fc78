#include "core/LicenseFields.h"
#include "exchange/ExcelExport.h"
#include "exchange/ExcelImport.h"
#include "exchange/XlsWriter.h"

#include <QTemporaryDir>
#include <QtTest>

// The field catalogue is the one description of a column for the record and the
// workbooks: each column with a field of the import record reaches that very field from a
// row, back again, and through an exported and re-imported workbook.
class TestLicenseFields : public QObject {
    Q_OBJECT
private slots:
    void recordField_data();
    void recordField();
    void throughWorkbook_data();
    void throughWorkbook();
};

namespace {
// The import record's field of a column, read by its name.
using RecordReader = QString (*)(const THickeyInfo &record);

// A value no other column holds.
QString valueOf(LicenseColumn column)
{
    if (Field(column).kind == FieldKind::Flag)
        return QStringLiteral("1");
    return QStringLiteral("值-") + LicenseColumnName(column);
}

// Every column of the record with the field it must land in.
void addRecordColumns()
{
    QTest::addColumn<LicenseColumn>("column");
    QTest::addColumn<RecordReader>("field");
    const auto row = [](LicenseColumn column, RecordReader field) {
        QTest::newRow(Field(column).name) << column << field;
    };
    using C = LicenseColumn;
    using R = const THickeyInfo &;
    row(C::ID, [](R r) { return r.ID; });
    row(C::CORP_NAME, [](R r) { return r.CORP_NAME; });
    row(C::REG_ADDRESS, [](R r) { return r.REG_ADDRESS; });
    row(C::CORPORATION, [](R r) { return r.CORPORATION; });
    row(C::PRINCIPAL, [](R r) { return r.PRINCIPAL; });
    row(C::QUALITY_PRINCIPAL, [](R r) { return r.QUALITY_PRINCIPAL; });
    row(C::WORKING_MODE, [](R r) { return r.WORKING_MODE; });
    row(C::LICENSE_NUM, [](R r) { return r.LICENSE_NUM; });
    row(C::MONITOR_ORG_NAME, [](R r) { return r.MONITOR_ORG_NAME; });
    row(C::LICENSE_DATE, [](R r) { return r.LICENSE_DATE; });
    row(C::STOREHOUSE_ADDRESS, [](R r) { return r.STOREHOUSE_ADDRESS; });
    row(C::LICENSE_START_DATE, [](R r) { return r.LICENSE_START_DATE; });
    row(C::LICENSE_END_DATE, [](R r) { return r.LICENSE_END_DATE; });
    row(C::WORKING_SCOPE, [](R r) { return r.WORKING_SCOPE; });
    row(C::GSP_NUM, [](R r) { return r.GSP_NUM; });
    row(C::GSP_DATE, [](R r) { return r.GSP_DATE; });
    row(C::GSP_END_DATE, [](R r) { return r.GSP_END_DATE; });
    row(C::IS_LOGOUT, [](R r) { return QString::number(r.IS_LOGOUT); });
    row(C::LOGOUT_DATE, [](R r) { return r.LOGOUT_DATE; });
}
} // namespace

Q_DECLARE_METATYPE(LicenseColumn)
Q_DECLARE_METATYPE(RecordReader)

void TestLicenseFields::recordField_data()
{
    addRecordColumns();
}

// A row with a value in the one column gives a record with it in the column's field and
// nowhere else, and the row again.
void TestLicenseFields::recordField()
{
    QFETCH(LicenseColumn, column);
    QFETCH(RecordReader, field);
    LicenseRow row;
    row.value(column) = valueOf(column);
    const THickeyInfo record = RecordOfRow(row);
    QCOMPARE(field(record), valueOf(column));
    THickeyInfo others = record;
    SetRecordText(others, column, QString());
    QCOMPARE(others, THickeyInfo());
    QCOMPARE(RowOfRecord(record).value(column), valueOf(column));
    QVERIFY(SameValues(RowOfRecord(record), row, {column}));
}

void TestLicenseFields::throughWorkbook_data()
{
    addRecordColumns();
}

// An exported row with a value in the one column, imported again: a column the workbook
// carries back lands in its field, the others (and the ID, which is new) do not.
void TestLicenseFields::throughWorkbook()
{
    QFETCH(LicenseColumn, column);
    QFETCH(RecordReader, field);
    LicenseRow row;
    row.value(column) = valueOf(column);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.xls"));
    XlsWriter writer;
    writer.appendRow(ExcelExportHeadings());
    writer.appendRow(ExcelExportValues(row));
    QString reason;
    QVERIFY2(writer.save(path, &reason), qPrintable(reason));

    const ExcelImportSheet sheet(path);
    QCOMPARE(sheet.recordCount(), 1);
    THickeyInfo record;
    sheet.fill(0, record);
    const bool carried = Field(column).excelImportPosition != kNotUsed;
    QCOMPARE(field(record) == valueOf(column), carried);
    THickeyInfo others = record;
    SetRecordText(others, column, QString());
    SetRecordText(others, LicenseColumn::ID, QString());
    QCOMPARE(others, THickeyInfo());
}

QTEST_GUILESS_MAIN(TestLicenseFields)
#include "tst_licensefields.moc"
