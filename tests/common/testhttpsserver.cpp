/*
 * Runs a local HTTPS server process for tests, with certificates made by openssl in a temporary
 * folder, and deals with it only through files. start must succeed before the other methods mean
 * anything. It makes a CA, a server certificate that the CA signs and a self-signed one, then
 * launches the python3 script and reads the two ports it prints. put, setRoutes, requests and
 * reset work on the root folder that the script serves.
 */
#include "common/testhttpsserver.h"

#include "common/testmedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>

TestHttpsServer::~TestHttpsServer()
{
    if (server.state() != QProcess::NotRunning) {
        // Closing stdin comes first, and the process gets 10 s to exit before it is killed.
        server.closeWriteChannel();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    }
}

bool TestHttpsServer::start(QString *error)
{
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString d = dir.path();
    root = d + QStringLiteral("/root");
    QDir().mkpath(root);
    // A failed openssl call puts its arguments and its stderr into *error.
    auto openssl = [&](const QStringList &args) {
        QByteArray err;
        if (TestMedia::run(QStringLiteral("openssl"), args, nullptr, &err) == 0)
            return true;
        *error = QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromLocal8Bit(err));
        return false;
    };
    QFile ext(d + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)
        || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n")
               < 0)
        return false;
    ext.close();
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters because the CA key and certificate must exist before the server request is
    // signed; the untrusted certificate is self-signed and stands apart.
    if (!openssl(QStringList{"req", "-x509"} + ec
                 + QStringList{"-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                               "/CN=Mirelune test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                               "-addext", "keyUsage=critical,keyCertSign"})
        || !openssl(QStringList{"req"} + ec
                    + QStringList{"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"})
        || !openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                     "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", ext.fileName()})
        || !openssl(QStringList{"req", "-x509"} + ec
                    + QStringList{"-keyout", d + "/untrusted.key", "-out", d + "/untrusted.pem", "-days", "2",
                                  "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}))
        return false;

    const QString script = qEnvironmentVariable("MIRELUNE_SOURCE_DIR") + QStringLiteral("/tests/common/httpsserver.py");
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"), {script, root, d + "/server.pem", d + "/server.key",
                                             d + "/untrusted.pem", d + "/untrusted.key"});
    if (!server.waitForStarted(10000)) {
        *error = QStringLiteral("python3 %1 did not start").arg(script);
        return false;
    }
    // Waits for a whole first line, allowing up to 30 s per read; the line must be "PORTS
    // <trusted> <untrusted>".
    while (!server.canReadLine()) {
        if (!server.waitForReadyRead(30000)) {
            *error = QStringLiteral("the server named no ports");
            return false;
        }
    }
    const QStringList words = QString::fromLatin1(server.readLine()).split(' ');
    if (words.size() != 3 || words[0] != QLatin1String("PORTS")) {
        *error = QStringLiteral("the server said %1").arg(words.join(' '));
        return false;
    }
    port = words[1].toInt();
    // trimmed() drops the newline that ends the last word.
    untrustedPort = words[2].trimmed().toInt();
    return true;
}

void TestHttpsServer::trustTestCa() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list with the test CA alone, so later connections built from the
    // default configuration trust nothing else.
    config.setCaCertificates(QSslCertificate::fromPath(dir.path() + QStringLiteral("/ca.pem")));
    QSslConfiguration::setDefaultConfiguration(config);
}

QString TestHttpsServer::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

QString TestHttpsServer::untrustedHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(untrustedPort);
}

QString TestHttpsServer::url(const QString &path) const
{
    return QStringLiteral("https://") + host() + path;
}

bool TestHttpsServer::put(const QString &path, const QByteArray &data) const
{
    QFile f(root + path);
    // path is appended to root as it stands, so it must start with "/". For example,
    // put("/a/b.bin") makes root/a and then writes root/a/b.bin.
    QDir().mkpath(QFileInfo(f).absolutePath());
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

void TestHttpsServer::setRoutes(const QJsonObject &routes) const
{
    QFile f(root + QStringLiteral("/routes.json"));
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(routes).toJson());
}

QStringList TestHttpsServer::requests() const
{
    // One request per nonempty line; a missing log gives an empty list.
    QFile f(root + QStringLiteral("/requests.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestHttpsServer::reset() const
{
    // Removing the whole root also drops routes.json and requests.log, because both live in it.
    QDir(root).removeRecursively();
    QDir().mkpath(root);
}
