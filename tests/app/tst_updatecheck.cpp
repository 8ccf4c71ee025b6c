// The update check against a real HTTPS server on 127.0.0.1 whose test CA only this
// process trusts: release lists and their verdicts, the updater tool fetched directly or
// in a zip archive and signed (or not) with an Ed25519 key made at test time, the dialog,
// and the start of a fixture updater, a signed shell script that records its arguments,
// folder and environment.

#include "app/mainwindow.h"
#include "app/updatecheck.h"
#include "app/updatedlg.h"
#include "common/keptimages.h"
#include "common/testhttpsserver.h"
#include "common/testmedia.h"
#include "editors/editorpanels.h"
#include "resources/resources.h"
#include "widgets/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The text of every debug-level message since the last clearAll; logged() searches it.
QStringList debugLines;
// The handler in place before initTestCase; collect passes every message on to it, and
// cleanupTestCase puts it back.
QtMessageHandler previousHandler = nullptr;

// Keeps only debug-level texts, but forwards messages of every type, so the test's output is
// unchanged.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg)
        debugLines << text;
    previousHandler(type, context, text);
}

bool logged(const QString &start)
{
    for (const QString &line : debugLines)
        if (line.startsWith(start))
            return true;
    return false;
}

// JSON written with ' for " (the fixtures hold no apostrophes).
QString json(const char *text)
{
    // Every ' becomes ", so {'a': 1} becomes {"a": 1}.
    return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"'));
}

// A missing file reads as empty, so a tool that is absent before and after compares equal.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Answers the modal dialogs that open while it lives: notes an UpdateDlg's offer and
// left button, or a message box's text, and then acts as `answer` says ("accept",
// "reject", "close" for the title bar's button).
class DialogAnswerer
{
public:
    // Polls every 20 ms, which still fires while a modal dialog runs its own event loop; `last`
    // keeps a dialog that is still closing from being counted twice.
    explicit DialogAnswerer(const QString &answer)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == last)
                return;
            last = dialog;
            // A message box is recorded and rejected, whatever `answer` says.
            if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
                boxes << box->text();
                box->reject();
                return;
            }
            // Any other modal dialog is taken to be an UpdateDlg, so its offer label and left
            // button caption are recorded before acting.
            offers << dialog->findChild<QLabel *>(QStringLiteral("labelVersion"))->text();
            leftButtons << dialog->findChild<QPushButton *>(QStringLiteral("buttonCancel"))->text();
            // Any answer other than "accept" or "reject", the empty one included, closes the
            // dialog as the title bar would.
            if (answer == QLatin1String("accept"))
                dialog->findChild<QPushButton *>(QStringLiteral("buttonOK"))->click();
            else if (answer == QLatin1String("reject"))
                dialog->findChild<QPushButton *>(QStringLiteral("buttonCancel"))->click();
            else
                dialog->close();
        });
        timer.start();
    }
    // Filled in the order the dialogs appear; the tests compare them with the offers, captions and
    // boxes they expect.
    QStringList offers, leftButtons, boxes;

private:
    QTimer timer;
    QDialog *last = nullptr;
};

// Writes zip OUT holding file SRC as entry NAME, stored; with FLIP "1", one data byte
// inverted.
const char *const zipScript = R"(
import struct, sys, zipfile
src, out, name, flip = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    z.write(src, name)
b = bytearray(open(out, "rb").read())
if flip:
    b[30 + struct.unpack_from("<H", b, 26)[0] + struct.unpack_from("<H", b, 28)[0] + 3] ^= 0xFF
open(out, "wb").write(b)
)";

