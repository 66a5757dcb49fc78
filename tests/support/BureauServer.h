#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <optional>

class QSslConfiguration;
class QTcpSocket;

// The bureau's server, played on 127.0.0.1 for tests and demonstrations. It checks every
// upload it receives (method, the four form parts in order, the verification code against
// the package received, the package holding data.xml alone, the document being GBK XML)
// and answers each request as the test told it. Over plain HTTP, or over TLS with the
// certificate it is given.
class BureauServer : public QObject {
    Q_OBJECT
public:
    enum class Answer {
        Accept,          // 200 OK; a POST also gets "UploadStatus: OK"
        AcceptRepeated,  // POST: "UploadStatus: FAILED" and "UploadStatus: OK" as two lines
        Refuse,          // 200 OK without the UploadStatus header
        Failed,          // 200 OK with "UploadStatus: FAILED"
        ServerError,     // 500 (a POST still carries "UploadStatus: OK")
        NotAllowed,      // 405
        NoContent,       // 204 No Content
        Redirect,        // the redirect status (307 unless set) to another path, which then accepts
        RedirectLoop,    // 302 to the same path, for ever
        Silence,         // reads the request and never answers
        Cut,             // closes the connection while the request arrives
        Trickle,         // accepts, sending the answer's body a byte at a time
        TrickleLong,     // accepts, its body trickling far beyond any transfer time-out
        HugeHeaders,     // accepts after a block of many long header lines
        Lines,           // 200 OK with the header lines set by setAnswerLines
        CutBeforeAnswer, // reads the whole request, then closes the connection
        EndlessBody,     // "UploadStatus: OK", then a body that never ends
        EndlessHeaders,  // a status line, then header lines that never end
        Raw,             // the bytes set by setRawAnswer, as they are, then the connection closed
    };

    struct Part {
        QByteArray name;
        QByteArray filename;
        bool hasFilename = false;
        QByteArray contentType;
        QByteArray body;
    };
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QList<Part> parts;
        QByteArray package;   // the file part's bytes
        QString document;     // data.xml, decoded from GBK
        QStringList problems; // what did not meet the bureau's expectations (POST)

        QByteArray header(const QByteArray &name) const;
    };

    // Listens on 127.0.0.1, on the given port or a free one.
    explicit BureauServer(quint16 port = 0, QObject *parent = nullptr);
    // Listens on 127.0.0.1 for TLS connections with the configuration's certificate and key.
    explicit BureauServer(const QSslConfiguration &tls, QObject *parent = nullptr);
    ~BureauServer() override;

    quint16 port() const { return m_server->serverPort(); }
    // The upload address on this server, as the setting "Ip" holds it.
    QString url() const;
    static QString uploadPath() { return QStringLiteral("/data/uploadServlet?action=upload"); }

    void setHeadAnswer(Answer answer) { m_headAnswer = answer; }
    void setPostAnswer(Answer answer) { m_postAnswer = answer; }
    // The raw header lines of the answer Lines, each ending in CR LF.
    void setAnswerLines(const QByteArray &lines) { m_answerLines = lines; }
    // The redirect's status; after a 303 the moved address answers the GET with "UploadStatus: OK".
    void setRedirectStatus(int status) { m_redirectStatus = status; }
    // The answer Raw: the first piece at once, each next one gapMs after the one before.
    void setRawAnswer(const QList<QByteArray> &pieces, int gapMs = 0)
    {
        m_rawPieces = pieces;
        m_rawGapMs = gapMs;
    }
    // The cookie this server sets on the check's answer ("BUREAUSESSION=..."), its value
    // this server's own.
    QByteArray sessionCookie() const { return "BUREAUSESSION=" + m_session; }
    // Connections stay open after an answer (no "Connection: close"), as many servers do.
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    // The addend the server expects; by default the program's own (setting or built-in).
    void setVerifyAddend(qint32 addend) { m_addend = addend; }

    const QList<Request> &requests() const { return m_requests; }
    // Called after each request has been checked and answered.
    void onRequest(std::function<void(const Request &)> hook) { m_onRequest = std::move(hook); }
    int count(const QByteArray &method) const;
    // The last POST received (an empty request when none came).
    Request lastPost() const;
    // Bytes written of endless answers so far.
    qint64 endlessBytes() const { return m_endlessBytes; }

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, Request &request);
    void check(Request &request) const;
    // Keeps writing chunks of the endless answer while the client reads them.
    void feedEndlessly(QTcpSocket *socket, bool headers);

    void listen(quint16 port);

    std::unique_ptr<QTcpServer> m_server;
    QByteArray m_session;
    QList<QByteArray> m_rawPieces;
    int m_rawGapMs = 0;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers; // what arrived and is not yet a whole request
    Answer m_headAnswer = Answer::Accept;
    Answer m_postAnswer = Answer::Accept;
    std::optional<qint32> m_addend;
    QByteArray m_answerLines;
    int m_redirectStatus = 307;
    bool m_keepAlive = false;
    qint64 m_endlessBytes = 0;
    std::function<void(const Request &)> m_onRequest;
};

// Sets the send's three waiting limits (connect, idle, answer) to the given seconds, so
// that a silent or endless server ends a test quickly.
void SetUploadTimeouts(int seconds);
