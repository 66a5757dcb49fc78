/*
 * Plays an HTTP upload server inside the test's own event loop. Bytes from a socket gather in a
 * buffer of its own until a whole request is there; a POST is then checked, and the request is
 * recorded, answered and shown to the hook, in that order. Checking notes problems in the recorded
 * request and does not alter the answer, so a test can judge the upload and the client's reaction
 * separately. The chosen answer is read as bytes arrive, so a test sets it before the client
 * sends. Delayed and endless answers advance by timers and socket signals, which need a running
 * event loop.
 */
#include "BureauServer.h"

#include "core/SystemInfo.h"
#include "upload/UploadProtocol.h"

#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslServer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamReader>

#include <zip.h>

namespace {

// Eight bytes, 60 ms apart, finish in about 480 ms.
constexpr int kTrickleBytes = 8;
constexpr int kTrickleGapMs = 60;
// A hundred bytes, 200 ms apart, last about 20 seconds, while no single gap is long.
constexpr int kLongTrickleBytes = 100;
constexpr int kLongTrickleGapMs = 200;
// An endless answer is written a chunk at a time while less than this waits to be sent.
constexpr qint64 kEndlessChunk = 64 * 1024;
constexpr qint64 kEndlessBacklog = 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

// The key includes the leading "; ", so looking for name does not hit the end of filename. In
// 'form-data; name="upload"; filename="/a.dat"' the name is upload and the filename /a.dat. The
// flag tells an empty value from a missing parameter, which both return empty bytes; a value with
// no closing quote runs to the end of the text.
QByteArray parameter(const QByteArray &disposition, const QByteArray &name, bool *found)
{
    const QByteArray key = "; " + name + "=\"";
    const qsizetype start = disposition.indexOf(key);
    *found = start >= 0;
    if (start < 0)
        return {};
    const qsizetype from = start + key.size();
    const qsizetype end = disposition.indexOf('"', from);
    return disposition.mid(from, end < 0 ? -1 : end - from);
}

bool isAlphanumeric(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Splits a multipart/form-data body; false when it is not well formed.
bool splitParts(const QByteArray &body, const QByteArray &boundary, QList<BureauServer::Part> *parts)
{
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter))
        return false;
    // At the top of the loop this index stands just past a delimiter. With boundary B and the body
    // "--B", CR LF, "H: v", two CR LF, "abc", CR LF, "--B--", it starts at 3, the headers end at
    // 9, the part's body is bytes 13 to 15, and the next round starts at 21, where "--" ends the
    // parse. Parts found before a malformed one stay in the list although the result is false.
    qsizetype at = delimiter.size();
    for (;;) {
        // Two dashes mark the closing delimiter; one CR LF or nothing may follow it.
        if (body.mid(at, 2) == "--")
            return body.mid(at + 2) == "\r\n" || body.mid(at + 2).isEmpty();
        if (body.mid(at, 2) != "\r\n")
            return false;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0)
            return false;
        BureauServer::Part part;
        // Splitting at LF leaves a CR on the lines, which trimming removes. A header line without
        // a colon makes the whole body malformed.
        for (const QByteArray &line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                return false;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                bool found = false;
                if (!value.startsWith("form-data"))
                    return false;
                part.name = parameter(value, "name", &found);
                part.filename = parameter(value, "filename", &part.hasFilename);
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype bodyStart = headersEnd + 4;
        // The CR LF before a delimiter belongs to the delimiter. Left in the part's body it would
        // make the package two bytes longer, and the verification code is computed from the
        // package's size.
        const qsizetype next = body.indexOf("\r\n" + delimiter, bodyStart);
        if (next < 0)
            return false;
        part.body = body.mid(bodyStart, next - bodyStart);
        parts->append(part);
        at = next + 2 + delimiter.size();
    }
}

