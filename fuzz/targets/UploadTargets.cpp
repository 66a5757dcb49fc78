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

struct Answer {
    int status = -1;      // of the final status line; -1 when it has none
    QByteArray statusLine;
    QByteArray headers;   // the header lines under it
};

// The final answer as the bytes spell it: interim "100 Continue" answers skipped.
Answer parse(const QByteArray &bytes)
{
    Answer answer;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        answer.statusLine = bytes.mid(at, lineEnd < 0 ? -1 : lineEnd - at).trimmed();
        const QList<QByteArray> words = answer.statusLine.split(' ');
        bool ok = false;
        answer.status = words.size() >= 2 && words[0].startsWith("HTTP/") ? words[1].toInt(&ok) : -1;
        if (!ok)
            answer.status = -1;
        if (lineEnd < 0)
            return answer;
        qsizetype end = bytes.size();
        for (const char *blank : {"\n\n", "\n\r\n"}) {
            const qsizetype found = bytes.indexOf(blank, lineEnd);
            if (found >= 0)
                end = std::min(end, found);
        }
        answer.headers = bytes.mid(lineEnd, end - lineEnd);
        if (answer.status != 100 || end >= bytes.size())
            return answer;
        at = bytes.indexOf('\n', end + 1) + 1;
    }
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
    UploadProtocol protocol(progress, NetworkTimeouts{3000, 3000});
    if (check) {
        const bool passed = protocol.CheckNetwork();
        FUZZ_CHECK(!passed || (answer.status == 200 && answer.statusLine.contains("OK")),
                   QString::fromLatin1(answer.statusLine.toPercentEncoding(" /")));
    } else {
        const bool accepted = protocol.UploadPackage(package);
        FUZZ_CHECK(!accepted || (answer.status >= 200 && answer.status <= 299),
                   QString::fromLatin1(answer.statusLine.toPercentEncoding(" /")));
        FUZZ_CHECK(!accepted || (answer.headers.contains("UploadStatus:") && answer.headers.contains("OK")),
                   QString::fromLatin1(answer.headers.toPercentEncoding(" /:")));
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
