/*
 * Runs the update check as a chain of slots, each started by the signal of the one before.
 * checkForUpdates fetches the release list, and onDownloadFinished picks the newest installer and
 * updater. When the kept tool version is older, onUpdaterDownloadFinished and then
 * onSignatureDownloadFinished fetch the tool and its signature, and installUpdater puts them in
 * place. onInstallerUpdated verifies the installed tool, asks the user and hands over to launch.
 * Members filled by earlier stages (origin, publicKey, the URLs and versions, updaterFilePath,
 * updaterSignature) are read by later ones. The tool keeps two companions beside it, '.sig' and
 * '.version', written by installUpdater and read back by verifyInstalled and fileProductVersion.
 */
#include "app/updatecheck.h"

#include "app/filedownloader.h"
#include "app/toolsignature.h"
#include "app/unzipper.h"
#include "app/updatedlg.h"
#include "widgets/messagebox.h"
#include "widgets/settingsstore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Also the name of the archive entry extracted for a zipped tool, and the base of the '.download'
// file name.
const QString toolName = QStringLiteral("Mirelune Installer");

// The public half of the release signing key.
const char *const defaultPublicKey = "-----BEGIN PUBLIC KEY-----\n"
                                     "MCowBQYDK2VwAyEAKMc0ynFoWS1/oLGkPvFd5Lrn7e06GcOQKfUbr/U/f04=\n"
                                     "-----END PUBLIC KEY-----\n";

// One release list entry, kept per version number; force is that record's force_update_linux flag.
struct ReleaseRecord {
    QString version;
    QString file;
    bool force = false;
};

QString signaturePath(const QString &tool)
{
    return tool + QStringLiteral(".sig");
}

QString versionPath(const QString &tool)
{
    return tool + QStringLiteral(".version");
}

// QSaveFile writes to a temporary file and renames it onto path only on commit, so a failed open,
// short write or commit leaves any earlier file at path untouched.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Failed to create %1 (%2).").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

UpdateCheck::UpdateCheck(QWidget *window, const QString &runningVersion)
    : QObject(window), window(window), runningVersion(runningVersion)
{
}

QString UpdateCheck::applicationVersion()
{
    return QStringLiteral(MIRELUNE_VERSION);
}

QString UpdateCheck::applicationFilePath()
{
    return QCoreApplication::applicationFilePath();
}

QString UpdateCheck::updaterToolPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + toolName;
}

// The first weight is 1000 to the power of the part count minus one; each part adds weight times
// its value and the weight then falls by 1000. '4.10' gives 1000·4 + 1·10 = 4010, and an empty
// text is one empty part and gives 0.
int UpdateCheck::versionToNumber(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    quint64 weight = 1;
    for (int i = 1; i < parts.size(); ++i)
        weight *= 1000;
    quint64 sum = 0;
    for (const QString &part : parts) {
        sum += weight * part.toUInt();
        weight /= 1000;
    }
    return int(sum);
}

QString UpdateCheck::fileProductVersion(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        qDebug().noquote() << QStringLiteral("Couldn't get version information size for module %1 version (no file)").arg(path);
        return {};
    }
    // Reads at most 64 bytes of the companion '.version' file, so an empty one yields an empty
    // version, which versionToNumber turns into 0.
    QFile file(versionPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote()
            << QStringLiteral("Couldn't get version information for module %1 version (%2)").arg(path, file.errorString());
        return {};
    }
    return QString::fromUtf8(file.read(64)).trimmed();
}

void UpdateCheck::logAnswer(const QString &line) const
{
    qDebug().noquote().nospace() << line << QString::fromUtf8(updateInfo);
}

