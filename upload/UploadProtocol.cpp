#include "upload/UploadProtocol.h"

#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Progress.h"
#include "core/SystemInfo.h"
#include "upload/HttpStatusLine.h"
#include "upload/Md5.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

// Shared with the bureau's server; the setting "VERIFY_ADDEND" replaces it.
constexpr qint32 kBuiltInVerifyAddend = 73129;
// The longest wait a setting can give: its milliseconds still fit an int.
constexpr int kMaximumTimeoutSeconds = 2147483;

const QByteArray kAccept = QByteArrayLiteral("Accept: application/x-zip-compressed, */*");
const QByteArray kUserAgent = QByteArrayLiteral("User-Agent: Mozilla/3.0 (compatible; Indy Library)");
const QByteArray kAcceptedHeader = QByteArrayLiteral("UploadStatus: OK");

// Reads a setting in seconds and returns milliseconds: "30" gives 30000. Missing, unreadable,
// zero, negative or too large values fall back to the default; the largest allowed one gives
// 2147483000, just below the limit of an int.
int timeoutSetting(const char *name, int defaultSeconds)
{
    bool ok = false;
    const int seconds = SystemInfo().GetConfig(QString::fromLatin1(name)).trimmed().toInt(&ok);
    return 1000 * (ok && seconds > 0 && seconds <= kMaximumTimeoutSeconds ? seconds : defaultSeconds);
}

// The closing line break lets the next boundary start on its own line. An empty value is allowed
// and used for one of the fields.
QByteArray textPart(const QByteArray &boundary, const QByteArray &name, const QByteArray &value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The upload's multipart/form-data body: the three text fields and the file part's
// headers, the package's bytes read from the file as they are sent, the closing boundary.
class MultipartFileBody : public RequestBody {
public:
    MultipartFileBody(const QString &path, const QByteArray &gbkPath, const QByteArray &boundary) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw MervantaError(Messages::FileNotOpened(path, m_file.errorString()));
        m_fileSize = m_file.size();
        const QString verifyCode = UploadProtocol::VerifyCodeFor(static_cast<qint32>(static_cast<quint32>(m_fileSize)),
                                                                 UploadProtocol::VerifyAddend());
        m_head = textPart(boundary, "DataFile", gbkPath) + textPart(boundary, "VerifyCode", verifyCode.toLatin1()) +
                 textPart(boundary, "upload", QByteArray()) + "--" + boundary +
                 "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"" + gbkPath +
                 "\"\r\nContent-Type: file\r\n\r\n";
        m_tail = "\r\n--" + boundary + "--\r\n";
    }

    qint64 size() const override { return m_head.size() + m_fileSize + m_tail.size(); }

    // Treats head, file and tail as one run of bytes and can start at any offset. With a head of
    // 400 bytes, a read of 100 from offset 390 takes 10 from the head and 90 from the file.
    // Returns 0 at the end and -1 on failure.
    qint64 read(qint64 offset, char *buffer, qint64 max) override
    {
        qint64 copied = 0;
        while (copied < max && offset < size()) {
            qint64 n = 0;
            const qint64 fileStart = m_head.size();
            const qint64 tailStart = fileStart + m_fileSize;
            if (offset < fileStart) {
                n = std::min(max - copied, fileStart - offset);
                std::memcpy(buffer + copied, m_head.constData() + offset, size_t(n));
            } else if (offset < tailStart) {
                const qint64 at = offset - fileStart;
                if (m_file.pos() != at && !m_file.seek(at))
                    return -1;
                // Limited to the size taken at opening, so bytes appended to the file later are
                // not sent.
                n = m_file.read(buffer + copied, std::min(max - copied, m_fileSize - at));
                if (n <= 0) // a read error, or the file shrank under the transfer
                    return -1;
            } else {
                n = std::min(max - copied, size() - offset);
                std::memcpy(buffer + copied, m_tail.constData() + (offset - tailStart), size_t(n));
            }
            copied += n;
            offset += n;
        }
        return copied;
    }

private:
    QFile m_file;
    qint64 m_fileSize = 0;
    QByteArray m_head;
    QByteArray m_tail;
};

} // namespace

