#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "core/UploadHistory.h"

class Progress;
class QLabel;
class QPushButton;
class QTableWidget;

// The window "上报记录": the send runs, newest first; the records of the selected run;
// "重新发送" sends the selected run's package again while it is still on disk.
class TfrmUploadHistory : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUploadHistory(QWidget *parent = nullptr);
    ~TfrmUploadHistory() override;

    // Makes the resend's progress window; by default a new, shown TfrmImportProgress.
    std::function<std::unique_ptr<Progress>()> newProgress;

    // Reads the history again; the run with that id is selected (else the newest).
    void reload(qint64 selectRunId = 0);
    // The selected run's place in the list, -1 for none.
    void selectRun(int row);
    void btnResendClick();

private:
    void showRecords();

    QTableWidget *tblRuns = nullptr;
    QTableWidget *tblRecords = nullptr;
    QLabel *lblPackage = nullptr;
    QPushButton *btnResend = nullptr;
    QPushButton *btnClose = nullptr;
    std::vector<UploadHistory::Run> m_runs;
};

// The main window's handler of actUploadHistory.
void UploadHistoryCommand(QWidget *parent);
