#include "upload/HttpClient.h"

#include "upload/HttpStatusLine.h"
#include "upload/SocketActivity.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include <curl/curl.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks at the transfer (progress, abort button) and the
// transfer's thread at its clocks; an abort wakes the transfer at once.
constexpr int kTickMs = 50;
constexpr int kPollMs = 100;

bool curlReady()
{
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

QByteArray schemeOf(const QByteArray &url)
{
    const qsizetype colon = url.indexOf(':');
    return colon < 0 ? QByteArray() : url.left(colon).toLower();
}

enum class Method { Head, Get, Post };

// The method a redirect goes on with, nothing when the status is no redirect. 301, 302,
// 307 and 308 keep the method (and a POST its body); after "303 See Other" the answer
// is fetched with a GET, a HEAD staying a HEAD.
std::optional<Method> redirected(long status, Method method)
{
    if (status == 301 || status == 302 || status == 307 || status == 308)
        return method;
    if (status == 303)
        return method == Method::Head ? Method::Head : Method::Get;
    return std::nullopt;
}

bool isContentHeader(const QByteArray &line)
{
    return line.toLower().startsWith("content-");
}

// The cookie store of the program's run: one for every client, guarded for the transfer
// threads. Kept in memory only.
class RunCookies {
public:
    RunCookies()
    {
        m_share = curl_share_init();
        if (!m_share)
            return;
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &RunCookies::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &RunCookies::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    }
    ~RunCookies() { curl_share_cleanup(m_share); }
    RunCookies(const RunCookies &) = delete;
    RunCookies &operator=(const RunCookies &) = delete;

    CURLSH *share() const { return m_share; }

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<RunCookies *>(self)->m_locks[data].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<RunCookies *>(self)->m_locks[data].unlock();
    }

    CURLSH *m_share = nullptr;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

CURLSH *runCookies()
{
    static RunCookies cookies;
    return cookies.share();
}

} // namespace

// One request, from its first connection to the end of its last redirect. Built and read
// by the waiting thread; run by the transfer's thread, which alone touches the handles,
// the body and the answer while it runs. The counts and the stop flag are shared.
struct HttpClient::Exchange {
    Exchange(const HttpRequest &r, CURL *e, CURLM *m, const QByteArray &defaultCa, std::vector<qintptr> &s)
        : request(r), easy(e), multi(m), caFile(request.caFile.isEmpty() ? defaultCa : request.caFile), sockets(s)
    {
        for (const QByteArray &line : request.headers) {
            headerList = curl_slist_append(headerList, line.constData());
            // A GET after "303 See Other" carries no body, so none of its headers.
            if (!isContentHeader(line))
                bodilessHeaderList = curl_slist_append(bodilessHeaderList, line.constData());
        }
        // Sent whole at once, as the bureau's peers expect: no waiting for "100 Continue".
        if (request.body)
            headerList = curl_slist_append(headerList, "Expect:");
    }
    ~Exchange()
    {
        curl_slist_free_all(headerList);
        curl_slist_free_all(bodilessHeaderList);
    }

    TransferCounts counts() const { return {sent.load(), sendTotal.load(), received.load(), receiveTotal.load()}; }

    void run();
    HttpAnswer::End runHop(const QByteArray &url);
    void configure(const QByteArray &url);
    bool timedOut();
    bool sendsBody() const { return method == Method::Post; }

    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *buffer, size_t size, size_t count, void *self);
    static int onSeek(void *self, curl_off_t offset, int origin);
    static int onProgress(void *self, curl_off_t receiveTotal, curl_off_t received, curl_off_t sendTotal,
                          curl_off_t sent);
    static int onConnected(void *self, char *, char *, int, int);
    static int onSocketOpened(void *list, curl_socket_t socket, curlsocktype purpose);
    static int onSocketClosed(void *list, curl_socket_t socket);

    const HttpRequest &request;
    CURL *easy;
    CURLM *multi;
    QByteArray caFile;
    curl_slist *headerList = nullptr;
    curl_slist *bodilessHeaderList = nullptr;
    Method method = Method::Head;

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<qint64> sent{0}, sendTotal{0}, received{0}, receiveTotal{0};

    HttpAnswer answer;
    char errorText[CURL_ERROR_SIZE] = {};
    qint64 bodyOffset = 0;
    bool connected = false;
    Clock::time_point lastActivity;
    bool answerClockRunning = false;
    Clock::time_point answerClockStart;
    bool statusLineNext = true; // the next header line starts an answer
    bool interimAnswer = false; // the answer being read is a 1xx one
    bool inHeaderBlock = false;
    bool headersTooLarge = false;
    bool malformed = false;
    std::vector<qintptr> &sockets; // the client's open sockets
};

