#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// A bureau server on 127.0.0.1 that misbehaves on the upload: it answers the HEAD check
// with "200 OK" and then treats the POST as its fault says.
class HostileServer : public QObject {
    Q_OBJECT
public:
    enum class Fault {
        Stall,           // reads the upload and never answers
        TrickleHeaders,  // the status line, then one byte of headers a second, for ever
        TrickleBody,     // "UploadStatus: OK" headers, then one byte of a long body a second
        CutAfterHeaders, // "UploadStatus: OK" headers and part of the body, then a reset
        HugeHeaders,     // 30 MB of header lines before the blank line
        RedirectLoop,    // 302 to the same address, for ever
    };

    explicit HostileServer(Fault fault, QObject *parent = nullptr);

    QString url() const;
    int posts() const { return m_posts; }

private:
    void onReadyRead(QTcpSocket *socket);
    void misbehave(QTcpSocket *socket);
    void trickle(QTcpSocket *socket, const QByteArray &bytes);

    Fault m_fault;
    QTcpServer m_server;
    int m_posts = 0;
};