// The entries of a zip archive held in memory; false when it is no readable archive.
bool readZip(const QByteArray &bytes, QStringList *names, QByteArray *firstEntry, bool *deflated)
{
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the caller's bytes in place and does not free them, so they must outlive
    // the archive.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source)
        return false;
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        // An open archive owns its source; after a failed open the source is still the caller's to
        // free.
        zip_source_free(source);
        return false;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    bool ok = true;
    for (zip_int64_t i = 0; i < entries && ok; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            ok = false;
            break;
        }
        names->append(QString::fromUtf8(stat.name));
        // Later entries give just their names; the first one is also unpacked. An archive without
        // entries returns true and leaves the content and the deflated flag as they were.
        if (i > 0)
            continue;
        *deflated = stat.comp_method == ZIP_CM_DEFLATE;
        zip_file_t *file = zip_fopen_index(archive, 0, 0);
        if (!file) {
            ok = false;
            break;
        }
        firstEntry->resize(qsizetype(stat.size));
        // The buffer has the unpacked size from the directory, so a short read counts as an
        // unreadable archive.
        ok = zip_fread(file, firstEntry->data(), stat.size) == zip_int64_t(stat.size);
        zip_fclose(file);
    }
    // Discarding closes the archive without writing anything back and releases the source too.
    zip_discard(archive);
    return ok;
}

} // namespace

// The first header of that name wins, whatever its case. A missing header looks the same as an
// empty one, so a request without Content-Length is taken to have no body.
QByteArray BureauServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

BureauServer::BureauServer(quint16 port, QObject *parent) : QObject(parent), m_server(std::make_unique<QTcpServer>())
{
    listen(port);
}

BureauServer::BureauServer(const QSslConfiguration &tls, QObject *parent) : QObject(parent)
{
    auto server = std::make_unique<QSslServer>();
    // The configuration is in place before listening starts, so that the first handshake already
    // uses it.
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    listen(0);
}

BureauServer::~BureauServer() = default;

void BureauServer::listen(quint16 port)
{
    m_session = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    // A TLS connection is pending once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &BureauServer::onConnection);
    // A constructor cannot return a failure, so a port that is taken ends the whole program here.
    if (!m_server->listen(QHostAddress::LocalHost, port))
        qFatal("BureauServer: cannot listen on 127.0.0.1");
}

QString BureauServer::url() const
{
    const QString scheme =
        qobject_cast<QSslServer *>(m_server.get()) ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port()) + uploadPath();
}

int BureauServer::count(const QByteArray &method) const
{
    int n = 0;
    for (const Request &request : m_requests)
        n += request.method == method ? 1 : 0;
    return n;
}

BureauServer::Request BureauServer::lastPost() const
{
    for (qsizetype i = m_requests.size() - 1; i >= 0; --i) {
        if (m_requests.at(i).method == "POST")
            return m_requests.at(i);
    }
    return {};
}

void BureauServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The buffer is keyed by the socket's address, which a later socket could get again;
            // dropping it here keeps old bytes out of a new connection. Deletion is deferred
            // because the socket is still emitting its signal.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void BureauServer::onReadyRead(QTcpSocket *socket)
{
    // The buffer is taken out of the table and put back only if the connection stays open. The
    // loop lets one read complete several requests, as happens on a kept-open connection.
    QByteArray buffer = std::move(m_buffers[socket]);
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headersEnd = buffer.indexOf("\r\n\r\n");
        if (headersEnd < 0)
            break;
        Request request;
        const QList<QByteArray> lines = buffer.left(headersEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
        }
        const Answer answer = request.method == "HEAD" ? m_headAnswer : m_postAnswer;
        const qsizetype length = request.header("Content-Length").toLongLong();
        // Cuts once more than half the body is in: with the headers ending at 200 and a length of
        // 1000, at more than 704 buffered bytes. Such a request is recorded without body or
        // problems, and the hook is not called.
        if (answer == Answer::Cut && buffer.size() > headersEnd + 4 + length / 2) {
            socket->abort();
            m_requests.append(request);
            return;
        }
        // An incomplete request is left in the buffer, and its headers are parsed again when more
        // arrives.
        if (buffer.size() < headersEnd + 4 + length)
            break;
        request.body = buffer.mid(headersEnd + 4, length);
        buffer.remove(0, headersEnd + 4 + length);
        if (request.method == "POST")
            check(request);
        // Recorded after the check and before the answer, so parts and problems are already there
        // when the client sees its reply.
        m_requests.append(request);
        this->answer(socket, m_requests.last());
        if (m_onRequest)
            m_onRequest(m_requests.last());
        // The answer may have closed the socket, and an abort has already removed its buffer.
        // Storing the rest would bring back an entry for a socket about to be deleted.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    m_buffers[socket] = std::move(buffer);
}

