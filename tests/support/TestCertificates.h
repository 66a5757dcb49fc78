#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>

// A certificate authority of a test's own and a server certificate it signed for
// 127.0.0.1, made with the openssl command at run time in a temporary folder.
class TestCertificates {
public:
    // Makes the authority and the server's certificate; false with the reason when the
    // openssl command failed.
    bool make(QString *error);

    // The authority's certificate (PEM), as a client is told to trust it.
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    // The server's certificate and key, as a TLS server presents them.
    QSslConfiguration serverConfiguration() const;

private:
    QTemporaryDir m_dir;
};
