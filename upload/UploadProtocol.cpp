#include "upload/UploadProtocol.h"

#include "core/Errors.h"
#include "core/Progress.h"
#include "core/SystemInfo.h"
#include "upload/Md5.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace {

// Shared with the bureau's server; the setting "VERIFY_ADDEND" replaces it.
constexpr qint32 kBuiltInVerifyAddend = 73129;
constexpr int kMaximumRedirects = 10;
constexpr int kAbortPollMs = 50;

const QByteArray kAccept = QByteArrayLiteral("application/x-zip-compressed, */*");
const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)");
const QByteArray kAcceptedHeader = QByteArrayLiteral("UploadStatus: OK");

QHttpPart textPart(const QByteArray &name, const QByteArray &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(value);
    return part;
}

} // namespace

UploadProtocol::UploadProtocol(Progress &progress, NetworkTimeouts timeouts)
    : m_progress(progress), m_timeouts(timeouts)
{
    m_manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    m_manager.setCookieJar(new QNetworkCookieJar(&m_manager));
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { stop(Failure::TimedOut); });
    // The abort button is a plain flag: look at it while a request waits.
    m_abortPoll = new QTimer(this);
    m_abortPoll->setInterval(kAbortPollMs);
    connect(m_abortPoll, &QTimer::timeout, this, [this] {
        if (m_progress.aborted())
            stop(Failure::Aborted);
    });
}

UploadProtocol::~UploadProtocol() = default;

QNetworkRequest UploadProtocol::newRequest() const
{
    QNetworkRequest request(QUrl(SystemInfo().GetIp()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaximumRedirects);
    request.setRawHeader("Accept", kAccept);
    request.setRawHeader("User-Agent", kUserAgent);
    // Bodies as sent, so that their length can be checked against Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

bool UploadProtocol::CheckNetwork()
{
    const QString line = QStringLiteral("检查网络，请稍候...");
    m_progress.setTitle(line);
    m_progress.appendLine(line);

    std::unique_ptr<QNetworkReply> reply(m_manager.head(newRequest()));
    if (!waitFor(reply.get())) {
        m_progress.appendLine(QStringLiteral("无法连接到服务器！"));
        return false;
    }
    const QByteArray statusLine = QByteArray::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                                  + ' ' + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    if (!statusLine.contains("200 OK")) {
        m_failure = Failure::Refused;
        return false;
    }
    m_progress.appendLine(QStringLiteral("网络正常"));
    return true;
}

bool UploadProtocol::UploadPackage(const QString &packagePath)
{
    m_progress.setTitle(QStringLiteral("正在上传，请稍候..."));
    m_progress.setGaugeVisible(true);

    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    const QByteArray boundary = NewBoundary();
    body->setBoundary(boundary);
    const QByteArray localPath = packagePath.toLocal8Bit();
    auto *file = new QFile(packagePath, body.get());
    if (!file->open(QIODevice::ReadOnly))
        throw MervantaError(QStringLiteral("无法打开文件 %1：%2").arg(packagePath, file->errorString()));
    body->append(textPart("DataFile", localPath));
    body->append(textPart("VerifyCode", MakeVerifyCode(packagePath).toLatin1()));
    body->append(textPart("upload", QByteArray()));
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"upload\"; filename=\"" + localPath + '"');
    filePart.setRawHeader("Content-Type", "file");
    filePart.setBodyDevice(file);
    body->append(filePart);

    QNetworkRequest request = newRequest();
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    std::unique_ptr<QNetworkReply> reply(m_manager.post(request, body.get()));
    const bool completed = waitFor(reply.get());
    const bool accepted = completed && IsAccepted(reply->rawHeaderPairs());
    if (completed && !accepted)
        m_failure = Failure::Refused;
    m_progress.appendLine(accepted ? QStringLiteral("上传完成") : QStringLiteral("上传数据出错"));
    return accepted;
}

bool UploadProtocol::waitFor(QNetworkReply *reply)
{
    m_reply = reply;
    m_failure = Failure::None;
    m_sendBegun = m_receiveBegun = m_sendingLineWritten = false;

    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    auto restartIdle = [this] { m_idleTimer->start(m_timeouts.transferMs); };
    // Once an answer's headers are in, the rest of it (a body that is ignored) gets one
    // transfer time-out in all, so a server trickling its body cannot hold the send.
    QTimer answerTimer;
    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this, [this] { stop(Failure::TimedOut); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, restartIdle, &answerTimer] {
        restartIdle();
        if (!answerTimer.isActive())
            answerTimer.start(m_timeouts.transferMs);
    });
    connect(reply, &QNetworkReply::redirected, this, [restartIdle, &answerTimer] {
        restartIdle();
        answerTimer.stop(); // the next request of the chain sends again
    });
    qint64 bodyBytes = 0; // the body is ignored, only counted
    connect(reply, &QNetworkReply::readyRead, this, [reply, &bodyBytes] { bodyBytes += reply->readAll().size(); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        m_idleTimer->start(m_timeouts.transferMs);
        if (!m_sendBegun) {
            m_sendBegun = true;
            workBegin(Mode::Sending, total);
        }
        work(Mode::Sending, sent);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_idleTimer->start(m_timeouts.transferMs);
        if (!m_receiveBegun) {
            m_receiveBegun = true;
            workBegin(Mode::Receiving, total);
        }
        work(Mode::Receiving, received);
    });

    // An abort pressed earlier in the run cuts this request too.
    if (m_progress.aborted())
        stop(Failure::Aborted);
    if (!reply->isFinished()) {
        m_idleTimer->start(m_timeouts.connectMs);
        m_abortPoll->start();
        loop.exec();
        // The program is ending (its quit ends every waiting loop): give the request up.
        if (!reply->isFinished())
            stop(Failure::Aborted);
    }
    m_idleTimer->stop();
    m_abortPoll->stop();
    disconnect(reply, nullptr, this, nullptr);
    m_reply = nullptr;

    if (m_failure != Failure::None)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        m_failure = status >= 400 ? Failure::HttpStatus : Failure::Network;
        return false;
    }
    if (status < 200 || status > 299) {
        m_failure = Failure::HttpStatus;
        return false;
    }
    // An answer cut off before the length it announced is no answer, whatever its headers
    // said (depending on timing the network library may report such a cut as a normal end).
    bodyBytes += reply->readAll().size();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (reply->operation() != QNetworkAccessManager::HeadOperation && announced.isValid() &&
        bodyBytes < announced.toLongLong()) {
        m_failure = Failure::Network;
        return false;
    }
    return true;
}

