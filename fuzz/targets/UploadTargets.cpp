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
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <functional>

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

struct Answer {
    QList<QPair<int, QByteArray>> statusLines; // every piece that reads as one: code, text
    QByteArray headers;                        // the header lines under the final status line
};

// The answer as the bytes spell it. The network library may take a status line from a
// piece the simple reading does not (after stray control characters, with a mangled
// version), so every three-digit word of every piece that starts like a status line
// counts as a candidate code.
Answer parse(const QByteArray &bytes)
{
    Answer answer;
    QByteArray pieces = bytes;
    pieces.replace('\r', '\n').replace('\0', '\n');
    for (const QByteArray &piece : pieces.split('\n')) {
        if (!piece.trimmed().startsWith("HTTP/"))
            continue;
        // The library reads the code by position, not by word: any three-digit word counts.
        for (const QByteArray &word : piece.split(' ')) {
            bool ok = false;
            const int code = word.size() == 3 ? word.toInt(&ok) : -1;
            if (ok)
                answer.statusLines.append({code, piece});
        }
    }
    // The headers of the final answer: interim "100 Continue" answers skipped.
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            return answer;
        const bool interim = bytes.mid(at, lineEnd - at).contains(" 100");
        qsizetype end = bytes.size();
        for (const char *blank : {"\n\n", "\n\r\n"}) {
            const qsizetype found = bytes.indexOf(blank, lineEnd);
            if (found >= 0)
                end = std::min(end, found);
        }
        answer.headers = bytes.mid(lineEnd, end - lineEnd);
        if (!interim || end >= bytes.size())
            return answer;
        at = bytes.indexOf('\n', end + 1) + 1;
    }
}

bool anyStatus(const Answer &answer, const std::function<bool(int code, const QByteArray &line)> &test)
{
    return std::any_of(answer.statusLines.begin(), answer.statusLines.end(),
                       [&](const QPair<int, QByteArray> &line) { return test(line.first, line.second); });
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
    static const QString package =
        program.writeScratch(QStringLiteral("11010100_20150301100000.dat"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    FuzzInput input(data, size);
    const bool check = input.flag();
    server->answer = withoutRedirects(input.rest());
    const Answer answer = parse(server->answer);

    QuietProgress progress;
    UploadProtocol protocol(progress, NetworkTimeouts{3000, 3000, 3000});
    if (check) {
        const bool passed = protocol.CheckNetwork();
        // The check passes on a status line holding "200 OK"; its code is not looked at
        // apart (a 2xx answer whose reason phrase holds "200 OK" passes too).
        FUZZ_CHECK(!passed || (server->answer.contains("200") && server->answer.contains("OK")),
                   shown(server->answer));
    } else {
        const bool accepted = protocol.UploadPackage(package);
        FUZZ_CHECK(!accepted || anyStatus(answer, [](int code, const QByteArray &) { return code >= 200 && code <= 299; }),
                   shown(server->answer));
        FUZZ_CHECK(!accepted || (answer.headers.contains("UploadStatus:") && answer.headers.contains("OK")),
                   shown(answer.headers));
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
    };
}

} // namespace

const FuzzTarget kUploadResponseTarget{"upload_response", runUploadResponse, uploadResponseSeeds};
