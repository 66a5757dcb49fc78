// The send to the bureau for a register of realistic size, through the real command
// (pending records read, data.xml written, packed, checked, posted, marked, list
// reloaded) against a server on 127.0.0.1 that this benchmark runs on a thread of its
// own. The same package is then posted to the same server with `curl -F`, in the same
// run, as the reference for the upload phase. Each send runs in a process of its own (the
// program with its main window and record list), whose peak memory is reported against
// 1.5 times the size of data.xml plus 100 MB.
//
//   bench_send [records] [runs]    (default 50000 records, 3 runs)

#include "BenchProgram.h"
#include "PendingLicenses.h"
#include "core/Dm.h"
#include "core/Errors.h"
#include "core/MessageFlags.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "core/UserInterface.h"
#include "register/Main.h"
#include "upload/SendToBureau.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

namespace {

// The bureau's server reduced to what costs nothing: it reads each request whole, drops
// the body and accepts. One connection at a time, on a thread of its own.
class BenchServer {
public:
    // Binds with port 0, so the system picks a free port and getsockname reads back which one. The
    // socket is already listening when the thread starts, so a client that connects before the
    // first poll waits in the backlog instead of being refused.
    BenchServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            BenchFail(QStringLiteral("the bench server cannot listen on 127.0.0.1"));
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop, join waits for the thread, and only then is the
    // listener closed. Closing it earlier would leave serve() polling a dead descriptor. With no
    // request in progress the join takes at most about one poll interval, 100 ms.
    ~BenchServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/data/uploadServlet?action=upload").arg(m_port); }
    // Body size of the last request that was read to its end, whatever its method; a request that
    // breaks off leaves the earlier value. The server thread writes it while the main thread reads
    // it, hence the atomic.
    qint64 lastBody() const { return m_lastBody; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            // The 100 ms timeout is what lets the loop look at m_stop again when no client comes;
            // a blocking accept would hang the destructor's join.
            if (poll(&waiting, 1, 100) <= 0)
                continue;
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection >= 0) {
                answer(connection);
                close(connection);
            }
        }
    }

    // Reads up to the blank line that ends the headers, then counts body bytes up to
    // Content-Length, overwriting the same buffer so that a large package costs no memory here.
    // The caller closes the connection, also after the early returns.
    void answer(int connection)
    {
        std::vector<char> buffer(256 * 1024);
        QByteArray head;
        qsizetype headEnd = -1;
        qint64 body = 0;
        while (headEnd < 0) {
            const ssize_t n = read(connection, buffer.data(), buffer.size());
            if (n <= 0)
                return;
            head.append(buffer.data(), n);
            headEnd = head.indexOf("\r\n\r\n");
        }
        qint64 length = 0;
        // The prefix is 15 characters long, and trimmed() removes the space before the number and
        // the '\r' that the split at '\n' leaves: "Content-Length: 42\r" gives 42. Without the
        // header the length stays 0 and no further body is awaited.
        for (const QByteArray &line : head.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The read that completes the headers may already hold the start of the body. With 1000
        // bytes read and the blank line at 300, 1000 - 300 - 4 = 696 bytes of body are counted
        // already.
        body = head.size() - headEnd - 4;
        while (body < length) {
            const ssize_t n = read(connection, buffer.data(), buffer.size());
            if (n <= 0)
                return;
            body += n;
        }
        // Stored before the reply goes out, so whoever has seen the reply also finds the new
        // count.
        m_lastBody = body;
        // A HEAD request gets a plain 200, any other method also the UploadStatus header. Both
        // replies announce the close, since each connection serves one request only.
        const QByteArray reply = head.startsWith("HEAD ")
                                     ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                     : QByteArray("HTTP/1.1 200 OK\r\nUploadStatus: OK\r\nContent-Length: 0\r\n"
                                                  "Connection: close\r\n\r\n");
        if (write(connection, reply.constData(), size_t(reply.size())) < 0)
            return;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lastBody{0};
    std::thread m_thread;
};

// The operator: answers every question with Yes and notes when each box came.
class YesUi : public UserInterface {
public:
    // Returns at once, so no waiting for an operator enters the timings. The clock must have been
    // started before the first box comes.
    int messageBox(const QString &text, const QString &, unsigned) override
    {
        boxes.append({text, clock.nsecsElapsed() / 1e9});
        return mb::IdYes;
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    int execDialog(QObject *) override { return 0; }

    QElapsedTimer clock;
    QList<QPair<QString, double>> boxes;
};

// The progress window of the run: notes when each memo line came.
class TimingProgress : public SilentProgress {
public:
    // Keeps a reference to the clock, not a copy: the clock may be started later but must outlive
    // this object.
    explicit TimingProgress(const QElapsedTimer &clock) : m_clock(clock) {}
    void appendLine(const QString &line) override
    {
        SilentProgress::appendLine(line);
        times.append({line, m_clock.nsecsElapsed() / 1e9});
        // The peak has to be sampled at this very moment, because marking and reloading may raise
        // it further before the run ends.
        if (line == QStringLiteral("上传完成"))
            peakAtUploadEnd = PeakMegabytes();
    }
    // Time in seconds of the first line that begins with the given text. Two memo lines begin with
    // 整理数据完成, so callers must pass enough of the line to tell them apart. A line that never came
    // ends the benchmark instead of passing as a time of zero.
    double at(const QString &start) const
    {
        for (const auto &[line, time] : times)
            if (line.startsWith(start))
                return time;
        BenchFail(QStringLiteral("the memo never showed %1").arg(start));
    }
    QList<QPair<QString, double>> times;
    long peakAtUploadEnd = 0;

private:
    const QElapsedTimer &m_clock;
};

// One send through the command, in this process: prints its stages and memory as
// "key value" lines for the parent.
int sendOnce(const QString &appDir)
{
    YesUi ui;
    TfrmDm dm;
    OpenBenchProgram(appDir, ui, dm);
    // All runs share one database and a successful send marks its records, so without this reset
    // the second run would find nothing to send.
    QSqlQuery reset(Dm().adoConn());
    if (!reset.exec(QStringLiteral("update S_license set STATUS=0")))
        BenchFail(QStringLiteral("cannot make the records pending again"));
    TfrmMain main;
    // The list is loaded before the first memory reading, so that its rows count as the program's
    // own size and not as growth caused by the command.
    main.ReloadList();
    const long before = PeakMegabytes();

    // The progress object dies with the run: its notes are kept.
    TimingProgress notes(ui.clock);
    // Hands its notes over in its destructor, the last moment they exist. The target must
    // therefore outlive it, and the times can be read only once the run has destroyed its progress
    // object.
    struct Kept : TimingProgress {
        TimingProgress *out;
        Kept(const QElapsedTimer &clock, TimingProgress *o) : TimingProgress(clock), out(o) {}
        ~Kept() override
        {
            out->times = times;
            out->peakAtUploadEnd = peakAtUploadEnd;
        }
    };
    SendToBureauRun run(main);
    run.newProgress = [&]() -> std::unique_ptr<Progress> { return std::make_unique<Kept>(ui.clock, &notes); };
    // Started only now, so opening the database and loading the list are not timed; every time
    // noted below counts from here.
    ui.clock.start();
    RunCommand([&] { run.execute(); });
    const double end = ui.clock.nsecsElapsed() / 1e9;

    // Success is judged by the last box alone. An error box at the end, or no box at all, stops
    // the benchmark before any stage is printed.
    if (ui.boxes.isEmpty() || ui.boxes.last().first != QStringLiteral("上传成功！"))
        BenchFail(
            QStringLiteral("the send did not succeed: %1").arg(ui.boxes.isEmpty() ? QString() : ui.boxes.last().first));
    // The first box is the question before the send and the last one the success message. The
    // check is timed from the first, marking ends at the last, and the reload is what remains
    // until the command returns.
    const double question = ui.boxes.first().second;
    const double accepted = ui.boxes.last().second;
    std::printf("prepare %.3f\n", notes.at(QStringLiteral("整理数据完成，共有")));
    std::printf("check %.3f\n", notes.at(QStringLiteral("网络正常")) - question);
    std::printf("upload %.3f\n",
                notes.at(QStringLiteral("上传完成")) - notes.at(QStringLiteral("整理数据完成，开始上传")));
    std::printf("mark %.3f\n", accepted - notes.at(QStringLiteral("上传完成")));
    std::printf("reload %.3f\n", end - accepted);
    std::printf("peak-before %ld\n", before);
    std::printf("peak-upload %ld\n", notes.peakAtUploadEnd);
    std::printf("peak %ld\n", PeakMegabytes());
    const QString line = notes.times.value(1).first; // 整理数据完成，共有N条记录在文件P中。
    // Cuts the path out between 在文件, three characters, and the closing 中。, two characters. With 5
    // records and the path /t/a.zip the line has 26 characters and the path starts at 16, so 26 -
    // 16 - 2 = 8 characters are taken.
    const qsizetype from = line.indexOf(QStringLiteral("在文件")) + 3;
    const QString package = line.mid(from, line.size() - from - 2);
    std::printf("package %s\n", qPrintable(package));
    std::printf("verify %s\n", qPrintable(UploadProtocol::MakeVerifyCode(package)));
    return 0;
}

// Uncompressed size of the archive's first entry, which is taken to be data.xml, or -1 if the
// archive cannot be opened or has no entry. The archive is only read, so it is discarded rather
// than closed with a write.
qint64 dataXmlBytes(const QString &package)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &error);
    zip_stat_t stat;
    const bool found = archive && zip_stat_index(archive, 0, 0, &stat) == 0;
    if (archive)
        zip_discard(archive);
    return found ? qint64(stat.size) : -1;
}