void UploadProtocol::workBegin(Mode mode, qint64 maximum)
{
    if (mode == Mode::Sending)
        m_progress.appendLine(QStringLiteral("开始上传"));
    m_progress.setMaximum(qMax<qint64>(maximum, 0));
}

void UploadProtocol::work(Mode mode, qint64 count)
{
    m_progress.processEvents();
    if (!m_reply || m_reply->isFinished())
        return;
    m_progress.setPosition(count);
    if (mode == Mode::Sending && !m_sendingLineWritten) {
        m_sendingLineWritten = true;
        m_progress.appendLine(QStringLiteral("正在将数据上传到国家局，请稍候..."));
    }
    if (m_progress.aborted())
        stop(Failure::Aborted);
}

void UploadProtocol::stop(Failure failure)
{
    if (!m_reply || m_reply->isFinished())
        return;
    m_failure = failure;
    m_reply->abort();
}

qint32 UploadProtocol::GetPackageSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MervantaError(QStringLiteral("无法打开文件 %1：%2").arg(path, file.errorString()));
    const qint64 size = file.size();
    file.close();
    return static_cast<qint32>(static_cast<quint32>(size));
}

QString UploadProtocol::VerifyCodeFor(qint32 size, qint32 addend)
{
    const auto sum = static_cast<qint32>(static_cast<quint32>(size) + static_cast<quint32>(addend));
    return MD5Print(QByteArray::number(sum));
}

qint32 UploadProtocol::VerifyAddend()
{
    bool ok = false;
    const qint32 value = SystemInfo().GetConfig(QStringLiteral("VERIFY_ADDEND")).trimmed().toInt(&ok);
    return ok ? value : kBuiltInVerifyAddend;
}

QString UploadProtocol::MakeVerifyCode(const QString &path)
{
    return VerifyCodeFor(GetPackageSize(path), VerifyAddend());
}

bool UploadProtocol::IsAccepted(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Qt hands over repeated header lines joined into one value with ", " (a newline for
    // Set-Cookie); look at the joined value and at each line it may have come from.
    for (const auto &[name, value] : headers) {
        if ((name + ": " + value).contains(kAcceptedHeader))
            return true;
        const QByteArray separator = value.contains('\n') ? QByteArrayLiteral("\n") : QByteArrayLiteral(", ");
        if (!value.contains(separator))
            continue;
        for (const QByteArray &piece : value.split(separator.at(0))) {
            if ((name + ": " + piece.trimmed()).contains(kAcceptedHeader))
                return true;
        }
    }
    return false;
}

QByteArray UploadProtocol::NewBoundary()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray boundary = QByteArrayLiteral("MervantaFormBoundary");
    for (int i = 0; i < 24; ++i)
        boundary += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return boundary;
}
