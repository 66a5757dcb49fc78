#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>

class Progress;
class QTimer;

// Waiting limits of the bureau's requests. A request that has seen nothing of the server
// for connectMs (before any byte went or came) or transferMs (between two signs of
// progress) is given up; so is an answer not complete transferMs after its headers came,
// however slowly its body trickles in.
struct NetworkTimeouts {
    int connectMs = 30000;
    int transferMs = 30000;
};

// The talk with the bureau's server: the connectivity check (HEAD) and the upload of a
// package (multipart POST), both to the configured server address. Requests wait in a
// local event loop, so windows stay live; the progress window's abort button ends a
// waiting request at once. One instance per send run: its cookies last for the run.
class UploadProtocol : public QObject {
    Q_OBJECT
public:
    enum class Failure { None, Aborted, TimedOut, Network, HttpStatus, Refused };

    explicit UploadProtocol(Progress &progress, NetworkTimeouts timeouts = {});
    ~UploadProtocol() override;

    // True when the server answered the HEAD with "200 OK" in its status line.
    bool CheckNetwork();
    // True when the server accepted the package ("UploadStatus: OK" among the response
    // headers). A package that cannot be read throws MervantaError before anything is sent.
    bool UploadPackage(const QString &packagePath);
    // Why the last request failed.
    Failure lastFailure() const { return m_failure; }

    // The package's size in bytes as a 32-bit signed integer. Throws MervantaError when the
    // file cannot be opened.
    static qint32 GetPackageSize(const QString &path);
    // MD5 of the decimal text of size + the verification addend (32-bit signed arithmetic).
    static QString MakeVerifyCode(const QString &path);
    static QString VerifyCodeFor(qint32 size, qint32 addend);
    // The verification addend shared with the bureau: setting "VERIFY_ADDEND", the
    // built-in value when the setting is missing or not a 32-bit integer.
    static qint32 VerifyAddend();
    // The acceptance test on the response headers.
    static bool IsAccepted(const QList<QPair<QByteArray, QByteArray>> &headers);

    // The multipart boundary of a new upload: letters and digits only.
    static QByteArray NewBoundary();

private:
    enum class Mode { Receiving, Sending };

    // Runs the reply to its end; true when it finished with a 2xx status.
    bool waitFor(QNetworkReply *reply);
    QNetworkRequest newRequest() const;
    void workBegin(Mode mode, qint64 maximum);
    void work(Mode mode, qint64 count);
    void stop(Failure failure);

    Progress &m_progress;
    NetworkTimeouts m_timeouts;
    QNetworkAccessManager m_manager;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_abortPoll = nullptr;
    Failure m_failure = Failure::None;
    bool m_sendBegun = false;
    bool m_receiveBegun = false;
    bool m_sendingLineWritten = false;
};
