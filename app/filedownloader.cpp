/*
 * Runs one GET at a time. downloadToBuffer or downloadToFile releases any earlier transfer, checks
 * the URL against the origin and calls start; from then on the reply's signals drive the work.
 * checkRedirect and checkHeaders can stop a transfer early. partialDataReady and dataReady pass
 * chunks to take, which checks the final URL, the status and the size before storing them.
 * dataReady ends with finished(). Every failure after start goes through fail, which detaches and
 * aborts the reply before release clears the transfer state and removes an unfinished file.
 */
#include "app/filedownloader.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <cerrno>
#include <cstring>

#include <unistd.h>

FileDownloader::FileDownloader(const QUrl &origin, QObject *parent) : QObject(parent), origin(origin)
{
}

FileDownloader::~FileDownloader()
{
    release();
}

bool FileDownloader::isAllowed(const QUrl &url, const QUrl &origin)
{
    const QString https = QStringLiteral("https");
    return url.isValid() && origin.isValid() && url.scheme() == https && origin.scheme() == https
           && !origin.host().isEmpty() && url.host().compare(origin.host(), Qt::CaseInsensitive) == 0
           && url.port(443) == origin.port(443) && url.userInfo().isEmpty();
}

QString FileDownloader::refusal(const QUrl &url) const
{
    return QStringLiteral("Refused %1: only https on %2 is fetched.")
        .arg(url.toDisplayString(), origin.authority());
}

bool FileDownloader::downloadToBuffer(const QString &url, QByteArray *buffer, QString *error)
{
    release();
    if (!isAllowed(QUrl(url), origin)) {
        *error = refusal(QUrl(url));
        return false;
    }
    this->buffer = buffer;
    start(url);
    return true;
}

bool FileDownloader::downloadToFile(const QString &url, const QString &directory, const QString &fileName,
                                    QString *filePath, QString *error)
{
    release();
    if (!isAllowed(QUrl(url), origin)) {
        *error = refusal(QUrl(url));
        return false;
    }
    if (!QDir().mkpath(directory)) {
        *error = QStringLiteral("The directory %1 is not accessible.").arg(directory);
        return false;
    }
    const QString path = directory + QLatin1Char('/') + fileName;
    *filePath = path;
    // Whatever stands at the name (a stale file, a link) goes first, so the file written
    // is a new one of ours. Unbuffered: every write reports its own failure.
    QFile::remove(path);
    file = new QFile(path, this);
    // NewOnly fails if something was created again at the name after the removal, instead of
    // writing into it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("Failed to create %1 (%2).").arg(path, file->errorString());
        delete file;
        file = nullptr;
        return false;
    }
    start(url);
    return true;
}

void FileDownloader::start(const QString &url)
{
    received.clear();
    receivedBytes = 0;
    // Each transfer gets a new manager, so release can disconnect and discard everything of the
    // previous one.
    manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &FileDownloader::dataReady);
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // This policy refuses a redirect from https to http; checkRedirect adds the origin rule.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    reply = manager->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &FileDownloader::partialDataReady);
    connect(reply, &QNetworkReply::metaDataChanged, this, &FileDownloader::checkHeaders);
    connect(reply, &QNetworkReply::redirected, this, &FileDownloader::checkRedirect);
}

void FileDownloader::release()
{
    if (reply) {
        // Signals are disconnected before deleteLater, so nothing queued from the old reply
        // reaches the slots while a new transfer runs.
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
    }
    if (manager) {
        manager->disconnect(this);
        manager->deleteLater();
        manager = nullptr;
    }
    if (file) {
        file->close();
        // A file still held here is unfinished and is removed; dataReady nulls `file` once the
        // download is complete, so a finished file survives.
        file->remove();
        delete file;
        file = nullptr;
    }
    buffer = nullptr;
    received.clear();
}

void FileDownloader::fail(const QString &text)
{
    if (reply) {
        // Signals are cut before abort, so nothing the abort sets off reaches this object's slots
        // and the transfer ends in a single errorOccurred.
        reply->disconnect(this);
        manager->disconnect(this);
        reply->abort();
    }
    release();
    emit errorOccurred(text);
}

// The reply has already moved to `url`, but the request for it is only queued: refusing
// here means nothing is asked of another host.
void FileDownloader::checkRedirect(const QUrl &url)
{
    if (!isAllowed(url, origin))
        fail(refusal(url));
}

void FileDownloader::checkHeaders()
{
    // Only a 200 answer's declared length is checked; without a length header, the limit is left
    // to take's counting.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > sizeLimit)
        fail(QStringLiteral("The answer from %1 is larger than %2 bytes.")
                 .arg(reply->url().toDisplayString())
                 .arg(sizeLimit));
}

bool FileDownloader::take()
{
    // Checked on every chunk, since the reply's URL is the one reached after redirects.
    if (!isAllowed(reply->url(), origin)) {
        fail(refusal(reply->url()));
        return false;
    }
    const QByteArray data = reply->readAll();
    // The body of any other answer is not what was asked for; it is dropped, and the
    // transfer fails at its end.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return true;
    // Only a 200 body counts. With the default limit of 64 MiB, a chunk that brings the total to
    // one byte over fails the transfer.
    receivedBytes += data.size();
    if (receivedBytes > sizeLimit) {
        fail(QStringLiteral("The answer from %1 is larger than %2 bytes.")
                 .arg(reply->url().toDisplayString())
                 .arg(sizeLimit));
        return false;
    }
    if (!file) {
        // A buffer transfer collects here and reaches the caller's array only at a successful end,
        // so that array never holds part of a body.
        received += data;
        return true;
    }
    const char *p = data.constData();
    qint64 left = data.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a count of
    // zero or less is a failure.
    while (left > 0) {
        const qint64 n = file->write(p, left);
        if (n <= 0) {
            fail(QStringLiteral("I/O failure (%1)").arg(file->errorString()));
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void FileDownloader::partialDataReady()
{
    if (reply)
        take();
}

void FileDownloader::dataReady(QNetworkReply *finishedReply)
{
    if (finishedReply != reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
        return;
    }
    // take drains what is left before the status is judged. For a non-200 answer it drops the body
    // and returns true, so the failure is reported just below, with the status.
    if (!take())
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        fail(QStringLiteral("Unexpected answer from %1 (HTTP status %2).")
                 .arg(reply->url().toDisplayString())
                 .arg(status));
        return;
    }
    if (file) {
        // The data must be on the disk before anyone renames the file into place.
        if (::fsync(file->handle()) != 0) {
            fail(QStringLiteral("I/O failure (%1)").arg(QString::fromLocal8Bit(strerror(errno))));
            return;
        }
        file->close();
        if (file->error() != QFileDevice::NoError) {
            fail(QStringLiteral("I/O failure (%1)").arg(file->errorString()));
            return;
        }
        // Complete: the file is the caller's now.
        delete file;
        file = nullptr;
    } else if (buffer) {
        *buffer = received;
        received.clear();
        buffer = nullptr;
    }
    emit finished();
}
