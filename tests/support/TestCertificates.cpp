#include "TestCertificates.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

namespace {
bool openssl(const QString &dir, const QStringList &arguments, QString *error)
{
    QProcess process;
    // The arguments name their files without a path, so this directory decides where they are read
    // and written.
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    // On failure the message joins both sources: errorString tells why the program could not start
    // or finish, standard error what openssl itself complained about.
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = QStringLiteral("openssl %1: %2 %3")
                 .arg(arguments.join(QLatin1Char(' ')), process.errorString(),
                      QString::fromLocal8Bit(process.readAllStandardError()));
    return false;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

bool TestCertificates::make(QString *error)
{
    const QString dir = m_dir.path();
    QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
    // The address has to be an IP entry in subjectAltName, which a client checking the host
    // compares with 127.0.0.1. CA:FALSE keeps this certificate from signing others.
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n") < 0) {
        *error = extensions.errorString();
        return false;
    }
    // Closed before openssl runs, so that the buffered text has reached the file.
    extensions.close();
    // Shared by both key-making commands. With -nodes the keys are written without a passphrase,
    // so neither the signing step nor QSslKey has to supply one.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Each step needs the files of those before it: the self-signed ca.pem with ca.key, then
    // server.key with the request server.csr, then server.pem signed by the authority. The &&
    // chain stops at the first failure and leaves its message in error.
    return openssl(dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                   QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Mervanta test authority")},
                   error) &&
           openssl(dir,
                   QStringList{QStringLiteral("req")} + key +
                       QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                   QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=127.0.0.1")},
                   error) &&
           openssl(dir,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                    QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                    QStringLiteral("server.pem")},
                   error);
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(contents(m_dir.filePath(QStringLiteral("server.pem")))));
    // QSslKey has to be told the algorithm, and Ec must match the "ec" key type that make() asks
    // for.
    configuration.setPrivateKey(QSslKey(contents(m_dir.filePath(QStringLiteral("server.key"))), QSsl::Ec));
    // In a server this means that the client is not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}
