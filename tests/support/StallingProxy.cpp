/*
 * Relays TCP through pairs of sockets, one facing the client and one the target, and can be frozen
 * from outside. The public class owns a thread and hands its calls to the forwarder living there,
 * waiting for each to finish, so the sockets are used in one thread and need no locks. During a
 * stall, arriving bytes stay in the sockets until it ends.
 */
#include "StallingProxy.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Lives in the proxy's thread: the listening socket and each pair of forwarded sockets.
class ProxyForwarder : public QObject {
public:
    explicit ProxyForwarder(quint16 targetPort) : m_targetPort(targetPort) {}

    quint16 listen()
    {
        // Created here and not in the constructor, so that the server belongs to the thread that
        // runs listen().
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost);
        connect(m_server, &QTcpServer::newConnection, this, &ProxyForwarder::accept);
        return m_server->serverPort();
    }

    void setStalled(bool stalled)
    {
        m_stalled = stalled;
        if (stalled)
            return;
        // What waited goes on, the ends that came meanwhile included.
        const QList<QTcpSocket *> sockets = m_peers.keys();
        // The loop needs the copied keys because closePeer removes entries from m_peers. The
        // pointers stay valid, as deleteLater acts only once control is back in the event loop.
        for (QTcpSocket *socket : sockets) {
            forward(socket);
            if (socket->state() == QAbstractSocket::UnconnectedState)
                closePeer(socket);
        }
    }

private:
    void accept()
    {
        while (QTcpSocket *client = m_server->nextPendingConnection()) {
            client->setParent(this);
            auto *server = new QTcpSocket(this);
            m_peers.insert(client, server);
            m_peers.insert(server, client);
            for (QTcpSocket *socket : {client, server}) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { forward(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closePeer(socket); });
            }
            // A client may send before the target has answered; forward() leaves those bytes
            // unread, and this passes them on.
            connect(server, &QTcpSocket::connected, this, [this, client] { forward(client); });
            server->connectToHost(QHostAddress::LocalHost, m_targetPort);
        }
    }

    QTcpSocket *peerOf(QTcpSocket *socket) const { return m_peers.value(socket); }

    // What arrived on the socket goes to its peer, unless the proxy is stalled.
    void forward(QTcpSocket *socket)
    {
        QTcpSocket *peer = peerOf(socket);
        if (m_stalled || !peer || peer->state() != QAbstractSocket::ConnectedState)
            return;
        if (socket->bytesAvailable() > 0)
            peer->write(socket->readAll());
    }

    void closePeer(QTcpSocket *socket)
    {
        if (m_stalled)
            return; // a stalled network carries no end either
        if (QTcpSocket *peer = peerOf(socket)) {
            // The last bytes go first; disconnectFromHost closes only after pending writes are
            // sent.
            forward(socket);
            peer->disconnectFromHost();
        }
        m_peers.remove(socket);
        socket->deleteLater();
    }

    QHash<QTcpSocket *, QPointer<QTcpSocket>> m_peers;
    quint16 m_targetPort;
    QTcpServer *m_server = nullptr;
    bool m_stalled = false;
};

StallingProxy::StallingProxy(quint16 targetPort)
{
    m_forwarder = new ProxyForwarder(targetPort);
    m_forwarder->moveToThread(&m_thread);
    // The forwarder has no parent, so this connection is what deletes it, along with its child
    // sockets.
    QObject::connect(&m_thread, &QThread::finished, m_forwarder, &QObject::deleteLater);
    m_thread.start();
    // Blocks until listen() has run, so m_port is set when the constructor returns.
    QMetaObject::invokeMethod(
        m_forwarder, [this] { return m_forwarder->listen(); }, Qt::BlockingQueuedConnection, &m_port);
}

StallingProxy::~StallingProxy()
{
    m_thread.quit();
    m_thread.wait();
}

void StallingProxy::setStalled(bool stalled)
{
    // Blocks as well, so the new state holds on return; called from the forwarder's own thread it
    // would deadlock.
    QMetaObject::invokeMethod(
        m_forwarder, [this, stalled] { m_forwarder->setStalled(stalled); }, Qt::BlockingQueuedConnection);
}