void BureauServer::answer(QTcpSocket *socket, Request &request)
{
    // The upload servlet takes a HEAD and a POST; anything else (a redirected POST turned
    // into a GET) is not allowed, but for the GET a "303 See Other" asked for.
    const bool post = request.method != "HEAD";
    Answer answer = post ? m_postAnswer : m_headAnswer;
    // With status 303 the client comes back with a GET for the moved path, which passes here and
    // is accepted in the Redirect case below. After a 302 the same GET gets 405, so a client that
    // turns its POST into a GET is noticed.
    const bool seeOther = answer == Answer::Redirect && m_redirectStatus == 303 && request.method == "GET" &&
                          request.target != uploadPath().toLatin1();
    if (post && request.method != "POST" && !seeOther)
        answer = Answer::NotAllowed;
    int status = 200;
    QByteArray headers;
    QByteArray body;
    switch (answer) {
    case Answer::Silence: return;
    // A request with an empty body does not pass the halfway test made on arrival, so Cut takes
    // effect here for it.
    case Answer::Cut:
    case Answer::CutBeforeAnswer: socket->abort(); return;
    case Answer::Accept:
    case Answer::Trickle:
    case Answer::TrickleLong:
    case Answer::EndlessBody:
        if (post)
            headers += "UploadStatus: OK\r\n";
        break;
    case Answer::AcceptRepeated:
        headers += "UploadStatus: FAILED\r\n";
        if (post)
            headers += "UploadStatus: OK\r\n";
        break;
    case Answer::Refuse: break;
    case Answer::Failed: headers += "UploadStatus: FAILED\r\n"; break;
    case Answer::ServerError:
        status = 500;
        if (post)
            headers += "UploadStatus: OK\r\n";
        break;
    case Answer::NotAllowed: status = 405; break;
    case Answer::NoContent: status = 204; break;
    case Answer::Lines: headers += m_answerLines; break;
    // No blank line is ever sent, so the client stays in the header block. This returns before the
    // usual head is built, and a HEAD is treated alike.
    case Answer::EndlessHeaders:
        socket->write("HTTP/1.1 200 OK\r\n");
        feedEndlessly(socket, true);
        return;
    case Answer::Raw: {
        QPointer<QTcpSocket> guarded(socket);
        // With a gap of 50 ms the pieces go out at 0, 50 and 100 ms. Each timer holds its own copy
        // of the piece and a guarded pointer, as the client may have gone by then. The last piece
        // closes the connection; with an empty list nothing is sent and the connection stays open.
        for (qsizetype i = 0; i < m_rawPieces.size(); ++i) {
            const QByteArray piece = m_rawPieces.at(i);
            const bool last = i == m_rawPieces.size() - 1;
            const auto write = [guarded, piece, last] {
                if (!guarded)
                    return;
                guarded->write(piece);
                if (last)
                    guarded->disconnectFromHost();
            };
            if (i == 0)
                write();
            else
                QTimer::singleShot(m_rawGapMs * int(i), this, write);
        }
        return;
    }
    case Answer::Redirect:
        // The upload path gets the redirect status; the moved path keeps 200 and accepts, so the
        // client's second request ends the chain.
        if (request.target == uploadPath().toLatin1()) {
            status = m_redirectStatus;
            headers += "Location: /data/moved?action=upload\r\n";
        } else if (post) {
            headers += "UploadStatus: OK\r\n";
        }
        break;
    case Answer::RedirectLoop:
        status = 302;
        headers += "Location: " + uploadPath().toLatin1() + "\r\n";
        break;
    case Answer::HugeHeaders:
        // Eighty lines of 614 or 615 bytes make about 49 KB of headers.
        for (int i = 0; i < 80; ++i)
            headers += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(600, 'x') + "\r\n";
        if (post)
            headers += "UploadStatus: OK\r\n";
        break;
    }
    if (!post)
        headers += "Set-Cookie: " + sessionCookie() + "; Path=/\r\n";
    const bool trickle = answer == Answer::Trickle || answer == Answer::TrickleLong;
    if (status != 204 && !trickle)
        body = post ? QByteArray("<html>ok</html>") : QByteArray();
    const int trickleBytes = answer == Answer::TrickleLong ? kLongTrickleBytes : kTrickleBytes;
    const int trickleGapMs = answer == Answer::TrickleLong ? kLongTrickleGapMs : kTrickleGapMs;
    // The trickled bytes are built up front just to be counted: Content-Length announces 8 or 100,
    // so the client keeps waiting for bytes not yet sent.
    const QByteArray trickled = trickle ? QByteArray(trickleBytes, '.') : QByteArray();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n" + headers;
    const bool endless = post && answer == Answer::EndlessBody;
    // A length of a million million bytes keeps the client reading, as it has no end in sight.
    if (endless)
        head += "Content-Length: 1000000000000\r\n";
    else if (status != 204)
        head += "Content-Length: " + QByteArray::number(post ? body.size() + trickled.size() : 0) + "\r\n";
    head += m_keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    socket->write(head);
    if (endless) {
        feedEndlessly(socket, false);
        return;
    }
    if (!post || trickled.isEmpty()) {
        socket->write(post ? body : QByteArray());
        // Closing waits until the bytes already written have been sent, so the answer still
        // arrives whole.
        if (!m_keepAlive)
            socket->disconnectFromHost();
        return;
    }
    // One byte at a time, each gap well inside the client's transfer time-out.
    QPointer<QTcpSocket> guarded(socket);
    for (int i = 0; i < trickleBytes; ++i) {
        // The timers all start now with growing delays, so byte i leaves i + 1 gaps from here and
        // the last one closes the connection.
        QTimer::singleShot(trickleGapMs * (i + 1), this, [guarded, i, trickleBytes] {
            if (!guarded)
                return;
            guarded->write(".");
            if (i == trickleBytes - 1)
                guarded->disconnectFromHost();
        });
    }
}

