/*
 * Runs a private Xvfb server and an openbox window manager as child processes, and drives them
 * through external tools. start() opens a pipe and hands its write end to Xvfb as -displayfd, then
 * reads the display number from the read end. It then spawns openbox on that display and polls
 * xprop until the window manager's check window appears. Each tool call (xprop, xdotool, import)
 * goes through run(), which sets DISPLAY to the session's display and keeps this process's Qt
 * events flowing while it waits. stop() drops the runtime folder and ends both processes, first
 * with SIGTERM and then with SIGKILL; display_ is empty until start() succeeds and again after
 * stop().
 */
#include "common/xsession.h"

#include "common/childprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the display number that Xvfb writes to its -displayfd descriptor once it
// accepts connections.
QString readDisplayNumber(int fd, int timeoutMs)
{
    QByteArray number;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // A 100 ms poll lets the timeout be checked about ten times a second; an interrupted poll
        // is retried.
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        char c;
        // One byte at a time, so nothing past the newline is consumed. End of file (Xvfb gone,
        // with the parent's write end already closed) ends the wait at once.
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            break;
        if (c == '\n')
            return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
        number.append(c);
    }
    return {};
}

} // namespace

XSession::~XSession()
{
    stop();
}

pid_t XSession::spawn(const QStringList &argv, const QByteArray &display, int keepFd)
{
    // Everything the child needs is made before fork(): after it, in a process that may
    // run threads, the child calls only what is safe there.
    std::vector<QByteArray> words;
    for (const QString &a : argv)
        words.push_back(a.toLocal8Bit());
    std::vector<char *> args;
    for (QByteArray &w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    std::vector<QByteArray> vars;
    // DISPLAY entries are dropped only when a display is given, and are then replaced; with an
    // empty display the child inherits the environment unchanged.
    for (char **e = environ; *e; ++e)
        if (display.isEmpty() || qstrncmp(*e, "DISPLAY=", 8) != 0)
            vars.push_back(*e);
    if (!display.isEmpty())
        vars.push_back("DISPLAY=" + display);
    std::vector<char *> envp;
    for (QByteArray &v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    // O_CLOEXEC keeps this descriptor itself out of the executed program; only the dup2 copies on
    // 1 and 2 survive exec.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        ChildProcess::dieWithParent(parent);
        // The servers' chatter stays out of the test log; -displayfd keeps its descriptor.
        if (null >= 0 && keepFd != 1) {
            dup2(null, 1);
            dup2(null, 2);
        }
        // A process group of its own, so that a signal to the test's group does not end
        // the servers before the test has stopped them.
        setpgid(0, 0);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when exec failed; _exit skips the exit handlers and destructors of the
        // forked copy.
        _exit(127);
    }
    if (null >= 0)
        close(null);
    return pid;
}

void XSession::end(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // Up to 300 checks 10 ms apart, about three seconds, before SIGKILL.
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        QThread::msleep(10);
    }
    kill(pid, SIGKILL);
    // The blocking wait reaps the killed child, so no zombie remains.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool XSession::start(QString *error, QSize screen)
{
    // A fresh runtime folder for each start, replacing any earlier one.
    runtime_ = std::make_unique<QTemporaryDir>();
    int fds[2];
    if (pipe(fds) != 0) {
        *error = QStringLiteral("XSession: pipe failed");
        return false;
    }
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    server_ = spawn({QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(fds[1]),
                     QStringLiteral("-screen"), QStringLiteral("0"), geometry,
                     QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
                    {}, fds[1]);
    // With the parent's write end closed, a Xvfb that exits without writing gives end of file
    // instead of a 20-second wait.
    close(fds[1]);
    // A failed fork (server_ of -1) skips the read, and the empty display takes the error path.
    display_ = server_ > 0 ? readDisplayNumber(fds[0], 20000) : QString();
    close(fds[0]);
    if (display_.isEmpty()) {
        *error = QStringLiteral("XSession: Xvfb did not report a display");
        stop();
        return false;
    }
    windowManager_ = spawn({QStringLiteral("openbox"), QStringLiteral("--sm-disable")},
                           display_.toLocal8Bit());
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms for up to 20 seconds.
    while (!windowManagerRunning()) {
        if (t.elapsed() > 20000) {
            *error = QStringLiteral("XSession: openbox did not take display %1").arg(display_);
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void XSession::stop()
{
    runtime_.reset();
    end(windowManager_);
    end(server_);
    display_.clear();
}

bool XSession::windowManagerRunning() const
{
    // A window manager that follows the desktop conventions names its check window on
    // the root; openbox does so once it manages the screen.
    QByteArray out;
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
               &out, 5000) == 0
           && out.contains("window id");
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (runtime_) {
        // Built from the inherited XDG_RUNTIME_DIR before it is replaced below, so programs still
        // reach the outer sound server. A PULSE_SERVER already set is left as it is.
        const QString pulse = env.value(QStringLiteral("XDG_RUNTIME_DIR")) + QStringLiteral("/pulse/native");
        if (!env.contains(QStringLiteral("PULSE_SERVER")) && QFileInfo::exists(pulse))
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulse);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    }
    return env;
}

QString XSession::runtimeDir() const
{
    return runtime_ ? runtime_->path() : QString();
}

void XSession::exportToProcess() const
{
    qputenv("DISPLAY", display_.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
}

int XSession::run(const QString &program, const QStringList &args, QByteArray *out,
                  int timeoutMs) const
{
    ChildProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    QElapsedTimer t;
    t.start();
    // With an application object, each wait is 5 ms followed by an event pass; without one, plain
    // 50 ms waits.
    const bool app = QCoreApplication::instance() != nullptr;
    while (!p.waitForFinished(app ? 5 : 50)) {
        if (p.state() == QProcess::NotRunning)
            break;
        if (t.elapsed() > timeoutMs) {
            p.kill();
            // After a kill, the process is waited for so that it is reaped before returning -1.
            p.waitForFinished();
            return -1;
        }
        if (app)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (out)
        *out = p.readAllStandardOutput();
    // A crash counts as -1, whatever its exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int XSession::xdotool(const QStringList &args, QByteArray *out) const
{
    return run(QStringLiteral("xdotool"), args, out, 10000);
}

bool XSession::screenshot(const QString &path) const
{
    return run(QStringLiteral("import"), {QStringLiteral("-display"), display_,
                                          QStringLiteral("-window"), QStringLiteral("root"), path},
               nullptr, 60000)
           == 0;
}

QImage XSession::screen() const
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screen.png"));
    return screenshot(path) ? QImage(path) : QImage();
}

QList<unsigned long> XSession::windows(const QString &name) const
{
    QByteArray out;
    QList<unsigned long> ids;
    if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, &out)
        != 0)
        return ids;
    // Lines that do not parse as a number give 0 and are skipped by the condition.
    for (const QByteArray &line : out.split('\n'))
        if (const unsigned long id = line.trimmed().toULong())
            ids << id;
    return ids;
}

unsigned long XSession::waitForWindow(const QString &name, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // A do-while, so one search happens even with a zero timeout.
    do {
        const QList<unsigned long> found = windows(name);
        if (!found.isEmpty())
            return found.first();
        QThread::msleep(50);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    } while (t.elapsed() < timeoutMs);
    return 0;
}

QRect XSession::windowGeometry(unsigned long id) const
{
    QByteArray out;
    if (xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(id)}, &out) != 0)
        return {};
    // Parses the KEY=value lines; a key that is missing reads as 0 in the rectangle.
    QMap<QByteArray, int> v;
    for (const QByteArray &line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}

namespace {

// Sleeps, handling this process's Qt events meanwhile where it has an application.
void processFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

} // namespace

QRect XSession::waitForGeometry(unsigned long id, const std::function<bool(const QRect &)> &accept,
                                int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // The first reading comes before any wait, so an already acceptable geometry returns at once.
    QRect r = windowGeometry(id);
    while (!accept(r) && t.elapsed() < timeoutMs) {
        processFor(50);
        r = windowGeometry(id);
    }
    return r;
}

bool XSession::drag(QPoint from, QPoint by) const
{
    const auto wait = processFor;
    auto pointer = [&](QPoint p) {
        return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}) == 0;
    };
    if (!pointer(from) || xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}) != 0)
        return false;
    // A process with only a core application has no button state to watch, so it skips this wait.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QElapsedTimer t;
        t.start();
        while (!(QGuiApplication::mouseButtons() & Qt::LeftButton) && t.elapsed() < 10000)
            wait(10);
    }
    // The window manager takes the pointer once the application has asked it to; a
    // release before that would leave it moving the window after the drag.
    wait(400);
    for (int i = 1; i <= 8; ++i) {
        // Eight equal steps; for example, `by` = (80, 40) moves to from + (10, 5) first and to
        // from + (80, 40) last.
        if (!pointer(from + by * i / 8))
            return false;
        wait(40);
    }
    const bool up = xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) == 0;
    wait(200);
    return up;
}
