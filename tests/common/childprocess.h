#pragma once

#include <QProcess>

#include <unistd.h>

// A QProcess whose child is killed when the test that started it ends, however it ends:
// a sanitizer's report or QtTest's watchdog leaves no destructor to stop it, and an
// instrumented export or player left behind would run on long after its test.
// Start it from a thread that outlives the child (the kernel ties the signal to the
// thread that forked).
class ChildProcess : public QProcess
{
public:
    using QProcess::QProcess;

    // In a child between fork() and exec(): ends it with SIGKILL when `parent` goes, and at
    // once when `parent` has already gone. Only async-signal-safe calls.
    static void dieWithParent(pid_t parent);

protected:
    void setupChildProcess() override;

private:
    const pid_t parent_ = ::getpid();
};