void UpdateCheck::checkForUpdates()
{
    SettingsStore settings;
    const QString host = settings.value(QLatin1String(kHostKey)).toString().trimmed();
    if (host.isEmpty())
        return;
    // A stored key replaces the built-in one for every signature check in this run.
    publicKey = settings.value(QLatin1String(kPublicKeyKey), QByteArray(defaultPublicKey)).toByteArray();
    origin = QUrl(QStringLiteral("https://") + host);
    // Only a bare host with an optional port passes: a host text holding a slash gets a path and
    // one with user info is refused, so the origin that every later URL is checked against is
    // scheme, host and port alone.
    if (!origin.isValid() || origin.host().isEmpty() || !origin.path().isEmpty() || !origin.userInfo().isEmpty()) {
        qDebug().noquote() << QStringLiteral("Couldn't check for updates, the update host \"%1\" is no host name").arg(host);
        return;
    }
    QUrl list = origin;
    list.setPath(QStringLiteral("/wp-json/v2/check-update"));

    updateDownloader = new FileDownloader(origin, this);
    updateDownloader->setSizeLimit(kReleaseListLimit);
    connect(updateDownloader, &FileDownloader::finished, this, &UpdateCheck::onDownloadFinished);
    connect(updateDownloader, &FileDownloader::errorOccurred, this, &UpdateCheck::onErrorOccurred);
    // This downloader deletes itself once the list has arrived; it is not needed by any later
    // stage.
    connect(updateDownloader, &FileDownloader::finished, updateDownloader, &QObject::deleteLater);
    QString error;
    // A request that cannot be started is reported through the same slot as a later download
    // error.
    if (!updateDownloader->downloadToBuffer(list.toString(), &updateInfo, &error))
        onErrorOccurred(error);
}

void UpdateCheck::onErrorOccurred(const QString &error)
{
    qDebug().noquote() << QStringLiteral("Couldn't check for updates, ") + error;
    // A complete download whose signature could not be fetched.
    if (!updaterFilePath.isEmpty())
        QFile::remove(updaterFilePath);
}

