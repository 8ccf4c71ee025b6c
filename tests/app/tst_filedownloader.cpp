// Downloads from a real HTTPS server on 127.0.0.1 whose test CA only this process
// trusts: answers, redirects, size limits, refusals and a disk that fills up mid-way.

#include "app/filedownloader.h"
#include "common/testhttpsserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

namespace {

// Set once in main, before the application object exists; fullDisk skips unless it is true.
bool privateMounts = false;

// Run before any thread exists: mounts made by the test then live in a namespace of its
// own and vanish with the process, whatever becomes of it.
bool enterPrivateMountNamespace()
{
    // Marking / as private and recursive keeps later mounts from spreading to the parent
    // namespace; both steps need privileges, and either one failing gives false.
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The bytes follow from the index, so data that is cut short, shifted or repeated cannot compare
// equal: i=1 gives 13, and i=509 gives (6617+1)&255 = 218.
QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 13 + i / 509) & 255);
    return data;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // "<missing>" cannot equal any expected payload, so a missing file fails the comparison
    // instead of matching empty data.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// JSON written with ' for " (the fixtures hold no apostrophes).
QString json(const char *text)
{
    // The result is a QString, so callers can fill in %1 with arg() afterwards.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

QJsonObject routes(const QString &text)
{
    // Text that is not valid JSON yields an empty object. Text already passed through json() has
    // no apostrophes left, so the second replacement changes nothing.
    return QJsonDocument::fromJson(QString(text).replace(QLatin1Char('\''), QLatin1Char('"')).toUtf8()).object();
}

} // namespace

class TestFileDownloader : public QObject
{
    Q_OBJECT

    TestHttpsServer server;
    // One folder serves the whole run; each transfer row works in a subfolder named after its data
    // tag.
    QTemporaryDir dir;
    // 300000 bytes, so the limit rows at 300000 and 299999 fall exactly on each side of its size.
    const QByteArray data = pattern(300000);

    // The downloader is bound to this origin; a URL with another scheme, host or port is refused.
    QUrl origin(const QString &host) const { return QUrl(QStringLiteral("https://") + host); }

