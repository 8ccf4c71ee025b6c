#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/types.h>

// A private X server with a window manager, for tests that need real windows: Xvfb on a
// display number that it picks itself (-displayfd; several tests run at once), openbox on
// it, and helpers that drive the pointer with xdotool and photograph the screen with
// ImageMagick's import. Everything started here is stopped by its process id in stop()
// or the destructor.
//
// A test whose own widgets must live on the server starts the session before its
// QApplication exists (XSESSION_TEST_MAIN does that); a test that starts the real
// executable passes environment() to its QProcess.
class XSession
{
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Starts Xvfb with one screen of `screen` pixels (24-bit) and openbox, and waits until
    // the window manager has taken the screen. False with `error` set when either did
    // not come up in time.
    bool start(QString *error, QSize screen = QSize(1280, 900));
    void stop();

    // ":N"; empty before start().
    QString display() const { return display_; }
    // The process environment with DISPLAY set and QT_QPA_PLATFORM=xcb, for programs of
    // the session. They get a runtime folder of the session's own (XDG_RUNTIME_DIR), so
    // that the single-instance locks of the programs of two sessions never meet, and
    // reach the test world's sound server by its socket (PULSE_SERVER).
    QProcessEnvironment environment() const;
    // The session's runtime folder; empty before start().
    QString runtimeDir() const;
    // Sets DISPLAY and QT_QPA_PLATFORM=xcb in this process, for a QApplication made next.
    void exportToProcess() const;

    // Runs `program` against the session's display and returns its exit code (-1 when it
    // did not start or ran past `timeoutMs`). While it runs, the calling thread keeps
    // handling its Qt events when an application object exists, so that the program's
    // input reaches this process's own windows.
    int run(const QString &program, const QStringList &args, QByteArray *out = nullptr,
            int timeoutMs = 30000) const;
    // xdotool with `args` (e.g. {"mousemove", "100", "200"}).
    int xdotool(const QStringList &args, QByteArray *out = nullptr) const;
    // The whole screen as a PNG at `path` (import -window root).
    bool screenshot(const QString &path) const;
    // The whole screen; null when it could not be taken.
    QImage screen() const;
    // The visible windows whose name matches the regular expression `name`, as xdotool
    // lists them.
    QList<unsigned long> windows(const QString &name) const;
    // Polls windows(name) every 50 ms until there is one; its id, or 0 after `timeoutMs`.
    unsigned long waitForWindow(const QString &name, int timeoutMs = 30000) const;
    // Where the X server has window `id` (root coordinates); empty when it cannot say.
    // This is the truth that a test compares with: under load Qt's own idea of a
    // top-level window's position can lag behind the window manager's placement.
    QRect windowGeometry(unsigned long id) const;
    // Polls windowGeometry(id) every 50 ms until `accept` takes it or `timeoutMs` have
    // passed; returns the last answer.
    QRect waitForGeometry(unsigned long id, const std::function<bool(const QRect &)> &accept,
                          int timeoutMs = 15000) const;
    // A left-button drag with the pointer from screen point `from` by `by`, in small
    // steps. When this process has a GUI application, the steps wait until the press has
    // reached it, so that a window manager's move has begun before the pointer goes on.
    bool drag(QPoint from, QPoint by) const;

private:
    static pid_t spawn(const QStringList &argv, const QByteArray &display, int keepFd = -1);
    static void end(pid_t &pid);
    bool windowManagerRunning() const;

    QString display_;
    std::unique_ptr<QTemporaryDir> runtime_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
};

// main() of a QtTest class that starts programs on a private X server with a window
// manager: starts the session, then a core application (the test's own process shows
// nothing), then the tests; the class takes the session.
#define XSESSION_PROGRAM_TEST_MAIN(TestObject)                                            \
    int main(int argc, char *argv[])                                                      \
    {                                                                                     \
        XSession session;                                                                 \
        QString error;                                                                    \
        if (!session.start(&error)) {                                                     \
            qCritical("%s", qPrintable(error));                                           \
            return 1;                                                                     \
        }                                                                                 \
        QCoreApplication app(argc, argv);                                                 \
        TestObject tc(&session);                                                          \
        return QTest::qExec(&tc, argc, argv);                                             \
    }

// main() of a QtTest class whose widgets run on a private X server with a window
// manager: starts the session, then the application, then the tests.
#define XSESSION_TEST_MAIN(TestObject)                                                    \
    int main(int argc, char *argv[])                                                      \
    {                                                                                     \
        XSession session;                                                                 \
        QString error;                                                                    \
        if (!session.start(&error)) {                                                     \
            qCritical("%s", qPrintable(error));                                           \
            return 1;                                                                     \
        }                                                                                 \
        session.exportToProcess();                                                        \
        QApplication app(argc, argv);                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                        \
        TestObject tc(&session);                                                          \
        return QTest::qExec(&tc, argc, argv);                                             \
    }
