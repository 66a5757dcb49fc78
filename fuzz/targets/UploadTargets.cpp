// The upload's handling of the bureau's answer: a server on 127.0.0.1 answers the real
// HEAD check or multipart POST with the input's bytes (status line, headers, body), and
// the program must end the request and never take a refused or broken answer for an
// accepted upload.
#include "FuzzInput.h"
#include "FuzzProgram.h"
#include "FuzzTarget.h"
#include "Targets.h"
#include "core/Progress.h"
#include "core/SystemInfo.h"
#include "upload/UploadProtocol.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

class QuietProgress : public Progress {
public:
    void setTitle(const QString &) override {}
    void setCounterText(const QString &) override {}
    void setCounterVisible(bool) override {}
    void setGaugeVisible(bool) override {}
    void setMaximum(qint64) override {}
    void setPosition(qint64) override {}
    qint64 maximum() const override { return 0; }
    qint64 position() const override { return 0; }
    void appendLine(const QString &) override {}
    void processEvents() override {}
    bool aborted() const override { return false; }
};

// Reads each request whole (headers and Content-Length bytes of body), then writes the
// answer of the current input and closes the connection.
class AnsweringServer : public QObject {
public:
    AnsweringServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray answer;

private:
    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : request.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (request.size() < end + 4 + length)
            return;
        m_requests.remove(socket);
        socket->write(answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

// No answer may send the program anywhere else: every "location" (any letter case) is
// made unrecognisable, so no redirect can leave 127.0.0.1.
QByteArray withoutRedirects(QByteArray bytes)
{
    const QByteArray lower = bytes.toLower();
    for (qsizetype at = lower.indexOf("location"); at >= 0; at = lower.indexOf("location", at + 1))
        bytes[at + 7] = 'X';
    return bytes;
}

// The answer as the bytes spell it, read by the letter of HTTP/1.1: blocks of a status
// line ("HTTP/1." digit, a space, three digits, a space, a reason phrase of tabs, spaces
// and visible characters), header lines and a blank line, each line ending in LF with an
// optional CR before it; a block with a 1xx code is followed by the next answer.
struct Answer {
    bool complete = false; // a final answer's header block ended with its blank line
    QByteArray statusLine; // the final answer's, without its line break
    int code = 0;          // the final answer's
    QByteArray headers;    // the final answer's header lines, as sent
};

Answer read(const QByteArray &bytes)
{
    static const QRegularExpression statusLine(
        QStringLiteral("^HTTP/1\\.[0-9] ([0-9]{3}) [\\t\\x{20}-\\x{7e}\\x{80}-\\x{ff}]*$"));
    Answer answer;
    qsizetype at = 0;
    const auto nextLine = [&](QByteArray *line) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return false;
        *line = bytes.mid(at, end - at);
        at = end + 1;
        return true;
    };
    for (;;) {
        QByteArray line;
        if (!nextLine(&line))
            return answer;
        if (line.endsWith('\r'))
            line.chop(1);
        const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            return answer;
        const int code = match.captured(1).toInt();
        QByteArray headers;
        for (;;) {
            QByteArray header;
            if (!nextLine(&header))
                return answer;
            if (header.isEmpty() || header == "\r")
                break;
            headers += header + '\n';
        }
        if (code >= 100 && code <= 199)
            continue;
        answer.complete = true;
        answer.statusLine = line;
        answer.code = code;
        answer.headers = headers;
        return answer;
    }
}

QString shown(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.left(300).toPercentEncoding(" /:"));
}

void runUploadResponse(const uint8_t *data, size_t size)
{
    FuzzProgram &program = FuzzProgram::instance();
    static AnsweringServer *server = [] {
        auto *made = new AnsweringServer; // lives for the process: every input talks to it
        SystemInfo().SetIp(QStringLiteral("http://127.0.0.1:%1/data/uploadServlet?action=upload").arg(made->port()));
        return made;
    }();
    static const QString package = program.writeScratch(QStringLiteral("11010100_20150301100000.dat"),
                                                        QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    FuzzInput input(data, size);
    const bool check = input.flag();
    server->answer = withoutRedirects(input.rest());
    const Answer answer = read(server->answer);
    const bool wellFormed2xx = answer.complete && answer.code >= 200 && answer.code <= 299;

    // Each input on its own: no cookie an earlier answer set goes with its requests.
    HttpClient::ForgetCookies();
    QuietProgress progress;
    UploadProtocol protocol(progress, NetworkTimeouts{3000, 3000, 3000});
    if (check) {
        // Passed only on a well-formed 2xx answer whose status line holds "200 OK".
        const bool passed = protocol.CheckNetwork();
        FUZZ_CHECK(!passed || (wellFormed2xx && answer.statusLine.contains("200 OK")), shown(server->answer));
    } else {
        // Accepted only on a well-formed 2xx answer with "UploadStatus: OK" in its header lines.
        const bool accepted = protocol.UploadPackage(package);
        FUZZ_CHECK(!accepted || (wellFormed2xx && answer.headers.contains("UploadStatus: OK")), shown(server->answer));
    }
}

QList<QByteArray> uploadResponseSeeds()
{
    const QByteArray head(1, char(1)), post(1, char(0));
    return {
        head + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
        head + "HTTP/1.1 204 No Content\r\n\r\n",
        head + "HTTP/1.0 405 Method Not Allowed\r\nContent-Length: 3\r\n\r\nno!",
        post + "HTTP/1.1 200 OK\r\nUploadStatus: OK\r\nContent-Length: 2\r\n\r\nok",
        post + "HTTP/1.1 200 OK\r\nUploadStatus: FAILED\r\nUploadStatus: OK\r\n\r\n",
        post + "HTTP/1.1 200 OK\r\nUploadStatus: FAILED\r\nContent-Length: 16\r\n\r\nUploadStatus: OK",
        post + "HTTP/1.1 500 Internal Server Error\r\nUploadStatus: OK\r\n\r\n",
        post + "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nUploadStatus: OK\r\n\r\n",
        post + "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nUploadStatus: OK\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        post + "HTTP/1.1 200 OK\r\nX-Folded: a\r\n UploadStatus: OK\r\nContent-Length: 100\r\n\r\nshort",
        post + "HTTP/1.1 302 Found\r\nLocation: /data/uploadServlet?action=upload\r\n\r\n",
        post + "HTTP/1.1 200 OK\nUploadStatus: OK\n\n",
        post + "HTTP/1.1 200 \r\nUploadStatus: OK\r\nContent-Length: 0\r\n\r\n",
        post + "HTTP/1.1 303 See Other\r\nLocation: /data/done\r\nContent-Length: 0\r\n\r\n",
    };
}

} // namespace

const FuzzTarget kUploadResponseTarget{"upload_response", runUploadResponse, uploadResponseSeeds};