    void serveFiles()
    {
        // Called at the start of each test function so every row sees the same three files.
        server.reset();
        QVERIFY(server.put(QStringLiteral("/data.bin"), data));
        // The stored path keeps %2F encoded. If it were decoded and used as a file name, it would
        // climb out of the target folder.
        QVERIFY(server.put(QStringLiteral("/files/..%2F..%2Fescaped"), data));
        // 1 MiB, far more than the 64 KiB file system that fullDisk mounts.
        QVERIFY(server.put(QStringLiteral("/big.bin"), pattern(1 << 20)));
    }


private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        server.trustTestCa();
    }

    void transfer_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        // answers are per-path routes for the server, e.g. a status, a redirect location, or
        // "unsized" to send no length.
        QTest::addColumn<QJsonObject>("answers");
        QTest::addColumn<qint64>("limit");
        // error holds the expected errorOccurred text; empty means success. asked lists the
        // request paths the server should see, in order.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("asked");

        const QString host = server.host();
        const QString other = QStringLiteral("https://localhost:%1/data.bin").arg(host.section(':', 1));
        // 16 MiB, a limit no served file reaches.
        const qint64 big = 1 << 24;
        const QStringList data{QStringLiteral("/data.bin")};
        // A followed redirect makes two requests; a refused one stops after /moved.
        const QStringList moved{QStringLiteral("/moved"), QStringLiteral("/data.bin")};
        const QStringList movedOnly{QStringLiteral("/moved")};
        QTest::addRow("to memory") << false << host << "/data.bin" << QJsonObject() << big << QString() << data;
        QTest::addRow("to a file") << true << host << "/data.bin" << QJsonObject() << big << QString() << data;
        QTest::addRow("to a file, no stated length")
            << true << host << "/data.bin" << routes("{'/data.bin': {'unsized': true}}") << big << QString() << data;
        // A limit equal to the size passes, and the 299999 rows fail, so the limit counts the
        // bytes allowed.
        QTest::addRow("exactly the limit") << true << host << "/data.bin" << QJsonObject() << qint64(300000)
                                           << QString() << data;
        // The saved name is the caller's, whatever the URL's path decodes to.
        QTest::addRow("a path that decodes to ../../escaped")
            << true << host << "/files/..%2F..%2Fescaped" << QJsonObject() << big << QString()
            << QStringList{QStringLiteral("/files/..%2F..%2Fescaped")};
        QTest::addRow("redirected on the same host")
            << true << host << "/moved"
            << routes(json("{'/moved': {'status': 302, 'location': '%1'}}").arg(server.url("/data.bin")))
            << big << QString() << moved;
        QTest::addRow("not found") << true << host << "/absent.bin" << QJsonObject() << big
                                   << QStringLiteral("Error transferring %1 - server replied: Not Found")
                                          .arg(server.url("/absent.bin"))
                                   << QStringList{QStringLiteral("/absent.bin")};
        // A 2xx status other than those the downloader takes is still reported as a failure.
        QTest::addRow("status 203") << true << host << "/data.bin" << routes("{'/data.bin': {'status': 203}}")
                                    << big
                                    << QStringLiteral("Unexpected answer from %1 (HTTP status 203).")
                                           .arg(server.url("/data.bin"))
                                    << data;
        QTest::addRow("redirected to another host")
            << true << host << "/moved"
            << routes(json("{'/moved': {'status': 302, 'location': '%1'}}").arg(other)) << big
            << QStringLiteral("Refused %1: only https on %2 is fetched.").arg(other, host) << movedOnly;
        QTest::addRow("redirected to http")
            << true << host << "/moved"
            << routes(json("{'/moved': {'status': 302, 'location': 'http://%1/data.bin'}}")
                          .arg(host)
                          )
            << big << QStringLiteral("Insecure redirect") << movedOnly;
        QTest::addRow("over the limit, stated") << true << host << "/data.bin" << QJsonObject() << qint64(299999)
                                                << QStringLiteral("The answer from %1 is larger than 299999 bytes.")
                                                       .arg(server.url("/data.bin"))
                                                << data;
        // With no stated length, a memory transfer must still stop once the bytes received pass
        // the limit.
        QTest::addRow("over the limit, unstated")
            << false << host << "/data.bin" << routes("{'/data.bin': {'unsized': true}}") << qint64(299999)
            << QStringLiteral("The answer from %1 is larger than 299999 bytes.").arg(server.url("/data.bin")) << data;
        // The handshake fails, so no request ever reaches the server.
        QTest::addRow("untrusted certificate") << true << server.untrustedHost() << "/data.bin" << QJsonObject()
                                               << big << QStringLiteral("SSL handshake failed") << QStringList();
    }

    // Each transfer ends in exactly one signal; a failed one leaves no file and nothing
    // of it running.
    void transfer()
    {
        QFETCH(bool, toFile);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QJsonObject, answers);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        QFETCH(QStringList, asked);
        serveFiles();
        // Routes are set after serveFiles so each row applies only its own answers.
        server.setRoutes(answers);

        // The folder does not exist yet; downloadToFile creates it.
        const QString folder = dir.filePath(QStringLiteral("transfer/%1").arg(QTest::currentDataTag()));
        FileDownloader downloader(origin(host));
        downloader.setSizeLimit(limit);
        QSignalSpy finished(&downloader, &FileDownloader::finished);
        QSignalSpy failed(&downloader, &FileDownloader::errorOccurred);
        const QString url = QStringLiteral("https://") + host + path;
        // The buffer starts as "old". On failure it must be left untouched; on success it must
        // hold exactly the data, not data after "old".
        QByteArray buffer("old");
        QString filePath, text;
        // Both calls return whether the transfer started; if it did not, text holds the reason.
        const bool started = toFile
                                 ? downloader.downloadToFile(url, folder, QStringLiteral("Mirelune Installer.download"),
                                                             &filePath, &text)
                                 : downloader.downloadToBuffer(url, &buffer, &text);
        QVERIFY2(started, qPrintable(text));
        // Up to 30 s for either signal; exactly-once is checked separately below.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() > 0, 30000);
        if (error.isEmpty()) {
            QCOMPARE(failed.count(), 0);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(toFile ? readAll(filePath) : buffer, data);
            if (toFile)
                QCOMPARE(filePath, folder + QStringLiteral("/Mirelune Installer.download"));
        } else {
            // The transfer's manager gone: nothing of it can arrive any more.
            QTRY_VERIFY_WITH_TIMEOUT(downloader.findChildren<QNetworkAccessManager *>().isEmpty(), 30000);
            // Delivers any queued signals before they are counted, so a late second signal would
            // be caught.
            QCoreApplication::processEvents();
            QCOMPARE(finished.count(), 0);
            QCOMPARE(failed.count(), 1);
            // The first argument of errorOccurred is the message.
            QCOMPARE(failed.at(0).at(0).toString(), error);
            QCOMPARE(buffer, QByteArray("old"));
        }
        // A failed transfer leaves no partial file in its folder.
        if (toFile)
            QCOMPARE(QDir(folder).entryList(QDir::Files),
                     error.isEmpty() ? QStringList{QStringLiteral("Mirelune Installer.download")} : QStringList());
        // From transfer/<tag>/, ../../escaped would land at the top of the temporary folder, so
        // this is where an escape would show.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("escaped"))));
        // E.g. a redirect to another host must have asked only for /moved.
        QCOMPARE(server.requests(), asked);
    }

    void refusedAtOnce_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString host = server.host();
        // A plain file made in refusedAtOnce: no folder can be created under it, so blocker/sub
        // cannot be made.
        const QString blocker = dir.filePath(QStringLiteral("a-file"));
        const QString data = server.url("/data.bin");
        QTest::addRow("http") << QStringLiteral("http://%1/data.bin").arg(host) << dir.path() << "x"
                              << QStringLiteral("Refused http://%1/data.bin: only https on %1 is fetched.").arg(host);
        QTest::addRow("another host") << QStringLiteral("https://localhost:%1/data.bin").arg(host.section(':', 1))
                                      << dir.path() << "x"
                                      << QStringLiteral("Refused https://localhost:%1/data.bin: only https on %2 is fetched.")
                                             .arg(host.section(':', 1), host);
        // Same address, but the untrusted server's port, which does not match the bound origin.
        QTest::addRow("another port") << QStringLiteral("https://%1/data.bin").arg(server.untrustedHost()) << dir.path()
                                      << "x"
                                      << QStringLiteral("Refused https://%1/data.bin: only https on %2 is fetched.")
                                             .arg(server.untrustedHost(), host);
        QTest::addRow("a folder that cannot be made")
            << data << blocker + QStringLiteral("/sub") << "x"
            << QStringLiteral("The directory %1/sub is not accessible.").arg(blocker);
        // The name "transfer" is an existing folder (made in refusedAtOnce), so creating the file
        // fails with "File exists".
        QTest::addRow("a name that is a folder")
            << data << dir.path() << "transfer"
            << QStringLiteral("Failed to create %1/transfer (File exists).").arg(dir.path());
    }

    void refusedAtOnce()
    {
        QFETCH(QString, url);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, error);
        serveFiles();
        QFile blocker(dir.filePath(QStringLiteral("a-file")));
        // Opening for writing creates an empty file, which stands where the "sub" row needs a
        // folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // mkpath also succeeds when the folder already exists from the transfer rows.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("transfer"))));

        FileDownloader downloader(origin(server.host()));
        QSignalSpy finished(&downloader, &FileDownloader::finished);
        QSignalSpy failed(&downloader, &FileDownloader::errorOccurred);
        QString filePath, text;
        // Every refusal comes back at once as a false return with the message, not later as a
        // signal.
        QVERIFY(!downloader.downloadToFile(url, folder, name, &filePath, &text));
        QCOMPARE(text, error);
        QCoreApplication::processEvents();
        QCOMPARE(finished.count() + failed.count(), 0);
        // Nothing was fetched: each refusal happens before any connection.
        QVERIFY(server.requests().isEmpty());
    }

    // A 64 KiB file system under a 1 MiB download.
    void fullDisk()
    {
        if (!privateMounts)
            QSKIP("mounting a small file system needs root");
        serveFiles();
        const QString folder = dir.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(folder));
        // A 64 KiB tmpfs over the folder; it is left with the process's private namespace even if
        // the test dies.
        QVERIFY(mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") == 0);
        const QString target = folder + QStringLiteral("/downloads");
        {
            FileDownloader downloader(origin(server.host()));
            QSignalSpy finished(&downloader, &FileDownloader::finished);
            QSignalSpy failed(&downloader, &FileDownloader::errorOccurred);
            QString filePath, text;
            QVERIFY2(downloader.downloadToFile(server.url("/big.bin"), target, QStringLiteral("tool.download"),
                                               &filePath, &text),
                     qPrintable(text));
            QTRY_VERIFY_WITH_TIMEOUT(failed.count() > 0, 30000);
            // The transfer's manager gone: nothing of it can arrive any more.
            QTRY_VERIFY_WITH_TIMEOUT(downloader.findChildren<QNetworkAccessManager *>().isEmpty(), 30000);
            QCoreApplication::processEvents();
            QCOMPARE(failed.count(), 1);
            // The error must report the full disk, not a network fault.
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("I/O failure (No space left on device)"));
            QCOMPARE(finished.count(), 0);
            // The partial download is removed from the full file system.
            QCOMPARE(QDir(target).entryList(QDir::Files), QStringList());
        }
        QCOMPARE(umount(QFile::encodeName(folder).constData()), 0);
    }
};

int main(int argc, char *argv[])
{
    // unshare of the mount namespace works only in a single-threaded process, so this runs before
    // QCoreApplication exists. That is why main is written out instead of using QTEST_MAIN.
    privateMounts = enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestFileDownloader test;
    // The test object lives on main's stack; qExec runs all its slots and returns the failure
    // count as the exit status.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filedownloader.moc"