void HttpClient::Exchange::run()
{
    QByteArray url = request.url;
    method = request.body ? Method::Post : Method::Head;
    for (int hop = 0;; ++hop) {
        answer.end = runHop(url);
        if (answer.end != HttpAnswer::End::Completed)
            return;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        char *location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        const std::optional<Method> nextMethod = redirected(answer.status, method);
        if (!nextMethod || !location)
            return;
        const QByteArray next(location);
        if (hop == kMaximumRedirects) {
            answer.end = HttpAnswer::End::Failed;
            answer.error = QStringLiteral("more than %1 redirects").arg(kMaximumRedirects);
            return;
        }
        if (schemeOf(url) == "https" && schemeOf(next) != "https") {
            answer.end = HttpAnswer::End::Failed;
            answer.error = QStringLiteral("redirect from https to %1 refused").arg(QString::fromLatin1(next));
            return;
        }
        url = next;
        method = *nextMethod;
    }
}

HttpAnswer::End HttpClient::Exchange::runHop(const QByteArray &url)
{
    bodyOffset = 0;
    sent = 0;
    sendTotal = sendsBody() ? request.body->size() : 0;
    received = 0;
    receiveTotal = 0;
    connected = false;
    answerClockRunning = false;
    statusLineNext = true;
    interimAnswer = false;
    inHeaderBlock = false;
    answer.statusLine.clear();
    answer.headerLines.clear();
    errorText[0] = '\0';
    configure(url);

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        answer.error = QStringLiteral("the transfer could not start");
        return HttpAnswer::End::Failed;
    }
    HttpAnswer::End end = HttpAnswer::End::Completed;
    bool done = false;
    for (;;) {
        int running = 0;
        CURLMcode code = curl_multi_perform(multi, &running);
        if (code == CURLM_OK && running == 0) {
            done = true;
            break;
        }
        if (code == CURLM_OK && stopRequested)
            end = HttpAnswer::End::Aborted;
        else if (code == CURLM_OK && timedOut())
            end = HttpAnswer::End::TimedOut;
        else if (code == CURLM_OK)
            code = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        if (code != CURLM_OK) {
            end = HttpAnswer::End::Failed;
            answer.error = QString::fromUtf8(curl_multi_strerror(code));
        }
        if (end != HttpAnswer::End::Completed)
            break;
    }
    if (done) {
        int left = 0;
        CURLcode result = CURLE_OK;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        if (headersTooLarge)
            end = HttpAnswer::End::HeadersTooLarge;
        else if (malformed || (result == CURLE_OK && (statusLineNext || inHeaderBlock)))
            end = HttpAnswer::End::Malformed;
        else if (result == CURLE_OPERATION_TIMEDOUT)
            end = HttpAnswer::End::TimedOut;
        else if (result != CURLE_OK)
            end = HttpAnswer::End::Failed;
        if (end == HttpAnswer::End::Malformed)
            answer.error = QStringLiteral("malformed answer: %1").arg(QString::fromLatin1(answer.statusLine));
        else if (result != CURLE_OK)
            answer.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
    }
    curl_multi_remove_handle(multi, easy);
    return end;
}

