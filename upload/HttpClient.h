#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// Waiting limits of the bureau's requests, in milliseconds.
struct NetworkTimeouts {
    int connectMs = 30000; // to set up a connection
    int idleMs = 30000;    // no byte either way on an established connection
    int answerMs = 300000; // from the request's last byte to the complete answer
};

// A request body read piece by piece from any offset (a redirected request sends it
// again from the start). Read on the transfer's own thread while a request runs.
class RequestBody {
public:
    virtual ~RequestBody() = default;
    virtual qint64 size() const = 0;
    // Copies up to max bytes from offset into buffer: the number copied, -1 on a read error.
    virtual qint64 read(qint64 offset, char *buffer, qint64 max) = 0;
};

struct HttpRequest {
    QByteArray url;
    QList<QByteArray> headers;   // raw "Name: value" lines
    RequestBody *body = nullptr; // POST when given, HEAD otherwise
    NetworkTimeouts timeouts;
    // The certificate authorities an https server's certificate must come from, in a PEM
    // file; empty: the system's. Certificates and host names are always verified.
    QByteArray caFile;
};

struct HttpAnswer {
    // Malformed: a status line that is not "HTTP/1.x", three digits and a reason phrase,
    // each after a space, or an answer that ended inside its header block.
    enum class End { Completed, Aborted, TimedOut, Failed, HeadersTooLarge, Malformed };
    End end = End::Failed;
    long status = 0;        // of the final answer
    QByteArray statusLine;  // the final answer's status line as sent, without its line break
    QByteArray headerLines; // the header lines after it, as sent, line breaks included
    QString error;          // why a request failed (not shown to the operator)
};

// Bytes of the current request so far: sent of the body and received of the answer's body.
struct TransferCounts {
    qint64 sent = 0;
    qint64 sendTotal = 0;
    qint64 received = 0;
    qint64 receiveTotal = 0; // the answer's announced length, 0 when unknown

    bool operator==(const TransferCounts &) const = default;
};

// HTTP through libcurl. A request runs on a thread of its own while the calling (user
// interface) thread waits in an event loop: windows keep painting, and the progress and
// abort callbacks run there, between event passes, never inside the transfer. No request
// is ever sent again on its own: every request takes a fresh connection, closed after
// it. Redirects 301, 302, 307 and 308 are followed with the same method and body (a POST
// stays a POST), a 303 with a GET without the body (a HEAD stays a HEAD); at most 10
// hops, never from https to plain http. Every status line is read by the program itself
// (HttpStatusCode): one the library would take but the program does not ends the request.
// The answer's body is counted and dropped as it arrives; a header block over
// kMaximumHeaderBlock ends the request. Any byte arriving on the connection, a piece of a
// header line too, counts against the idle limit. No proxy. The cookies the servers set
// are kept in memory for the program's run, shared by every instance.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Runs the request to its end. progressed is called on this thread with the counts
    // when they changed (and once at the end); aborted is asked at every pass.
    HttpAnswer perform(const HttpRequest &request, const std::function<void(const TransferCounts &)> &progressed,
                       const std::function<bool()> &aborted);
    // Ends the running request at once (callable from the progress callback).
    void stop();
    // Forgets the cookies of the run, for a caller whose every request stands on its own.
    static void ForgetCookies();

    static constexpr int kMaximumRedirects = 10;
    // Below the library's own limit (300 KB in the Debian 12 build), so that the request
    // ends here, with its reason known.
    static constexpr qsizetype kMaximumHeaderBlock = 256 * 1024;

private:
    struct Exchange;
    void *m_easy = nullptr;
    void *m_multi = nullptr;
    QByteArray m_defaultCaFile;     // the library's own certificate authorities
    std::vector<qintptr> m_sockets; // open on the client's connections
    Exchange *m_running = nullptr;
};
