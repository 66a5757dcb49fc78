/*
 * Listens on a local port and gathers each connection's bytes until a whole HTTP request has
 * arrived. A HEAD then gets a plain 200, and any other request is counted and handed to the fault
 * chosen at construction. What is known about a connection lives in the socket's dynamic
 * properties "request" and "answered", so no table of connections is kept. Everything runs from
 * socket and timer signals, so the test's event loop must keep turning.
 */
#include "HostileServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

namespace {
constexpr qint64 kHugeHeaderBytes = 30 * 1024 * 1024;
constexpr int kTrickleGapMs = 1000;

QByteArray requestOf(QTcpSocket *socket)
{
    return socket->property("request").toByteArray();
}
} // namespace

HostileServer::HostileServer(Fault fault, QObject *parent) : QObject(parent), m_fault(fault)
{
    // Port 0 lets the system pick a free port, which url() reads back, so tests running side by
    // side do not collide.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString HostileServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/data/uploadServlet?action=upload").arg(m_server.serverPort());
}

void HostileServer::onReadyRead(QTcpSocket *socket)
{
    // A request may come in several pieces, so the bytes so far are kept on the socket. With the
    // blank line at 120 and a Content-Length of 500, nothing is answered before 120 + 4 + 500 =
    // 624 bytes are in.
    QByteArray request = requestOf(socket) + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool())
        return;
    qsizetype length = 0;
    for (const QByteArray &line : request.left(end).split('\n'))
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    if (request.size() < end + 4 + length)
        return;
    socket->setProperty("answered", true);
    if (request.startsWith("HEAD ")) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    ++m_posts;
    misbehave(socket);
}

void HostileServer::misbehave(QTcpSocket *socket)
{
    const QByteArray accepted = "HTTP/1.1 200 OK\r\nUploadStatus: OK\r\nConnection: close\r\n";
    switch (m_fault) {
    case Fault::Stall: return;
    case Fault::TrickleHeaders:
        socket->write("HTTP/1.1 200 OK\r\n");
        trickle(socket, "X-Slow: " + QByteArray(100000, 'x'));
        return;
    case Fault::TrickleBody:
        socket->write(accepted + "Content-Length: 100000\r\n\r\n");
        trickle(socket, QByteArray(100000, '.'));
        return;
    case Fault::CutAfterHeaders:
        // Only 6 of the 1000 promised bytes are sent. The flush comes before the abort because
        // abort() discards whatever is still in the write buffer.
        socket->write(accepted + "Content-Length: 1000\r\n\r\n<html>");
        socket->flush();
        QTimer::singleShot(100, socket, [socket] { socket->abort(); });
        return;
    case Fault::HugeHeaders: {
        socket->write("HTTP/1.1 200 OK\r\n");
        const QByteArray line = "X-Filler: " + QByteArray(1000, 'x') + "\r\n";
        // Each line is 1012 bytes, so the loop queues 31085 of them, just past the limit.
        for (qint64 written = 0; written < kHugeHeaderBytes; written += line.size())
            socket->write(line);
        socket->write("Content-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    case Fault::RedirectLoop:
        socket->write("HTTP/1.1 302 Found\r\nLocation: /data/uploadServlet?action=upload\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
}

void HostileServer::trickle(QTcpSocket *socket, const QByteArray &bytes)
{
    auto *timer = new QTimer(socket);
    QPointer<QTcpSocket> guarded(socket);
    auto position = std::make_shared<qsizetype>(0);
    // Sends one byte a tick, the first after a second; 100000 bytes last nearly 28 hours, longer
    // than a client would wait. The timer is the socket's child and ends with it.
    connect(timer, &QTimer::timeout, socket, [guarded, bytes, position] {
        if (guarded && *position < bytes.size())
            guarded->write(bytes.mid((*position)++, 1));
    });
    timer->start(kTrickleGapMs);
}