void UpdateCheck::onDownloadFinished()
{
    const QString unexpected = QStringLiteral("Could't update, unexpected response\n");
    const QJsonDocument doc = QJsonDocument::fromJson(updateInfo);
    if (!doc.isArray() || doc.array().isEmpty()) {
        logAnswer(unexpected);
        return;
    }
    std::map<int, ReleaseRecord> installers, updaters;
    // Every element must be a non-empty object; one bad element rejects the whole list.
    for (const QJsonValue &element : doc.array()) {
        const QJsonObject record = element.toObject();
        if (record.isEmpty()) {
            logAnswer(unexpected);
            return;
        }
        const QString installerVersion = record.value(QLatin1String("linux_installer_version")).toString();
        const QString installerFile = record.value(QLatin1String("linux_installer_file")).toString();
        const QString appVersion = record.value(QLatin1String("linux_app_version")).toString();
        const QString appFile = record.value(QLatin1String("linux_app_file")).toString();
        const bool force = record.value(QLatin1String("force_update_linux")).toBool();
        // Keyed by version number, so each map's last entry is its newest release; a later record
        // with the same number replaces an earlier one, and a record lacking a version or file is
        // left out of that map only.
        if (!installerVersion.isEmpty() && !installerFile.isEmpty())
            installers[versionToNumber(installerVersion)] = {installerVersion, installerFile, force};
        if (!appVersion.isEmpty() && !appFile.isEmpty())
            updaters[versionToNumber(appVersion)] = {appVersion, appFile, force};
    }
    if (installers.empty() || updaters.empty()) {
        logAnswer(QStringLiteral("No update information is available"));
        return;
    }
    // The newest installer and the newest updater may come from different records.
    latestVersion = installers.rbegin()->second.version;
    installerUrl = installers.rbegin()->second.file;
    updaterVersion = updaters.rbegin()->second.version;
    updaterUrl = updaters.rbegin()->second.file;

    currentVersion = runningVersion;
    const int current = versionToNumber(currentVersion);
    const int latest = versionToNumber(latestVersion);
    // The flag comes from the record whose installer version equals the running version, not from
    // the newest one: with records 1.2.0 (force) and 1.3.0, a running 1.2.0 gets a compulsory
    // update and a running 1.1.0, which has no record, an optional one.
    const auto running = installers.find(current);
    forceUpdate = running != installers.end() && running->second.force;
    if (current >= latest) {
        logAnswer(QStringLiteral("No update: %1 is the newest version\n").arg(currentVersion));
        return;
    }
    // The updater fetches the installer: it too must come from the update host.
    if (!FileDownloader::isAllowed(QUrl(installerUrl), origin)) {
        logAnswer(QStringLiteral("Refused the installer %1: only https on %2 is fetched\n")
                      .arg(QUrl(installerUrl).toDisplayString(), origin.authority()));
        return;
    }

    const QString tool = updaterToolPath();
    if (tool.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Failed to update.\n\nThere is no per-user data folder.");
        return;
    }
    // A tool with no kept version counts as 0, so it is fetched whenever the offered updater has a
    // nonzero number; a tool at least as new goes straight to verification.
    if (versionToNumber(fileProductVersion(tool)) < versionToNumber(updaterVersion)) {
        // This downloader is not set to delete itself on finishing, because
        // onUpdaterDownloadFinished reuses it for the signature.
        updateDownloader = new FileDownloader(origin, this);
        updateDownloader->setSizeLimit(kToolSizeLimit);
        connect(updateDownloader, &FileDownloader::finished, this, &UpdateCheck::onUpdaterDownloadFinished);
        connect(updateDownloader, &FileDownloader::errorOccurred, this, &UpdateCheck::onErrorOccurred);
        QString error;
        // The tool lands in its own folder under toolName with '.download' appended;
        // updaterFilePath keeps its path so that installUpdater or onErrorOccurred can find and
        // remove it.
        if (!updateDownloader->downloadToFile(updaterUrl, QFileInfo(tool).absolutePath(),
                                              toolName + QStringLiteral(".download"), &updaterFilePath, &error)) {
            qDebug().noquote() << QStringLiteral("Failed to update.\n\n%1").arg(error);
            // After a failed start no signal will come, so the downloader is discarded here.
            updateDownloader->deleteLater();
            updateDownloader = nullptr;
        }
        return;
    }
    onInstallerUpdated(tool);
}

// The signature comes from the tool's URL with ".sig" appended to its path.
void UpdateCheck::onUpdaterDownloadFinished()
{
    QUrl url(updaterUrl);
    url.setPath(url.path() + QStringLiteral(".sig"));
    updaterSignature.clear();
    // A signature is small; 4096 bytes is also all that verifyInstalled reads back.
    updateDownloader->setSizeLimit(4096);
    // Swapping the slot on the same downloader keeps the signature's finished signal from
    // re-entering this method, and UniqueConnection keeps the signature slot from being connected
    // twice.
    disconnect(updateDownloader, &FileDownloader::finished, this, &UpdateCheck::onUpdaterDownloadFinished);
    connect(updateDownloader, &FileDownloader::finished, this, &UpdateCheck::onSignatureDownloadFinished,
            Qt::UniqueConnection);
    QString error;
    if (!updateDownloader->downloadToBuffer(url.toString(), &updaterSignature, &error))
        onErrorOccurred(error);
}

void UpdateCheck::onSignatureDownloadFinished()
{
    QString error;
    if (!installUpdater(&error)) {
        qDebug().noquote() << QStringLiteral("Failed to update.\n\n%1").arg(error);
        return;
    }
    onInstallerUpdated(updaterToolPath());
}

