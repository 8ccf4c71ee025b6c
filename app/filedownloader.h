#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches one URL with a GET into a byte array of the caller's or into a file, one
// transfer at a time (starting another releases the first), each with a network access
// manager of its own and the default TLS configuration; TLS errors are never ignored.
//
// Only https URLs of the downloader's origin (host and port) are fetched, and only
// redirects to that origin are followed (at most five); the final URL is checked again.
// A transfer succeeds only with status 200, within the size limit (declared and
// received), with every byte written and the file closed. Each transfer ends in exactly
// one signal: finished(), or errorOccurred() with a text. A file transfer that fails
// (or is released or destroyed unfinished) leaves no file behind; after finished() the
// complete file stays at its path for the caller.
//
// GUI thread only; the transfer runs through the event loop.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    // `origin`: scheme https and the host (and port) that every URL must name.
    explicit FileDownloader(const QUrl &origin, QObject *parent = nullptr);
    ~FileDownloader() override;

    // Bytes a transfer may bring; more fails it. Applies to transfers started later.
    void setSizeLimit(qint64 bytes) { sizeLimit = bytes; }

    // Whether `url` is an https URL of `origin`'s host and port, without user name.
    static bool isAllowed(const QUrl &url, const QUrl &origin);

    // Fetches `url` into *buffer (not owned; assigned only at finished()). False with
    // *error for a URL that is not allowed; everything else arrives through the signals.
    bool downloadToBuffer(const QString &url, QByteArray *buffer, QString *error);
    // Fetches `url` into `directory`/`fileName` (created with its missing parents; a file
    // of that name is replaced). The name is the caller's: nothing of the URL names the
    // file. False with *error when the URL is not allowed, the directory cannot be
    // created or the file cannot be created; *filePath gets the path.
    bool downloadToFile(const QString &url, const QString &directory, const QString &fileName,
                        QString *filePath, QString *error);

signals:
    void finished();
    void errorOccurred(QString error);

private slots:
    void dataReady(QNetworkReply *reply);
    void partialDataReady();
    void checkHeaders();
    void checkRedirect(const QUrl &url);

private:
    void start(const QString &url);
    // Drops the transfer: reply and manager go with deleteLater, an unfinished file is
    // closed and removed.
    void release();
    // Ends the transfer with errorOccurred(text); nothing of the reply arrives later.
    void fail(const QString &text);
    QString refusal(const QUrl &url) const;
    // Takes what the reply has: appended to the file or the received bytes. False after
    // a failure (already reported).
    bool take();

    const QUrl origin;
    qint64 sizeLimit = 64 * 1024 * 1024;
    // --- the transfer
    QByteArray *buffer = nullptr;
    QByteArray received;
    qint64 receivedBytes = 0;
    QFile *file = nullptr;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
};
