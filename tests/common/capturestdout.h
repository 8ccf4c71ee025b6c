#pragma once

#include <QByteArray>

#include <cstdio>
#include <unistd.h>

// Captures what a call writes to standard output (fd 1); the call must write less than a
// pipe holds (64 KiB).
template<typename F>
QByteArray captureStdout(F f)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const int saved = dup(1);
    dup2(fds[1], 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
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