bool UpdateCheck::installUpdater(QString *error)
{
    const QString tool = updaterToolPath();
    const QString downloaded = updaterFilePath;
    // Cleared first, so that a later downloader error does not remove a file this method has
    // already moved or removed.
    updaterFilePath.clear();
    QString staged = downloaded;
    // A URL path ending in '.zip' (any case) is an archive: its entry named toolName is extracted
    // to the tool path with '.new' appended, and the archive is removed whether or not that
    // worked. Any other download is checked as it stands.
    if (QUrl(updaterUrl).path().endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        staged = tool + QStringLiteral(".new");
        Unzipper unzipper;
        unzipper.setSizeLimit(kToolSizeLimit);
        const bool unpacked = unzipper.open(downloaded, error) && unzipper.extract(toolName, staged, error);
        unzipper.close();
        QFile::remove(downloaded);
        if (!unpacked)
            return false;
    }
    // Verified before anything is put in place; a failing file is removed, and the installed tool,
    // its signature and its version stay as they were.
    if (!ToolSignature::verifyFile(staged, updaterSignature, publicKey, kToolSizeLimit, error)) {
        QFile::remove(staged);
        return false;
    }
    // Owner read, write and execute only.
    if (!QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("Failed to create %1.").arg(staged);
        QFile::remove(staged);
        return false;
    }
    // Signature first, version last: a tool that is not in place by the end fails its
    // check at start, and reads as old, so the next run fetches it again.
    if (!writeWhole(signaturePath(tool), updaterSignature, error)) {
        QFile::remove(staged);
        return false;
    }
    // The staged file is in the tool's own folder in both cases, so rename replaces the old tool
    // in one step and no half-written tool is ever at its path.
    if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(tool).constData()) != 0) {
        *error = QStringLiteral("Failed to create %1 (%2).").arg(tool, QString::fromLocal8Bit(strerror(errno)));
        QFile::remove(staged);
        return false;
    }
    return writeWhole(versionPath(tool), updaterVersion.toUtf8(), error);
}

bool UpdateCheck::verifyInstalled(const QString &installerPath, QString *error) const
{
    QFile signature(signaturePath(installerPath));
    if (!signature.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1 (%2).").arg(signature.fileName(), signature.errorString());
        return false;
    }
    // At most 4096 bytes of the kept signature are read, the same limit the signature download
    // had.
    return ToolSignature::verifyFile(installerPath, signature.read(4096), publicKey, kToolSizeLimit, error);
}

void UpdateCheck::onInstallerUpdated(const QString &installerPath)
{
    QString error;
    // A tool whose kept signature fails is never offered or started.
    if (!verifyInstalled(installerPath, &error)) {
        qDebug().noquote() << QStringLiteral("Refused to start the updater: ") + error;
        return;
    }
    // exec blocks in its own event loop until the user answers.
    UpdateDlg dialog(currentVersion, latestVersion, forceUpdate, window);
    if (dialog.exec() == QDialog::Accepted)
        launch(installerPath);
    else if (forceUpdate)
        window->close();
}

void UpdateCheck::launch(const QString &installerPath)
{
    const QString title = QStringLiteral("Mirelune");
    QString error;
    // Checked again: the file may have changed while the dialog was open.
    if (!verifyInstalled(installerPath, &error)) {
        qDebug().noquote() << QStringLiteral("Refused to start the updater: ") + error;
        MessageBox::critical(window, title, QStringLiteral("Failed to update.\n\n%1").arg(error));
        return;
    }
    // The application's folder becomes the working directory and QT_PLUGIN_PATH, and is appended
    // to PATH, so it is searched there last.
    const QString folder = QFileInfo(applicationFilePath()).absolutePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), folder);
    environment.insert(QStringLiteral("PATH"),
                       environment.value(QStringLiteral("PATH")) + QDir::listSeparator() + folder);
    QProcess process;
    process.setProgram(installerPath);
    // The tool gets two arguments: the running executable's path and the installer URL, which
    // passed the origin check in onDownloadFinished.
    process.setArguments({applicationFilePath(), installerUrl});
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    // startDetached lets the tool outlive this process; on success the main window closes at once.
    if (process.startDetached()) {
        window->close();
        return;
    }
    // The message gives QProcess's error as its number.
    MessageBox::critical(window, title, QStringLiteral("Failed to update.\n\n%1").arg(int(process.error())));
}
