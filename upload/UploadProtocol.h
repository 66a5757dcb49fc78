#pragma once

#include "upload/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

class Progress;

// The waiting limits as the settings "UPLOAD_CONNECT_TIMEOUT", "UPLOAD_IDLE_TIMEOUT" and
// "UPLOAD_ANSWER_TIMEOUT" give them, in seconds; a missing or bad value takes the default
// (30, 30 and 300 s).
NetworkTimeouts UploadTimeouts();

// The file of the certificate authorities the bureau's https server is verified against,
// as the setting "UPLOAD_CA_FILE" names it (relative to the data directory); empty when
// the setting is empty: the system's authorities.
QString UploadCaFile();

// The talk with the bureau's server: the connectivity check (HEAD) and the upload of a
// package (multipart POST), both to the configured server address. While a request runs
// the windows stay live and the progress window's abort button ends it at once. One
// instance per send run; the cookies the server sets are kept for the program's run.
class UploadProtocol {
public:
    // Malformed: an answer the program cannot read as HTTP (a bad status line, an answer
    // ended inside its headers).
    enum class Failure { None, Aborted, TimedOut, Network, HttpStatus, Refused, HeadersTooLarge, Malformed };

    explicit UploadProtocol(Progress &progress, NetworkTimeouts timeouts = {});

    // True when the server answered the HEAD with "200 OK" in a well-formed 2xx status line.
    bool CheckNetwork();
    // True when the server accepted the package: a well-formed status line with a 2xx
    // code and "UploadStatus: OK" in the header lines of its answer. A package that cannot
    // be read, or whose path GBK cannot hold, throws MervantaError before anything is sent.
    // Both requests throw MervantaError when UPLOAD_CA_FILE names no readable file and
    // the server address is https.
    bool UploadPackage(const QString &packagePath);
    // Why the last request failed.
    Failure lastFailure() const { return m_failure; }
    // The status line of the server's last answer, with its "UploadStatus:" line when it
    // sent one; empty when no answer came.
    const QString &lastAnswerStatus() const { return m_answerStatus; }
    // The network library's reason when the last request failed on the network.
    const QString &lastNetworkError() const { return m_networkError; }

    // The package's size in bytes as a 32-bit signed integer. Throws MervantaError when the
    // file cannot be opened.
    static qint32 GetPackageSize(const QString &path);
    // MD5 of the decimal text of size + the verification addend (32-bit signed arithmetic).
    static QString MakeVerifyCode(const QString &path);
    static QString VerifyCodeFor(qint32 size, qint32 addend);
    // The verification addend shared with the bureau: setting "VERIFY_ADDEND", the
    // built-in value when the setting is missing or not a 32-bit integer.
    static qint32 VerifyAddend();
    // The acceptance test: the exact text "UploadStatus: OK" in the answer's raw header lines.
    static bool IsAccepted(const QByteArray &headerLines);

    // The multipart boundary of a new upload: letters and digits only.
    static QByteArray NewBoundary();
    // The text in GBK, the code page the bureau reads "DataFile" and the filename in;
    // nothing when GBK cannot hold it.
    static std::optional<QByteArray> ToGbk(const QString &text);
    // The refusal of a package path that GBK cannot hold.
    static QString UnsendablePathText(const QString &path);

private:
    enum class Mode { Receiving, Sending };

    // Runs the request; true when it completed with a 2xx status.
    bool run(HttpRequest request, HttpAnswer *answer);
    void progressed(const TransferCounts &counts);
    void workBegin(Mode mode, qint64 maximum);
    void work(Mode mode, qint64 count);

    Progress &m_progress;
    NetworkTimeouts m_timeouts;
    QString m_caFile;
    HttpClient m_client;
    Failure m_failure = Failure::None;
    QString m_answerStatus;
    QString m_networkError;
    TransferCounts m_shown; // what the progress window was last told
    bool m_sendBegun = false;
    bool m_receiveBegun = false;
    bool m_sendingLineWritten = false;
};
