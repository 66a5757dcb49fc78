#pragma once

#include <QThread>
#include <QtGlobal>
#include <atomic>

class ProxyForwarder;

// A TCP forwarder on 127.0.0.1 for tests: every connection made to port() is carried to the
// target port on 127.0.0.1, both ways, until the test stalls the forwarder. Stalled, it
// forwards nothing in either direction and closes nothing, as a network that stops carrying
// packets without telling anyone; unstalled, what waited goes on. It works in a thread of
// its own, so it keeps forwarding while the test waits.
class StallingProxy {
public:
    explicit StallingProxy(quint16 targetPort);
    ~StallingProxy();
    StallingProxy(const StallingProxy &) = delete;
    StallingProxy &operator=(const StallingProxy &) = delete;

    quint16 port() const { return m_port; }
    void setStalled(bool stalled);

private:
    QThread m_thread;
    ProxyForwarder *m_forwarder = nullptr;
    quint16 m_port = 0;
};
