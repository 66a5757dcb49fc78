#pragma once

#include <QDialog>

class DatabaseChoiceGroup;
class QPushButton;

// The group "数据库" alone in a small dialog, for the start when no register can be
// reached and the options dialog therefore cannot open. Save keeps a changed choice and
// closes with Accepted; close keeps nothing.
class TfrmDatabaseChoice : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatabaseChoice(QWidget *parent = nullptr);

    DatabaseChoiceGroup *group() const { return m_group; }

private:
    void BitBtn1Click();

    DatabaseChoiceGroup *m_group = nullptr;
    QPushButton *BitBtn1 = nullptr; // saves the choice
    QPushButton *BitBtn2 = nullptr; // closes the dialog
};