NetworkTimeouts UploadTimeouts()
{
    const NetworkTimeouts defaults;
    // The defaults are in milliseconds and timeoutSetting takes seconds, hence the division; a
    // fraction of a second in a default would be lost.
    return {timeoutSetting("UPLOAD_CONNECT_TIMEOUT", defaults.connectMs / 1000),
            timeoutSetting("UPLOAD_IDLE_TIMEOUT", defaults.idleMs / 1000),
            timeoutSetting("UPLOAD_ANSWER_TIMEOUT", defaults.answerMs / 1000)};
}

QString UploadCaFile()
{
    const QString setting = SystemInfo().GetConfig(QStringLiteral("UPLOAD_CA_FILE")).trimmed();
    return setting.isEmpty() ? QString() : QDir(SystemInfo().AppDir()).absoluteFilePath(setting);
}

namespace {
// Joins the status line and the UploadStatus headers with "; ", for example "HTTP/1.1 200 OK;
// UploadStatus: OK". Trimming removes the carriage return left by the split.
QString answerStatus(const HttpAnswer &answer)
{
    QString status = QString::fromLatin1(answer.statusLine).trimmed();
    for (const QByteArray &line : answer.headerLines.split('\n'))
        if (line.trimmed().startsWith("UploadStatus:"))
            status += QStringLiteral("; ") + QString::fromLatin1(line.trimmed());
    return status;
}
} // namespace

UploadProtocol::UploadProtocol(Progress &progress, NetworkTimeouts timeouts)
    : m_progress(progress), m_timeouts(timeouts), m_caFile(UploadCaFile())
{
}

bool UploadProtocol::CheckNetwork()
{
    const QString line = Messages::CheckingNetwork();
    m_progress.setTitle(line);
    m_progress.appendLine(line);

    HttpAnswer answer;
    if (!run(HttpRequest{}, &answer)) {
        m_progress.appendLine(Messages::ConnectFailed());
        return false;
    }
    if (!answer.statusLine.contains("200 OK")) {
        m_failure = Failure::Refused;
        return false;
    }
    m_progress.appendLine(Messages::NetworkOk());
    return true;
}

bool UploadProtocol::UploadPackage(const QString &packagePath)
{
    m_progress.setTitle(Messages::UploadingTitle());
    m_progress.setGaugeVisible(true);

    const std::optional<QByteArray> gbkPath = ToGbk(packagePath);
    if (!gbkPath)
        throw MervantaError(UnsendablePathText(packagePath));
    const QByteArray boundary = NewBoundary();
    MultipartFileBody body(packagePath, *gbkPath, boundary);
    HttpRequest request;
    request.body = &body;
    request.headers.append("Content-Type: multipart/form-data; boundary=" + boundary);

    HttpAnswer answer;
    const bool completed = run(request, &answer);
    const bool accepted = completed && IsAccepted(answer.headerLines);
    if (completed && !accepted)
        m_failure = Failure::Refused;
    m_progress.appendLine(accepted ? Messages::UploadDone() : Messages::UploadDataFailed());
    return accepted;
}

bool UploadProtocol::run(HttpRequest request, HttpAnswer *answer)
{
    m_failure = Failure::None;
    m_sendBegun = m_receiveBegun = m_sendingLineWritten = false;
    m_shown = {};
    const QUrl url(SystemInfo().GetIp());
    if (!m_caFile.isEmpty() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        const QFileInfo caFile(m_caFile);
        if (!caFile.isFile() || !caFile.isReadable())
            throw MervantaError(Messages::CaFileUnreadable(QDir::toNativeSeparators(m_caFile)));
    }
    request.url = url.toEncoded();
    request.headers.append(kAccept);
    request.headers.append(kUserAgent);
    request.timeouts = m_timeouts;
    request.caFile = QFile::encodeName(m_caFile);

    *answer = m_client.perform(
        request, [this](const TransferCounts &counts) { progressed(counts); }, [this] { return m_progress.aborted(); });
    m_answerStatus = answerStatus(*answer);
    m_networkError = answer->end == HttpAnswer::End::Failed ? answer->error : QString();
    switch (answer->end) {
    case HttpAnswer::End::Completed: {
        // The program's own reading of the status line, never the library's.
        const std::optional<int> status = HttpStatusCode(answer->statusLine);
        if (!status || *status < 200 || *status > 299)
            m_failure = Failure::HttpStatus;
        break;
    }
    case HttpAnswer::End::Aborted: m_failure = Failure::Aborted; break;
    case HttpAnswer::End::TimedOut: m_failure = Failure::TimedOut; break;
    case HttpAnswer::End::HeadersTooLarge: m_failure = Failure::HeadersTooLarge; break;
    case HttpAnswer::End::Failed: m_failure = Failure::Network; break;
    case HttpAnswer::End::Malformed: m_failure = Failure::Malformed; break;
    }
    return m_failure == Failure::None;
}