// The server path of the tool as a direct download; its signature is served at this path plus
// ".sig".
const QString toolPathOnServer = QStringLiteral("/tools/mirelune-installer");

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

    TestHttpsServer server;
    // Holds the keys, the signing and zipping work files and the fixture updater's record.
    QTemporaryDir dir;
    // Only signingKey's public half is written to the settings; otherKey signs downloads that must
    // be refused.
    QString signingKey, otherKey;
    QString publicKey;
    // The path UpdateCheck installs the tool to, beside its ".sig" and ".version" files.
    QString tool;
    // Where the fixture updater writes its record; its existence means the updater ran.
    QString recordPath;

    // A detached signature of `data` under `key`, made by the openssl command line.
    QByteArray sign(const QByteArray &data, const QString &key) const
    {
        // The data goes through one fixed file, overwritten on each call.
        const QString in = dir.filePath(QStringLiteral("to-sign"));
        if (!writeAll(in, data))
            return {};
        // The old signature is removed first, so a failed openssl run gives an empty signature,
        // not the previous one.
        QFile::remove(in + ".sig");
        // Ed25519 signs the message itself, not a digest, which is what -rawin asks pkeyutl for.
        TestMedia::run(QStringLiteral("openssl"),
                       {"pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", in, "-out", in + ".sig"});
        return readAll(in + ".sig");
    }

    // The fixture updater: writes what it was started with to `recordPath`, whole.
    QByteArray fixtureUpdater() const
    {
        // The record is written to a ".part" file and then moved, so a reader that waits for
        // recordPath to exist never sees half of it; it has five lines: one per argument, then
        // pwd, PATH and QT_PLUGIN_PATH.
        return QStringLiteral("#!/bin/sh\n"
                              "{ for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                              "  printf 'pwd:%s\\n' \"$(pwd)\"\n"
                              "  printf 'PATH:%s\\n' \"$PATH\"\n"
                              "  printf 'QT_PLUGIN_PATH:%s\\n' \"$QT_PLUGIN_PATH\"; } > '%1.part'\n"
                              "mv '%1.part' '%1'\n")
            .arg(recordPath)
            .toUtf8();
    }

    // The tool as a checked install leaves it: the file, its signature and its version.
    void installTool(const QByteArray &content, const QString &version, const QByteArray &signature)
    {
        // The tool's folder may have been removed by clearAll, so it is made first.
        QVERIFY(QDir().mkpath(QFileInfo(tool).absolutePath()));
        QVERIFY(writeAll(tool, content));
        // Read, write and execute for the owner only, matching what a fetched tool must end up
        // with.
        QVERIFY(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(writeAll(tool + ".sig", signature));
        QVERIFY(writeAll(tool + ".version", version.toUtf8()));
    }

    // A zip archive holding `content` as entry `name`, made with python3's zipfile; with
    // `flip`, one stored data byte inverted.
    QByteArray zipOf(const QByteArray &content, const QString &name, bool flip) const
    {
        // Both work files are fixed paths, overwritten by each call.
        const QString in = dir.filePath(QStringLiteral("zip-content"));
        const QString out = dir.filePath(QStringLiteral("made.zip"));
        if (!writeAll(in, content))
            return {};
        // With flip, the inverted byte is the fourth of the data: 30 header bytes plus the name
        // and extra lengths read at offsets 26 and 28 reach the data's start.
        TestMedia::run(QStringLiteral("python3"), {"-c", zipScript, in, out, name, flip ? "1" : "0"});
        return readAll(out);
    }

    // Release-list text with {base} standing for "https://<host>".
    QByteArray list(const char *json) const
    {
        // Quotes are swapped before "{base}" is replaced, so "{base}/i" ends as the server's own
        // URL with "/i" after it.
        return ::json(json).replace(QStringLiteral("{base}"), server.url(QString())).toUtf8();
    }

    // Each test row starts here: no routes, no collected debug lines, no tool folder, no record,
    // and settings naming this server's host and the test public key.
    void clearAll()
    {
        server.reset();
        server.setRoutes({});
        debugLines.clear();
        // The whole folder goes, with the tool, its ".sig" and ".version", and anything left
        // beside them.
        QDir(QFileInfo(tool).absolutePath()).removeRecursively();
        QFile::remove(recordPath);
        SettingsStore settings;
        settings.setValue(QLatin1String(UpdateCheck::kHostKey), server.host());
        settings.setValue(QLatin1String(UpdateCheck::kPublicKeyKey), publicKey);
    }

    // The files of the tool's folder.
    QStringList toolFolder() const
    {
        // Sorted by name, so the list can be compared with an exact list of three names.
        return QDir(QFileInfo(tool).absolutePath()).entryList(QDir::Files, QDir::Name);
    }

    // Starts the check with `window` as the main window.
    static void startCheck(QWidget *window, const QString &running)
    {
        (new UpdateCheck(window, running))->checkForUpdates();
    }

private slots:
    // Test mode moves settings and standard paths to test locations; the organisation and
    // application names set here form the tool's path, checked below.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("Mirelune"));
        QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
        // Rows of decide close the window; without this, closing the last window would end the
        // application.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY(Resources::init());
        EditorPanels::registerCreator();
        // From here on every message passes through collect.
        previousHandler = qInstallMessageHandler(collect);
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        server.trustTestCa();
        signingKey = dir.filePath(QStringLiteral("signing.pem"));
        otherKey = dir.filePath(QStringLiteral("other.pem"));
        // Two Ed25519 keys, generated for this run.
        for (const QString &key : {signingKey, otherKey})
            QCOMPARE(TestMedia::run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key}), 0);
        QByteArray pem;
        // The PEM public key of signingKey, which clearAll writes to the settings as the key to
        // trust.
        QCOMPARE(TestMedia::run(QStringLiteral("openssl"), {"pkey", "-in", signingKey, "-pubout"}, &pem), 0);
        publicKey = QString::fromLatin1(pem);
        tool = UpdateCheck::updaterToolPath();
        QVERIFY(tool.endsWith(QLatin1String("/Vantorel/Mirelune/Mirelune Installer")));
        recordPath = dir.filePath(QStringLiteral("record.txt"));
    }

    // Puts back the handler collect forwarded to.
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    // Each part multiplies what came before by 1000 and adds its value, a part that is empty or
    // not a number adding 0: "1.2.3" gives 1*1000000 + 2*1000 + 3 = 1002003, "2.0" gives 2000, and
    // four parts 1002003004.
    void versionToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::addRow("1.2.3") << "1.2.3" << 1002003;
        QTest::addRow("2.0") << "2.0" << 2000;
        QTest::addRow("1.10") << "1.10" << 1010;
        QTest::addRow("empty") << "" << 0;
        QTest::addRow("an empty part") << "1..3" << 1000003;
        QTest::addRow("a part that is no number") << "1.x.3" << 1000003;
        QTest::addRow("one part") << "7" << 7;
        QTest::addRow("four parts") << "1.2.3.4" << 1002003004;
    }

    void versionToNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(UpdateCheck::versionToNumber(text), number);
    }

    // Only the left button's caption depends on whether the update is forced.
    void dialogForm_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("left");
        QTest::addRow("optional") << false << "REMIND ME LATER";
        QTest::addRow("compulsory") << true << "EXIT";
    }

    void dialogForm()
    {
        QFETCH(bool, forced);
        QFETCH(QString, left);
        // The running version first, then the new one, as the offer text shows.
        UpdateDlg dialog(QStringLiteral("1.2.3"), QStringLiteral("1.3.0"), forced);
        QCOMPARE(dialog.objectName(), QStringLiteral("UpdateDlg"));
        QCOMPARE(dialog.minimumSize(), QSize(800, 234));
        QCOMPARE(dialog.maximumSize(), QSize(800, 234));
        QVERIFY(dialog.windowTitle().isEmpty());
        QCOMPARE(int(dialog.windowFlags() & 0x0a001000), 0x0a001000);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Update available"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("labelVersion"))->text(),
                 QStringLiteral("New version 1.3.0 is available. You have 1.2.3. Would you like to download it now?"));
        auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("buttonCancel"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("buttonOK"));
        QCOMPARE(cancel->text(), left);
        QCOMPARE(ok->text(), QStringLiteral("INSTALL UPDATE"));
        QVERIFY(ok->isDefault() && ok->autoDefault() && !cancel->autoDefault());
        // Both buttons are 164 x 32 on the same row, 40 px apart.
        QCOMPARE(cancel->geometry(), QRect(388, 178, 164, 32));
        QCOMPARE(ok->geometry(), QRect(592, 178, 164, 32));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = dialog.grab().toImage();
        KeptImages::keep(image, QStringLiteral("updatedlg-%1").arg(QTest::currentDataTag()));
        // Every caption and both lines of the offer fit their boxes.
        // Inside margins (4 px a side) and border (1 px); the filled one's caption keeps
        // most of its 24 px padding (it is drawn unclipped where it reaches into it).
        for (QPushButton *b : {cancel, ok}) {
            // For these 164 px buttons the room is 154 px for the outlined caption and 114 px for
            // the filled one.
            const int room = b->width() - 10 - (b == ok ? 40 : 0);
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) <= room, qPrintable(b->text()));
        }
        auto *offer = dialog.findChild<QLabel *>(QStringLiteral("labelVersion"));
        // The label's wrapped text must need no more height than the label has at its width.
        QVERIFY(offer->heightForWidth(offer->width()) <= offer->height());
        // The filled button is green, the outlined one shows the dialog's grey inside.
        const QColor fill = image.pixelColor(ok->geometry().center() + QPoint(ok->width() / 2 - 14, 0));
        QVERIFY2(fill.green() > 150 && fill.red() < 120, qPrintable(fill.name()));
        const QColor hollow = image.pixelColor(cancel->geometry().center() + QPoint(cancel->width() / 2 - 14, 0));
        // The outlined button must show exactly the dialog's grey.
        QCOMPARE(hollow.name(), QStringLiteral("#323232"));
    }

    // Verdicts on release lists, with the installed tool current (no tool is fetched).
    void decide_data()
    {
        // Per row: the running version, the list's body, routes for the server, whether the
        // untrusted host is used, the dialog answer, the expected offer and left caption, whether
        // the window ends closed, and a log prefix to wait for.
        QTest::addColumn<QString>("running");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("routes");
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("log");

        // Forces the update for 1.2.3 and offers 1.3.0 with tool version 1.0, the version decide
        // installs, so no tool is fetched.
        const char *forcedAndNewer =
            "[{'linux_installer_version': '1.2.3', 'linux_installer_file': '{base}/installer-1.2.3', 'force_update_linux': true}, "
                    "{'linux_installer_version': '1.3.0', 'linux_installer_file': '{base}/installer-1.3.0', "
                    "'linux_app_version': '1.0', 'linux_app_file': '{base}/tools/mirelune-installer'}]";
        const QString offer =
            QStringLiteral("New version 1.3.0 is available. You have 1.2.3. Would you like to download it now?");
        const QString unexpected = QStringLiteral("Could't update, unexpected response\n");
        const QString noInfo = QStringLiteral("No update information is available");
        // Declining a forced update shows EXIT on the left and closes the window.
        QTest::addRow("forced for 1.2.3, 1.3.0 newer, declined")
            << "1.2.3" << list(forcedAndNewer) << QByteArray() << false << "reject" << offer << "EXIT" << true
            << QString();
        // The title bar's close closes the window just as declining does.
        QTest::addRow("forced, the title bar's close")
            << "1.2.3" << list(forcedAndNewer) << QByteArray() << false << "close" << offer << "EXIT" << true
            << QString();
        // A force for 1.2.2 does not touch 1.2.3: the update is optional and the window stays.
        QTest::addRow("forced only for another version, declined")
            << "1.2.3"
            << list("[{'linux_installer_version': '1.2.2', 'linux_installer_file': '{base}/i', 'force_update_linux': true}, "
                    "{'linux_installer_version': '1.3.0', 'linux_installer_file': '{base}/i', "
                    "'linux_app_version': '1.0', 'linux_app_file': '{base}/tools/mirelune-installer'}]")
            << QByteArray() << false << "reject" << offer << "REMIND ME LATER" << false << QString();
        // No dialog; the log prefix ends with the list's first character.
        QTest::addRow("running the newest")
            << "1.3.0" << list(forcedAndNewer) << QByteArray() << false << "" << QString() << QString() << false
            << QStringLiteral("No update: 1.3.0 is the newest version\n[");
        // By version number 1.10 is 1010 and 1.9 is 1009, so 1.10 is offered.
        QTest::addRow("1.10 is newer than 1.9")
            << "1.9"
            << list("[{'linux_installer_version': '1.10', 'linux_installer_file': '{base}/i', "
                    "'linux_app_version': '1.0', 'linux_app_file': '{base}/tools/mirelune-installer'}]")
            << QByteArray() << false << "reject"
            << QStringLiteral("New version 1.10 is available. You have 1.9. Would you like to download it now?")
            << "REMIND ME LATER" << false << QString();
        // Each malformed body is logged after the message, so the prefix includes the body or its
        // start.
        QTest::addRow("an object") << "1.2.3" << QByteArray("{}") << QByteArray() << false << "" << QString()
                                   << QString() << false << unexpected + "{}";
        QTest::addRow("an empty array") << "1.2.3" << QByteArray("[]") << QByteArray() << false << "" << QString()
                                        << QString() << false << unexpected + "[]";
        QTest::addRow("no JSON") << "1.2.3" << QByteArray("<html>") << QByteArray() << false << "" << QString()
                                 << QString() << false << unexpected + "<html>";
        QTest::addRow("an element that is no object")
            << "1.2.3" << list("[{'linux_installer_version': '1.3.0'}, 5]") << QByteArray() << false << ""
            << QString() << QString() << false << unexpected + "[";
        QTest::addRow("an empty record") << "1.2.3" << QByteArray("[{}]") << QByteArray() << false << "" << QString()
                                         << QString() << false << unexpected + "[{}]";
        // Records holding only win_ keys give no Linux information.
        QTest::addRow("only Windows records")
            << "1.2.3"
            << list("[{'win_installer_version': '1.3.0', 'win_installer_file': '{base}/i', "
                    "'win_app_version': '1.0', 'win_app_file': '{base}/t.exe'}]")
            << QByteArray() << false << "" << QString() << QString() << false << noInfo + "[";
        // An empty linux_app_file counts as no information.
        QTest::addRow("an updater version without its file")
            << "1.2.3"
            << list("[{'linux_installer_version': '1.3.0', 'linux_installer_file': '{base}/i', "
                    "'linux_app_version': '1.0', 'linux_app_file': ''}]")
            << QByteArray() << false << "" << QString() << QString() << false << noInfo + "[";
        // The body is empty and the route answers 404 for the list's path.
        QTest::addRow("not found") << "1.2.3" << QByteArray() << QByteArray("{'/wp-json/v2/check-update': {'status': 404}}")
                                   << false << "" << QString() << QString() << false
                                   << QStringLiteral("Couldn't check for updates, Error transferring https://");
        // The handshake fails, so the server records no request.
        QTest::addRow("an untrusted certificate")
            << "1.2.3" << list(forcedAndNewer) << QByteArray() << true << "" << QString() << QString() << false
            << QStringLiteral("Couldn't check for updates, SSL handshake failed");
        // A "[" plus 1 MiB of spaces in front of the list without its own "[" gives JSON that is
        // valid but over the 1048576-byte limit.
        QTest::addRow("a list over 1 MiB")
            << "1.2.3" << QByteArray("[") + QByteArray(1 << 20, ' ') + list(forcedAndNewer).mid(1) << QByteArray()
            << false << "" << QString() << QString() << false
            << QStringLiteral("Couldn't check for updates, The answer from https://%1/wp-json/v2/check-update is "
                              "larger than 1048576 bytes.")
                   .arg(server.host());
        // Same port, but named "localhost", so it is another host and is refused; section(':', 1)
        // takes the port from "host:port".
        QTest::addRow("the list redirected to another host")
            << "1.2.3" << list(forcedAndNewer)
            << json("{'/wp-json/v2/check-update': {'status': 301, 'location': 'https://localhost:%1/wp-json/v2/check-update'}}")
                   .arg(server.host().section(':', 1))
                   .toUtf8()
            << false << "" << QString() << QString() << false
            << QStringLiteral("Couldn't check for updates, Refused https://localhost:");
        // An http installer URL is refused before anything is offered.
        QTest::addRow("an installer over http")
            << "1.2.3"
            << json("[{'linux_installer_version': '1.3.0', 'linux_installer_file': 'http://%1/i', "
                    "'linux_app_version': '1.0', 'linux_app_file': 'https://%1/tools/mirelune-installer'}]")
                   .arg(server.host())
                   .toUtf8()
            << QByteArray() << false << "" << QString() << QString() << false
            << QStringLiteral("Refused the installer http://%1/i").arg(server.host());
    }

    void decide()
    {
        QFETCH(QString, running);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, routes);
        QFETCH(bool, untrusted);
        QFETCH(QString, answer);
        QFETCH(QString, offer);
        QFETCH(QString, left);
        QFETCH(bool, closed);
        QFETCH(QString, log);
        clearAll();
        // The list is served at its path; routes can override that path with a status or redirect.
        QVERIFY(server.put(QStringLiteral("/wp-json/v2/check-update"), body));
        server.setRoutes(QJsonDocument::fromJson(QByteArray(routes).replace('\'', '"')).object());
        // The untrusted host replaces the one clearAll set.
        if (untrusted)
            SettingsStore().setValue(QLatin1String(UpdateCheck::kHostKey), server.untrustedHost());
        const QByteArray current = fixtureUpdater();
        // Tool version 1.0 matches the lists' "linux_app_version", so a correct check fetches
        // nothing.
        installTool(current, QStringLiteral("1.0"), sign(current, signingKey));

        QWidget window;
        window.show();
        // Made before the check starts, so it is polling when the dialog opens.
        DialogAnswerer answerer(answer);
        startCheck(&window, running);
        // Waits for an offer, or for the expected log in rows where no offer comes.
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.offers.isEmpty() || (!log.isEmpty() && logged(log)), 30000);
        QCOMPARE(answerer.offers, offer.isEmpty() ? QStringList() : QStringList{offer});
        QCOMPARE(answerer.leftButtons, left.isEmpty() ? QStringList() : QStringList{left});
        // Only the rows marked closed may hide the window.
        QCOMPARE(window.isVisible(), !closed);
        // Nothing but the list was asked for, and nothing ran.
        QCOMPARE(server.requests(), untrusted ? QStringList() : QStringList{QStringLiteral("/wp-json/v2/check-update")});
        QVERIFY(!QFile::exists(recordPath));
        // The installed tool must be untouched in every row.
        QCOMPARE(readAll(tool), current);
    }

    // The updater tool fetched (or not) for an update from 1.2.3 to 1.3.0, which offers
    // tool version 2.0; the offer is declined.
    void updater_data()
    {
        // installed: "none", "old", "current", "current, altered" or "current, unsigned"; asked
        // lists the request paths the server must see, in order.
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("toolUrl");
        QTest::addColumn<QByteArray>("routes");
        QTest::addColumn<bool>("defaultKey");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("asked");

        const QString direct = toolPathOnServer;
        const QString zip = QStringLiteral("/tools/mirelune-installer.ZIP");
        const QString list = QStringLiteral("/wp-json/v2/check-update");
        // The tool is requested before its signature.
        const QStringList fetched{list, direct, direct + ".sig"};
        const QStringList fetchedZip{list, zip, zip + ".sig"};
        const QString failed = QStringLiteral("Failed to update.\n\n");
        QTest::addRow("no tool yet, a signed download")
            << "none" << "signed" << direct << QByteArray() << false << true << QString() << fetched;
        QTest::addRow("an older tool, a signed download")
            << "old" << "signed" << direct << QByteArray() << false << true << QString() << fetched;
        QTest::addRow("a signed tool in a .ZIP archive")
            << "old" << "zip" << zip << QByteArray() << false << true << QString() << fetchedZip;
        // The installed 2.0 matches the list's tool version, so only the list is asked for.
        QTest::addRow("the current tool, no download")
            << "current" << "signed" << direct << QByteArray() << false << true << QString() << QStringList{list};
        // No ".sig" is put on the server, so its request fails with Not Found.
        QTest::addRow("an unsigned download")
            << "old" << "unsigned" << direct << QByteArray() << false << false
            << QStringLiteral("Couldn't check for updates, Error transferring https://%1%2.sig - server replied: Not Found")
                   .arg(server.host(), direct)
            << fetched;
        // The download fails its check under the name tool + ".download".
        QTest::addRow("a tampered download")
            << "old" << "tampered" << direct << QByteArray() << false << false
            << failed + tool + QStringLiteral(".download: The signature does not match.") << fetched;
        QTest::addRow("signed with another key")
            << "old" << "other key" << direct << QByteArray() << false << false
            << failed + tool + QStringLiteral(".download: The signature does not match.") << fetched;
        // With the key setting removed the check falls back to its own key, which did not sign
        // this tool.
        QTest::addRow("no key set: the built-in one")
            << "old" << "signed" << direct << QByteArray() << true << false
            << failed + tool + QStringLiteral(".download: The signature does not match.") << fetched;
        // The archive's errors carry the codes the unzipper gives: 10 for the altered data.
        QTest::addRow("an archive with a flipped byte")
            << "old" << "zip, flipped" << zip << QByteArray() << false << false
            << failed + QStringLiteral("Error code 10 (-105).") << fetchedZip;
        // The entry is stored under "tools/", so the name looked for is not found: code 3.
        QTest::addRow("an archive without the tool")
            << "old" << "zip, misnamed" << zip << QByteArray() << false << false
            << failed + QStringLiteral("Error code 3 (-100).") << fetchedZip;
        QTest::addRow("redirected to another host")
            << "old" << "signed" << QStringLiteral("/tools/moved")
            << json("{'/tools/moved': {'status': 302, 'location': 'https://localhost:%1%2'}}")
                   .arg(server.host().section(':', 1), direct)
                   .toUtf8()
            << false << false
            << QStringLiteral("Couldn't check for updates, Refused https://localhost:%1%2: only https on %3 is fetched.")
                   .arg(server.host().section(':', 1), direct, server.host())
            << QStringList{list, QStringLiteral("/tools/moved")};
        // "http:" stands for the tool's path on this host over http; it is refused before any
        // request, so only the list is asked for.
        QTest::addRow("the tool over http")
            << "old" << "signed" << QStringLiteral("http:") << QByteArray() << false << false
            << failed + QStringLiteral("Refused http://%1%2: only https on %1 is fetched.").arg(server.host(), direct)
            << QStringList{list};
        // The installed tool is checked against its signature before anything is offered.
        QTest::addRow("the current tool altered on disk")
            << "current, altered" << "signed" << direct << QByteArray() << false << false
            << QStringLiteral("Refused to start the updater: %1: The signature does not match.").arg(tool)
            << QStringList{list};
        QTest::addRow("the current tool without its signature")
            << "current, unsigned" << "signed" << direct << QByteArray() << false << false
            << QStringLiteral("Refused to start the updater: Cannot read %1.sig").arg(tool) << QStringList{list};
    }

    void updater()
    {
        QFETCH(QString, installed);
        QFETCH(QString, served);
        QFETCH(QString, toolUrl);
        QFETCH(QByteArray, routes);
        QFETCH(bool, defaultKey);
        QFETCH(bool, offered);
        QFETCH(QString, log);
        QFETCH(QStringList, asked);
        clearAll();
        if (defaultKey)
            SettingsStore().remove(QLatin1String(UpdateCheck::kPublicKeyKey));
        const QString url = toolUrl == QLatin1String("http:") ? QStringLiteral("http://%1%2").arg(server.host(), toolPathOnServer)
                                                              : server.url(toolUrl);
        // The list always offers 1.3.0 with tool version 2.0 at the row's URL.
        QVERIFY(server.put(QStringLiteral("/wp-json/v2/check-update"),
                           json("[{'linux_installer_version': '1.3.0', 'linux_installer_file': '%1/i', "
                    "'linux_app_version': '2.0', 'linux_app_file': '%2'}]")
                               .arg(server.url(QString()), url)
                               .toUtf8()));
        server.setRoutes(QJsonDocument::fromJson(QByteArray(routes).replace('\'', '"')).object());

        // The two tools differ only in a trailing comment, so each signature fits just one of
        // them.
        const QByteArray newTool = fixtureUpdater() + "# 2.0\n";
        const QByteArray oldTool = fixtureUpdater() + "# 1.0\n";
        if (installed == QLatin1String("old"))
            installTool(oldTool, QStringLiteral("1.0"), sign(oldTool, signingKey));
        else if (installed.startsWith(QLatin1String("current")))
            installTool(newTool, QStringLiteral("2.0"), sign(newTool, signingKey));
        // Altered after signing, so the stored signature no longer matches.
        if (installed == QLatin1String("current, altered"))
            QVERIFY(writeAll(tool, newTool + "echo more\n"));
        if (installed == QLatin1String("current, unsigned"))
            QVERIFY(QFile::remove(tool + ".sig"));
        // Empty when no tool is installed.
        const QByteArray toolBefore = readAll(tool);

        // The archive rows serve this same signature for the ".ZIP", so it must be checked against
        // the extracted tool, not the archive's bytes.
        const QByteArray goodSignature = sign(newTool, signingKey);
        if (served == QLatin1String("signed") || served == QLatin1String("unsigned")) {
            QVERIFY(server.put(toolPathOnServer, newTool));
        } else if (served == QLatin1String("tampered")) {
            // The extra line makes the content differ from what goodSignature covers.
            QVERIFY(server.put(toolPathOnServer, newTool + "rm -rf \"$HOME\"\n"));
        } else if (served == QLatin1String("other key")) {
            QVERIFY(server.put(toolPathOnServer, newTool));
            QVERIFY(server.put(toolPathOnServer + ".sig", sign(newTool, otherKey)));
        } else {
            // Stored under a folder, the entry does not have the name the check asks for.
            const QString name = served == QLatin1String("zip, misnamed") ? QStringLiteral("tools/Mirelune Installer")
                                                                         : QStringLiteral("Mirelune Installer");
            QVERIFY(server.put(QStringLiteral("/tools/mirelune-installer.ZIP"),
                               zipOf(newTool, name, served == QLatin1String("zip, flipped"))));
            QVERIFY(server.put(QStringLiteral("/tools/mirelune-installer.ZIP.sig"), goodSignature));
        }
        // Only these two rows serve the good signature at the direct path.
        if (served == QLatin1String("signed") || served == QLatin1String("tampered"))
            QVERIFY(server.put(toolPathOnServer + ".sig", goodSignature));

        QWidget window;
        window.show();
        DialogAnswerer answerer(QStringLiteral("reject"));
        startCheck(&window, QStringLiteral("1.2.3"));
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.offers.isEmpty() || (!log.isEmpty() && logged(log)), 30000);
        // The offer comes only once the tool is in place and checked.
        QCOMPARE(answerer.offers.size(), offered ? 1 : 0);
        // Compares the whole request list, so a fetch too many or in another order fails.
        QCOMPARE(server.requests(), asked);
        QVERIFY(!QFile::exists(recordPath));
        if (offered) {
            // In place with its signature and version, executable by its owner only.
            QCOMPARE(readAll(tool), newTool);
            QCOMPARE(readAll(tool + ".sig"), goodSignature);
            QCOMPARE(readAll(tool + ".version"), QByteArray("2.0"));
            // The mask keeps the owner, group and other permission bits, which must be the owner's
            // three only.
            QCOMPARE(int(QFile::permissions(tool) & 0x7077), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            // Exactly three files, so no download or temporary file is left behind.
            QCOMPARE(toolFolder(), (QStringList{QStringLiteral("Mirelune Installer"), QStringLiteral("Mirelune Installer.sig"),
                                                QStringLiteral("Mirelune Installer.version")}));
        } else {
            // The tool as it was, and nothing half-done beside it.
            QCOMPARE(readAll(tool), toolBefore);
            // On failure the folder may hold only the three names a correct install has.
            for (const QString &name : toolFolder())
                QVERIFY2(name == QLatin1String("Mirelune Installer") || name == QLatin1String("Mirelune Installer.sig")
                             || name == QLatin1String("Mirelune Installer.version"),
                         qPrintable(name));
        }
    }

    // Accepting starts the tool with the executable's path and the installer's URL, in
    // the executable's folder, and closes the window; a tool that cannot start leaves
    // the window open with the error.
    void launch_data()
    {
        // box is a regular expression for the message box's text; empty where no box is expected.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("runnable");
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("box"); // a pattern

        QTest::addRow("accepted")
            << list("[{'linux_installer_version': '1.3.0', 'linux_installer_file': '{base}/installer-1.3.0', "
                    "'linux_app_version': '2.0', 'linux_app_file': '{base}/tools/mirelune-installer'}]")
            << true << server.url("/installer-1.3.0") << QString();
        // The tool's details come from the first record, the installer's URL from the later one.
        QTest::addRow("two installers of 1.4.0: the later one")
            << list("[{'linux_installer_version': '1.4.0', 'linux_installer_file': '{base}/first', "
                    "'linux_app_version': '2.0', 'linux_app_file': '{base}/tools/mirelune-installer'}, "
                    "{'linux_installer_version': '1.4.0', 'linux_installer_file': '{base}/second'}]")
            << true << server.url("/second") << QString();
        // A signed file that is no program: starting it fails and the box shows the error code.
        QTest::addRow("a tool that cannot start")
            << list("[{'linux_installer_version': '1.3.0', 'linux_installer_file': '{base}/installer-1.3.0', "
                    "'linux_app_version': '2.0', 'linux_app_file': '{base}/tools/mirelune-installer'}]")
            << false << QString() << QStringLiteral("^Failed to update\\.\n\n\\d+$");
    }

    void launch()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, runnable);
        QFETCH(QString, installer);
        QFETCH(QString, box);
        clearAll();
        QVERIFY(server.put(QStringLiteral("/wp-json/v2/check-update"), body));
        // Signed, but no program: neither an executable format nor a script.
        const QByteArray content = runnable ? fixtureUpdater() : QByteArray("no program at all\n");
        installTool(content, QStringLiteral("2.0"), sign(content, signingKey));

        QWidget window;
        window.show();
        DialogAnswerer answerer(QStringLiteral("accept"));
        startCheck(&window, QStringLiteral("1.2.3"));
        // The record exists only once it is whole, since the script moves it into place.
        QTRY_VERIFY_WITH_TIMEOUT(runnable ? QFile::exists(recordPath) : !answerer.boxes.isEmpty(), 30000);
        QCOMPARE(answerer.offers.size(), 1);
        // Starting the updater closes the window; a failed start leaves it open.
        QCOMPARE(window.isVisible(), !runnable);
        if (!runnable) {
            // The code is QProcess's error, whatever this platform makes of the failure.
            QCOMPARE(answerer.boxes.size(), 1);
            QVERIFY2(QRegularExpression(box).match(answerer.boxes[0]).hasMatch(), qPrintable(answerer.boxes[0]));
            return;
        }
        // The folder of this test executable, where the updater must be started.
        const QString folder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
        const QStringList record = QString::fromUtf8(readAll(recordPath)).split('\n', Qt::SkipEmptyParts);
        // Two arguments, then pwd, PATH and QT_PLUGIN_PATH.
        QCOMPARE(record.size(), 5);
        QCOMPARE(record[0], QStringLiteral("arg:") + QCoreApplication::applicationFilePath());
        QCOMPARE(record[1], QStringLiteral("arg:") + installer);
        QCOMPARE(record[2], QStringLiteral("pwd:") + folder);
        // PATH keeps the inherited value at its front and has ":" plus the executable's folder at
        // its end.
        QVERIFY2(record[3].startsWith(QStringLiteral("PATH:") + qEnvironmentVariable("PATH")), qPrintable(record[3]));
        QVERIFY2(record[3].endsWith(QLatin1Char(':') + folder), qPrintable(record[3]));
        QCOMPARE(record[4], QStringLiteral("QT_PLUGIN_PATH:") + folder);
    }

    // A fresh install names no update host: nothing is asked of anyone.
    void noHost()
    {
        // With no host in the settings, the check must do nothing at all.
        clearAll();
        SettingsStore().remove(QLatin1String(UpdateCheck::kHostKey));
        QWidget window;
        // Parented to the window, so the check is deleted with it.
        auto *check = new UpdateCheck(&window, QStringLiteral("0.1"));
        check->checkForUpdates();
        QCoreApplication::processEvents();
        // After one pass of the event loop the check has made no child objects.
        QVERIFY(check->children().isEmpty());
        QVERIFY(debugLines.isEmpty());
        QVERIFY(server.requests().isEmpty());
    }

    // The main window asks about a second after it is built.
    void mainWindowAsks()
    {
        clearAll();
        // The list offers 99.0.0 with tool version 2.0, the version installed next, so no tool is
        // fetched.
        QVERIFY(server.put(QStringLiteral("/wp-json/v2/check-update"),
                           list("[{'linux_installer_version': '99.0.0', 'linux_installer_file': '{base}/i', "
                    "'linux_app_version': '2.0', 'linux_app_file': '{base}/tools/mirelune-installer'}]")));
        const QByteArray content = fixtureUpdater();
        installTool(content, QStringLiteral("2.0"), sign(content, signingKey));
        DialogAnswerer answerer(QStringLiteral("reject"));
        MainWindow window;
        window.show();
        // Just after show nothing has been asked yet: the check starts later.
        QVERIFY(server.requests().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(answerer.offers.size(), 1, 30000);
        QCOMPARE(answerer.offers[0], QStringLiteral("New version 99.0.0 is available. You have %1. Would you like to "
                                                    "download it now?")
                                         .arg(UpdateCheck::applicationVersion()));
        QVERIFY(window.isVisible());
    }
};

// QTEST_MAIN makes a QApplication, which the dialogs and windows need.
QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
