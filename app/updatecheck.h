#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class FileDownloader;
class QWidget;

// The once-per-run update check of the main window. checkForUpdates() asks the update
// host (setting "update_host", "name" or "name:port"; none is built in, and without one
// nothing is asked) for the release list at "/wp-json/v2/check-update". When the newest
// installer is newer than the running version, it makes sure that the updater tool
// ("Mirelune Installer" in the per-user application data folder) is current, fetching it
// (directly or as a zip archive) when the release list offers a newer one, offers the
// update in UpdateDlg and, when the user accepts, starts the tool detached with the
// running executable's path and the installer's URL, then closes the window. A
// compulsory update that the user declines closes the window as well.
//
// Everything fetched is an https URL on the update host (redirects included). The tool
// runs only with a valid Ed25519 signature, fetched from its URL with ".sig" appended,
// under the public key of setting "update_public_key" (PEM; a default is built in): a
// download is checked before it replaces the installed tool, and the installed tool
// against its kept signature before every start. The tool's version is kept beside it
// by the install that checked it. Every failure is only logged with the debug logger,
// except a failed start, which the user sees.
//
// GUI thread only; each step is started by the signal of the one before.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    // `window`: the main window; the object is its child. `runningVersion`: the version
    // compared with the releases.
    explicit UpdateCheck(QWidget *window, const QString &runningVersion = applicationVersion());

    static constexpr const char *kHostKey = "update_host";
    static constexpr const char *kPublicKeyKey = "update_public_key";
    // Largest updater tool (and archive of it) that is fetched or started.
    static constexpr qint64 kToolSizeLimit = 64 * 1024 * 1024;
    static constexpr qint64 kReleaseListLimit = 1024 * 1024;

    // "1.2.3" -> 1002003: each dot-separated part weighted by 1000 to the power of the
    // parts after it; a part that is no number counts 0.
    static int versionToNumber(const QString &text);
    // The version kept beside the file at `path` by the install that checked it; empty
    // (and logged) when the file or its version is missing.
    static QString fileProductVersion(const QString &path);
    // The version this program was built as.
    static QString applicationVersion();
    static QString applicationFilePath();
    // "Mirelune Installer" in the per-user application data folder; empty when the
    // system names no such folder.
    static QString updaterToolPath();

public slots:
    void checkForUpdates();

private slots:
    void onDownloadFinished();
    void onUpdaterDownloadFinished();
    void onSignatureDownloadFinished();
    void onInstallerUpdated(const QString &installerPath);
    void onErrorOccurred(const QString &error);

private:
    // A line of the release list's verdict, followed by the answer's bytes.
    void logAnswer(const QString &line) const;
    // Unpacks (for an archive) and checks the downloaded tool, then puts it, its
    // signature and its version in place.
    bool installUpdater(QString *error);
    // The installed tool at `installerPath` against the signature kept beside it.
    bool verifyInstalled(const QString &installerPath, QString *error) const;
    void launch(const QString &installerPath);

    QWidget *const window;
    const QString runningVersion;
    QUrl origin;
    QByteArray publicKey;
    QPointer<FileDownloader> updateDownloader;
    QByteArray updateInfo;
    QString currentVersion;
    QString latestVersion;
    QString installerUrl;
    bool forceUpdate = false;
    QString updaterVersion;
    QString updaterUrl;
    QString updaterFilePath;
    QByteArray updaterSignature;
};
