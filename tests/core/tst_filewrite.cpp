#include "core/FileWrite.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

// A write that a file size limit cuts short fails with the system's reason.
class TestFileWrite : public QObject {
    Q_OBJECT
private slots:
    void wholeWrite();
    void sizeLimitGivesTheReason();
};

void TestFileWrite::wholeWrite()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("out")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes(300000, 'x');
    QVERIFY(WriteAll(file, bytes));
    file.close();
    QCOMPARE(file.size(), bytes.size());
}

void TestFileWrite::sizeLimitGivesTheReason()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("out")));
    QVERIFY(file.open(QIODevice::WriteOnly));

    // Limit this process's file size for the one write, then lift it again.
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = before;
    limited.rlim_cur = 100000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = WriteAll(file, QByteArray(300000, 'x'));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!written);
    QCOMPARE(file.errorString(), QString::fromLocal8Bit(strerror(EFBIG)));
}

QTEST_GUILESS_MAIN(TestFileWrite)
#include "tst_filewrite.moc"