// Runs this same program with --send and waits for it without a time limit. Its standard output is
// captured for parsing, while its error output goes straight to the console.
QMap<QString, QString> runChild(const QString &appDir)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--send"), appDir});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        BenchFail(QStringLiteral("the send process failed"));
    QMap<QString, QString> values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        // Splits at the first space only, so a package path that contains spaces stays whole.
        // Lines without a key and a space, such as the empty one at the end, are skipped.
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            values.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return values;
}

// Posts the package as a multipart form and returns the seconds from starting curl to its exit,
// process start included. DataFile carries the path as text; only the field with the @ sends the
// file's content.
double curlPost(const BenchServer &server, const QString &package, const QString &verifyCode)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    // No "Expect: 100-continue" wait, as the program does not wait either.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
                QStringLiteral("Expect:"), QStringLiteral("-F"), QStringLiteral("DataFile=") + package,
                QStringLiteral("-F"), QStringLiteral("VerifyCode=") + verifyCode, QStringLiteral("-F"),
                QStringLiteral("upload="), QStringLiteral("-F"), QStringLiteral("upload=@%1").arg(package),
                server.url()});
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
        BenchFail(QStringLiteral("curl failed (%1): %2")
                      .arg(curl.exitCode())
                      .arg(QString::fromLocal8Bit(curl.readAllStandardError())));
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is built, which reads it. A platform chosen in the
    // environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The child branches off before the server and the temporary directory are created: it works
    // in the parent's directory and posts to the parent's server.
    if (argc == 3 && QByteArray(argv[1]) == "--send")
        return sendOnce(QString::fromLocal8Bit(argv[2]));
    const int records = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;

    BenchServer server;
    QTemporaryDir dir;
    const QString appDir = dir.path() + QLatin1Char('/');
    {
        YesUi ui;
        TfrmDm dm;
        OpenBenchProgram(appDir, ui, dm);
        SystemInfo().SetZoneCode(QStringLiteral("11000000"));
        SystemInfo().SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
        // The child is given nothing but the directory, so the server's address with its chosen
        // port has to reach it through the settings stored here.
        SystemInfo().SetIp(server.url());
        QElapsedTimer timer;
        timer.start();
        InsertPendingLicenses(records);
        std::printf("generated %d pending records in %.2f s (not timed below)\n\n", records,
                    timer.nsecsElapsed() / 1e9);
        // The user interface object ends with this block, so the pointer to it is withdrawn first.
        // The block also closes the parent's database objects before a child opens the same
        // directory.
        Share().setUserInterface(nullptr);
    }

    std::vector<double> ours, theirs, ratios;
    for (int run = 1; run <= runs; ++run) {
        const QMap<QString, QString> send = runChild(appDir);
        const QString package = send.value(QStringLiteral("package"));
        const qint64 packageBytes = QFileInfo(package).size();
        // The multipart body holds the whole package plus the form's own text, so it must be
        // strictly larger than the file. This has to be checked before curl posts, which
        // overwrites the count.
        if (server.lastBody() <= packageBytes)
            BenchFail(QStringLiteral("the server did not receive the package"));
        const double curl = curlPost(server, package, send.value(QStringLiteral("verify")));
        const double upload = send.value(QStringLiteral("upload")).toDouble();
        const double xmlMegabytes = dataXmlBytes(package) / 1048576.0;
        const long peak = send.value(QStringLiteral("peak")).toLong();
        ours.push_back(upload);
        theirs.push_back(curl);
        // The ratio is kept per run, as both uploads of a run meet similar load. The median of the
        // ratios can differ from the ratio of the medians: uploads 1.0, 1.2, 3.0 against curl 1.0,
        // 1.0, 3.0 give 1.0, not 1.2.
        ratios.push_back(upload / curl);
        std::printf("run %d: %d records, data.xml %.1f MB, package %.1f MB\n", run, records, xmlMegabytes,
                    packageBytes / 1048576.0);
        for (const char *stage : {"prepare", "check", "upload", "mark", "reload"})
            std::printf("  stage: %-8s %8.3f s\n", stage, send.value(QString::fromLatin1(stage)).toDouble());
        std::printf("  reference: curl -F  %8.3f s   upload / curl = %.2f (target <= 1.2)\n", curl, upload / curl);
        const long before = send.value(QStringLiteral("peak-before")).toLong();
        // The allowance grows with the data: a data.xml of 40 MB gives 1.5 x 40 + 100 = 160 MB.
        std::printf("  peak memory of the process: %ld MB; target 1.5 x data.xml + 100 MB = %.0f MB\n", peak,
                    1.5 * xmlMegabytes + 100);
        std::printf("    before the command (program, main window, list of %d rows): %ld MB\n", records, before);
        std::printf("    up to the upload's end: %ld MB; the command's own growth in all: %ld MB\n",
                    send.value(QStringLiteral("peak-upload")).toLong(), peak - before);
        // Divides by the sum of the five stages. The short gaps between them, such as from the end
        // of the preparation to the question, are not included.
        std::printf("  records per second through the whole command: %.0f\n",
                    records / (send.value(QStringLiteral("prepare")).toDouble() +
                               send.value(QStringLiteral("check")).toDouble() + upload +
                               send.value(QStringLiteral("mark")).toDouble() +
                               send.value(QStringLiteral("reload")).toDouble()));
    }
    std::printf("\nmedian of %d runs: upload %.3f s, curl -F %.3f s, ratio %.2f (target <= 1.2)\n", runs, Median(ours),
                Median(theirs), Median(ratios));
    return 0;
}
