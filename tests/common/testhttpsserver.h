#pragma once

#include "common/childprocess.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real HTTPS server on 127.0.0.1 for download tests (tests/common/httpsserver.py). At
// start the openssl command line makes a test CA, a server certificate that it signs for
// 127.0.0.1 and localhost, and a self-signed certificate for a second port that nobody
// trusts. trustTestCa() makes the test CA the only authority of this process's default
// TLS configuration; nothing is added to the machine's store.
class TestHttpsServer
{
public:
    TestHttpsServer() = default;
    // Stops the server.
    ~TestHttpsServer();

    // False with *error when a certificate or the server cannot be made.
    bool start(QString *error);
    void trustTestCa() const;

    // "127.0.0.1:port" of the trusted port and of the untrusted one.
    QString host() const;
    QString untrustedHost() const;
    // "https://" + host() + path; path starts with "/".
    QString url(const QString &path) const;

    // Serves `data` at `path` (folders made as needed).
    bool put(const QString &path, const QByteArray &data) const;
    // Answers of their own for some paths (see httpsserver.py): {"/a": {"status": 404}}.
    void setRoutes(const QJsonObject &routes) const;
    // The paths asked for since the last reset(), in order.
    QStringList requests() const;
    // Forgets the served files, the routes and the requests.
    void reset() const;

private:
    QTemporaryDir dir;
    QString root;
    ChildProcess server;
    int port = 0;
    int untrustedPort = 0;
};
