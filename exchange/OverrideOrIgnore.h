#pragma once

#include "core/HickeyInfo.h"

#include <QDialog>

struct DuplicateComparison;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The duplicate decision dialog: shows the incoming licence number and enterprise name,
// beneath them the fields in which the stored licence and the incoming one differ, and
// offers overwrite, ignore, overwrite all, ignore all and cancel. The "all" buttons set the
// run's remembered choice in SystemInfo().
class TfrmOverrideOrIgnore : public QDialog {
    Q_OBJECT
public:
    // Modal results, as the register has always used them.
    enum Result { ResultOk = 1, ResultCancel = 2, ResultNoToAll = 9, ResultYesToAll = 10 };

    explicit TfrmOverrideOrIgnore(QWidget *parent = nullptr);
    void setRecord(const THickeyInfo &record);
    // The differing fields, one row each: label, stored value, incoming value; a value too
    // long for its cell is shortened, the whole text in its tooltip.
    void setComparison(const DuplicateComparison &comparison);
    // The stored licence could not be read: the question is asked without the comparison.
    void setComparisonFailure(const QString &reason);

    // Escape answers "全部忽略 &I".
    void reject() override;

    QLineEdit *Edit1 = nullptr;             // the duplicate's licence number
    QLineEdit *Edit2 = nullptr;             // the duplicate's enterprise name
    QPushButton *BitBtn1 = nullptr;         // 全部覆盖 &O
    QPushButton *BitBtn2 = nullptr;         // 全部忽略 &I
    QPushButton *BitBtn3 = nullptr;         // 取消 &C
    QPushButton *BitBtn4 = nullptr;         // 覆盖
    QPushButton *BitBtn5 = nullptr;         // 忽略
    QLabel *lblDifferences = nullptr;       // what the table shows
    QTableWidget *tblDifferences = nullptr; // 项目 / 原有记录 / 导入记录

private:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
};

// Shows the decision dialog for the record through Share().ExecDialog and returns its
// result; the dialog is destroyed on every path. The stored licence is read for it just
// before it opens.
int AskOverrideOrIgnore(const THickeyInfo &record);
