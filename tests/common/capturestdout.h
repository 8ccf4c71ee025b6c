#pragma once

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Captures what a call writes to one of the process's standard streams (fd 1 or 2); the
// call must write less than a pipe holds (64 KiB).
template<typename F>
QByteArray captureStream(int fd, F f)
{
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const int saved = dup(fd);
    dup2(fds[1], fd);
    f();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved, fd);
    close(saved);
    close(fds[1]);
    QByteArray out;
    char buf[256];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, int(got));
    close(fds[0]);
    return out;
}

template<typename F>
QByteArray captureStdout(F f)
{
    return captureStream(1, f);
}

template<typename F>
QByteArray captureStderr(F f)
{
    return captureStream(2, f);
}