// The network library's notifications, as the progress window shows them: the gauge
// follows the body being sent, then the answer's body being read.
void UploadProtocol::progressed(const TransferCounts &counts)
{
    // A request without a body has no send total and skips this phase.
    if (counts.sendTotal > 0) {
        if (!m_sendBegun) {
            m_sendBegun = true;
            workBegin(Mode::Sending, counts.sendTotal);
        }
        // The second condition lets the first report through even with 0 bytes sent, so the
        // sending line appears at once.
        if (counts.sent != m_shown.sent || !m_sendingLineWritten)
            work(Mode::Sending, counts.sent);
    }
    // The total can be missing while bytes already arrive, so either number starts the receiving
    // phase.
    if (counts.received > 0 || counts.receiveTotal > 0) {
        if (!m_receiveBegun) {
            m_receiveBegun = true;
            workBegin(Mode::Receiving, counts.receiveTotal);
        }
        if (counts.received != m_shown.received)
            work(Mode::Receiving, counts.received);
    }
    // Stored last, since the comparisons above need the previous counts.
    m_shown = counts;
}

void UploadProtocol::workBegin(Mode mode, qint64 maximum)
{
    if (mode == Mode::Sending)
        m_progress.appendLine(Messages::UploadStarting());
    m_progress.setMaximum(qMax<qint64>(maximum, 0));
}

void UploadProtocol::work(Mode mode, qint64 count)
{
    m_progress.processEvents();
    m_progress.setPosition(count);
    if (mode == Mode::Sending && !m_sendingLineWritten) {
        m_sendingLineWritten = true;
        m_progress.appendLine(Messages::UploadingToBureau());
    }
    if (m_progress.aborted())
        m_client.stop();
}

qint32 UploadProtocol::GetPackageSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MervantaError(Messages::FileNotOpened(path, file.errorString()));
    const qint64 size = file.size();
    file.close();
    return static_cast<qint32>(static_cast<quint32>(size));
}

// Hashes the decimal text of the sum: size 1000 and addend 5 give the MD5 of "1005". The addition
// is done unsigned, because signed overflow is undefined; 2147483647 plus 1 becomes "-2147483648".
QString UploadProtocol::VerifyCodeFor(qint32 size, qint32 addend)
{
    const auto sum = static_cast<qint32>(static_cast<quint32>(size) + static_cast<quint32>(addend));
    return MD5Print(QByteArray::number(sum));
}

qint32 UploadProtocol::VerifyAddend()
{
    bool ok = false;
    const qint32 value = SystemInfo().GetConfig(QStringLiteral("VERIFY_ADDEND")).trimmed().toInt(&ok);
    // Any readable number counts, zero and negative ones included; only missing or unreadable text
    // gives the built-in value.
    return ok ? value : kBuiltInVerifyAddend;
}

QString UploadProtocol::MakeVerifyCode(const QString &path)
{
    return VerifyCodeFor(GetPackageSize(path), VerifyAddend());
}

// Compares bytes, so upper and lower case and the single space after the colon matter.
bool UploadProtocol::IsAccepted(const QByteArray &headerLines)
{
    return headerLines.contains(kAcceptedHeader);
}

QByteArray UploadProtocol::NewBoundary()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray boundary = QByteArrayLiteral("MervantaFormBoundary");
    // The terminating NUL counts in sizeof, hence the minus one. With the fixed 20 characters the
    // boundary has 44, within the 70 that MIME allows.
    for (int i = 0; i < 24; ++i)
        boundary += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return boundary;
}

std::optional<QByteArray> UploadProtocol::ToGbk(const QString &text)
{
    QStringEncoder gbk("GBK");
    QByteArray bytes = gbk.encode(text);
    // An encoder missing from the Qt build gives the same empty result as a character GBK lacks.
    // The error state is meaningful only after the text has been encoded.
    if (!gbk.isValid() || gbk.hasError())
        return std::nullopt;
    return bytes;
}

QString UploadProtocol::UnsendablePathText(const QString &path)
{
    return Messages::UnsendablePath(path);
}