void BureauServer::feedEndlessly(QTcpSocket *socket, bool headers)
{
    const QByteArray line = "X-Filler: " + QByteArray(600, 'x') + "\r\n";
    // Header chunks are made of whole lines: 65536 / 612 gives 107 lines, 65484 bytes, so a chunk
    // does not end in the middle of a header.
    const QByteArray chunk = headers ? line.repeated(int(kEndlessChunk / line.size())) : QByteArray(kEndlessChunk, '.');
    const auto topUp = [this, socket, chunk] {
        // Stopping at the backlog limit bounds memory when the client reads slowly; without it
        // this loop would go on while the socket is connected. The counter grows when a chunk is
        // queued, so it includes bytes still waiting.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kEndlessBacklog) {
            socket->write(chunk);
            m_endlessBytes += chunk.size();
        }
    };
    // Sent bytes make room and call for more. The socket is also the context object, so the
    // refilling ends with it.
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

// Problems are collected so that one upload can show several. A wrong Content-Type, a malformed
// body, a wrong number of parts or an unreadable package ends the check early, because the later
// steps depend on them.
void BureauServer::check(Request &request) const
{
    QStringList &problems = request.problems;
    // Under Redirect a POST to the moved path is expected, so the target is not judged.
    if (request.target != uploadPath().toLatin1() && m_postAnswer != Answer::Redirect)
        problems << QStringLiteral("posted to %1").arg(QString::fromLatin1(request.target));
    if (request.header("User-Agent") != "Mozilla/3.0 (compatible; Indy Library)")
        problems << QStringLiteral("User-Agent %1").arg(QString::fromLatin1(request.header("User-Agent")));
    if (request.header("Accept") != "application/x-zip-compressed, */*")
        problems << QStringLiteral("Accept %1").arg(QString::fromLatin1(request.header("Accept")));
    const QByteArray contentType = request.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    const QByteArray boundary = contentType.mid(prefix.size());
    if (!contentType.startsWith(prefix) || !isAlphanumeric(boundary)) {
        problems << QStringLiteral("Content-Type %1").arg(QString::fromLatin1(contentType));
        return;
    }
    if (!splitParts(request.body, boundary, &request.parts)) {
        problems << QStringLiteral("the multipart body is not well formed");
        return;
    }
    const QList<Part> &parts = request.parts;
    if (parts.size() != 4) {
        problems << QStringLiteral("%1 parts instead of 4").arg(parts.size());
        return;
    }
    // The name upload comes twice: first an empty text part, then the file, which alone must carry
    // a filename.
    const QByteArray names[] = {"DataFile", "VerifyCode", "upload", "upload"};
    for (int i = 0; i < 4; ++i) {
        if (parts.at(i).name != names[i])
            problems << QStringLiteral("part %1 is named %2").arg(i + 1).arg(QString::fromLatin1(parts.at(i).name));
        if (parts.at(i).hasFilename != (i == 3))
            problems << QStringLiteral("part %1 has the wrong filename parameter").arg(i + 1);
    }
    if (!parts.at(0).body.endsWith(".dat") || !parts.at(0).body.startsWith('/'))
        problems << QStringLiteral("DataFile is not a full path: %1").arg(QString::fromLocal8Bit(parts.at(0).body));
    if (parts.at(3).filename != parts.at(0).body)
        problems << QStringLiteral("the file part's filename differs from DataFile");
    if (!parts.at(2).body.isEmpty())
        problems << QStringLiteral("the text part \"upload\" is not empty");
    if (parts.at(3).contentType != "file")
        problems
            << QStringLiteral("the file part's Content-Type is %1").arg(QString::fromLatin1(parts.at(3).contentType));
    request.package = parts.at(3).body;
    // An addend set by the test counts even when it is 0. Otherwise the program's own is fetched
    // for each check, so a changed setting takes effect at the next upload.
    const qint32 addend = m_addend ? *m_addend : UploadProtocol::VerifyAddend();
    const QString expected = UploadProtocol::VerifyCodeFor(qint32(request.package.size()), addend);
    if (QString::fromLatin1(parts.at(1).body) != expected)
        problems << QStringLiteral("wrong verification code");

    QStringList entries;
    QByteArray xml;
    bool deflated = false;
    if (!readZip(request.package, &entries, &xml, &deflated)) {
        problems << QStringLiteral("the package is not a readable zip archive");
        return;
    }
    // The lists must match exactly, so a second entry is a problem even if it is also called
    // data.xml.
    if (entries != QStringList{QStringLiteral("data.xml")})
        problems << QStringLiteral("the package holds %1").arg(entries.join(QLatin1Char(',')));
    if (!deflated)
        problems << QStringLiteral("data.xml is not deflated");
    // The declaration is compared byte for byte before decoding, so its case and spacing count.
    if (!xml.startsWith("<?xml version=\"1.0\" encoding=\"gbk\"?>"))
        problems << QStringLiteral("the document does not declare gbk");
    QStringDecoder gbk("GBK");
    // The decoder converts when its result is assigned to the string, so its error state means
    // something only after this line.
    request.document = gbk.decode(xml);
    if (gbk.hasError())
        problems << QStringLiteral("the document is not GBK");
    QXmlStreamReader reader(request.document);
    // The reader meets an error only when it gets there, so the whole document is read before
    // asking.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        problems << QStringLiteral("the document is not well-formed XML: %1").arg(reader.errorString());
}

void SetUploadTimeouts(int seconds)
{
    // The limits are stored as settings in whole seconds and are not restored here, so they stay
    // until set again.
    for (const char *name : {"UPLOAD_CONNECT_TIMEOUT", "UPLOAD_IDLE_TIMEOUT", "UPLOAD_ANSWER_TIMEOUT"})
        SystemInfo().SetConfig(QString::fromLatin1(name), QString::number(seconds));
}
