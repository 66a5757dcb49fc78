// The local bureau server on its own, for trying the send command by hand:
//   bureau_server <port> <verification addend>
// It listens on 127.0.0.1 only, accepts every upload and prints what it found wrong.
#include "BureauServer.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bureau_server <port> <verification addend>\n");
        return 2;
    }
    BureauServer server(quint16(QByteArray(argv[1]).toUInt()));
    server.setVerifyAddend(QByteArray(argv[2]).toInt());
    server.onRequest([](const BureauServer::Request &request) {
        std::printf("%s %s", request.method.constData(), request.target.constData());
        if (request.method == "POST")
            std::printf(": %lld bytes of package, %s", qlonglong(request.package.size()),
                        request.problems.isEmpty() ? "as expected"
                                                   : qPrintable(request.problems.join(QStringLiteral("; "))));
        std::printf("\n");
        std::fflush(stdout);
    });
    std::printf("listening on %s\n", qPrintable(server.url()));
    std::fflush(stdout);
    return app.exec();
}
