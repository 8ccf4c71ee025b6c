#include "app/instancegate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace InstanceGate {

namespace {

enum class Lock { Free, Held };

// The lock file's descriptor, or -1; `held` tells a lock that is someone else's.
int openLock(const char *name, bool *held)
{
    const QByteArray path = QFile::encodeName(QDir(lockFolder()).filePath(QLatin1String(name)));
    *held = false;
    // A link in place of the lock would make us create or lock a file of someone's choosing.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            *held = true;
        else
            qDebug("Cannot open the lock %s: %s", path.constData(), std::strerror(errno));
    }
    return fd;
}

// Takes the lock without waiting; keeps it (the descriptor stays open) when `keep`.
Lock take(const char *name, bool keep)
{
    bool held = false;
    const int fd = openLock(name, &held);
    if (fd < 0)
        return held ? Lock::Held : Lock::Free;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::Held;
        qDebug("Cannot lock %s: %s", name, std::strerror(error));
        return Lock::Free;
    }
    if (!keep)
        ::close(fd);
    return Lock::Free;
}

} // namespace

QString lockFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // Without a runtime folder of the user's own, a folder of the user's in the home: in a
    // shared temporary folder another user could make the locks first and keep every copy
    // from starting.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    return cache;
}

bool isInstanceBlocked()
{
    bool blocked = take("vantorel_mirelune_updater.lock", false) == Lock::Held;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        if (take("vantorel_mirelune_inst.lock", false) == Lock::Free)
            break;
        QThread::msleep(500);
        if (attempt == 10)
            blocked = true;
    }
    if (take("vantorel_mirelune_app.lock", true) == Lock::Held)
        blocked = true;
    return blocked;
}

} // namespace InstanceGate