// Every option a request depends on is set for each request. (The handle is not reset
// between requests: the library's reset loses the cookie engine's file list.)
void HttpClient::Exchange::configure(const QByteArray &url)
{
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // A request on a connection of its own is never repeated by the library when that
    // connection breaks: the bureau gets each package once.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeouts.connectMs));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.isEmpty() ? nullptr : caFile.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, sendsBody() ? headerList : bodilessHeaderList);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Exchange::onRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Exchange::onSeek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    // The list outlives every connection, also one the library closes only at its cleanup.
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Exchange::onSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Exchange::onSocketClosed);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &sockets);
    switch (method) {
    case Method::Post:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
        break;
    case Method::Get:
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case Method::Head:
        curl_easy_setopt(easy, CURLOPT_POST, 0L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    }
}

bool HttpClient::Exchange::timedOut()
{
    const Clock::time_point now = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // Bytes the library holds back (a header line not yet complete) count too.
    for (const qintptr socket : sockets) {
        if (const std::optional<qint64> since = MillisecondsSinceLastReceipt(socket))
            lastActivity = std::max(lastActivity, now - std::chrono::milliseconds(*since));
    }
    if (connected && ms(now - lastActivity) > request.timeouts.idleMs)
        return true;
    return answerClockRunning && ms(now - answerClockStart) > request.timeouts.answerMs;
}

// Each header line exactly as the server sent it. The first line of a hop, and the first
// after the header block of an interim (1xx) answer, is a status line: it starts the
// block of the next answer (an interim "100 Continue", a redirect, the final one) and
// must be one the program reads itself. Lines after the final answer's blank line (a
// chunked body's trailer) are no headers of the answer.
size_t HttpClient::Exchange::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *x = static_cast<Exchange *>(self);
    const size_t length = size * count;
    x->lastActivity = Clock::now();
    QByteArrayView line(data, qsizetype(length));
    if (x->statusLineNext) {
        QByteArrayView withoutBreak = line;
        if (withoutBreak.endsWith('\n'))
            withoutBreak.chop(1);
        if (withoutBreak.endsWith('\r'))
            withoutBreak.chop(1);
        x->answer.statusLine = withoutBreak.toByteArray();
        x->answer.headerLines.clear();
        x->statusLineNext = false;
        const std::optional<int> code = HttpStatusCode(line);
        if (!code) {
            x->malformed = true;
            return 0;
        }
        x->interimAnswer = *code >= 100 && *code <= 199;
        x->inHeaderBlock = true;
        return length;
    }
    if (!x->inHeaderBlock)
        return length;
    if (line == "\r\n" || line == "\n") {
        x->inHeaderBlock = false;
        x->statusLineNext = x->interimAnswer;
        return length;
    }
    if (x->answer.headerLines.size() + qsizetype(length) > kMaximumHeaderBlock) {
        x->headersTooLarge = true;
        return 0;
    }
    x->answer.headerLines.append(line);
    return length;
}

size_t HttpClient::Exchange::onBody(char *, size_t size, size_t count, void *self)
{
    static_cast<Exchange *>(self)->lastActivity = Clock::now();
    return size * count; // counted by the progress, kept nowhere
}

size_t HttpClient::Exchange::onRead(char *buffer, size_t size, size_t count, void *self)
{
    auto *x = static_cast<Exchange *>(self);
    if (!x->request.body)
        return 0;
    const qint64 copied = x->request.body->read(x->bodyOffset, buffer, qint64(size * count));
    if (copied < 0)
        return CURL_READFUNC_ABORT;
    x->bodyOffset += copied;
    return size_t(copied);
}

int HttpClient::Exchange::onSeek(void *self, curl_off_t offset, int origin)
{
    auto *x = static_cast<Exchange *>(self);
    if (!x->request.body || origin != SEEK_SET || offset < 0 || offset > x->request.body->size())
        return CURL_SEEKFUNC_CANTSEEK;
    x->bodyOffset = offset;
    return CURL_SEEKFUNC_OK;
}

