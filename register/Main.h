#pragma once

#include <QMainWindow>

// The main window: the register's record list and the program's commands.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
};