int HttpClient::Exchange::onProgress(void *self, curl_off_t receiveTotal, curl_off_t received, curl_off_t,
                                     curl_off_t sent)
{
    auto *x = static_cast<Exchange *>(self);
    if (sent != x->sent.load() || received != x->received.load())
        x->lastActivity = Clock::now();
    x->sent = sent;
    x->received = received;
    x->receiveTotal = receiveTotal;
    if (!x->answerClockRunning && x->sendsBody() && sent >= x->request.body->size() && x->connected) {
        x->answerClockRunning = true;
        x->answerClockStart = Clock::now();
    }
    return 0;
}

int HttpClient::Exchange::onConnected(void *self, char *, char *, int, int)
{
    auto *x = static_cast<Exchange *>(self);
    x->connected = true;
    x->lastActivity = Clock::now();
    if (!x->sendsBody()) { // a HEAD or GET is sent whole at once: its answer is awaited from here
        x->answerClockRunning = true;
        x->answerClockStart = x->lastActivity;
    }
    return CURL_PREREQFUNC_OK;
}

int HttpClient::Exchange::onSocketOpened(void *list, curl_socket_t socket, curlsocktype)
{
    static_cast<std::vector<qintptr> *>(list)->push_back(qintptr(socket));
    return CURL_SOCKOPT_OK;
}

int HttpClient::Exchange::onSocketClosed(void *list, curl_socket_t socket)
{
    auto *sockets = static_cast<std::vector<qintptr> *>(list);
    sockets->erase(std::remove(sockets->begin(), sockets->end(), qintptr(socket)), sockets->end());
    CloseSocket(qintptr(socket));
    return 0;
}

HttpClient::HttpClient()
{
    if (curlReady()) {
        m_easy = curl_easy_init();
        m_multi = curl_multi_init();
    }
    if (m_easy) {
        // The cookie engine on, its store the run's.
        curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, "");
        if (CURLSH *cookies = runCookies())
            curl_easy_setopt(m_easy, CURLOPT_SHARE, cookies);
        char *caFile = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_CAINFO, &caFile) == CURLE_OK && caFile)
            m_defaultCaFile = caFile;
    }
}

HttpClient::~HttpClient()
{
    if (m_multi)
        curl_multi_cleanup(m_multi);
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

HttpAnswer HttpClient::perform(const HttpRequest &request,
                               const std::function<void(const TransferCounts &)> &progressed,
                               const std::function<bool()> &aborted)
{
    HttpAnswer answer;
    if (aborted()) {
        answer.end = HttpAnswer::End::Aborted;
        return answer;
    }
    if (!m_easy || !m_multi) {
        answer.error = QStringLiteral("libcurl could not be started");
        return answer;
    }

    Exchange exchange(request, m_easy, m_multi, m_defaultCaFile, m_sockets);
    m_running = &exchange;
    QEventLoop loop;
    std::thread transfer([&exchange, &loop] {
        exchange.run();
        exchange.finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    TransferCounts shown;
    const auto deliver = [&] {
        const TransferCounts now = exchange.counts();
        if (now == shown)
            return;
        shown = now;
        progressed(now);
    };
    bool inTick = false;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (inTick || exchange.finished)
            return;
        inTick = true;
        deliver();
        if (aborted())
            stop();
        inTick = false;
    });
    tick.start();
    loop.exec();
    tick.stop();
    // The program is ending (its quit ends every waiting loop): give the request up.
    if (!exchange.finished)
        stop();
    transfer.join();
    m_running = nullptr;

    answer = exchange.answer;
    if (answer.end != HttpAnswer::End::Aborted)
        deliver();
    return answer;
}

void HttpClient::ForgetCookies()
{
    CURLSH *cookies = curlReady() ? runCookies() : nullptr;
    CURL *easy = cookies ? curl_easy_init() : nullptr;
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_SHARE, cookies);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

void HttpClient::stop()
{
    if (!m_running)
        return;
    m_running->stopRequested = true;
    curl_multi_wakeup(m_multi);
}
