#pragma once

#include <QCoreApplication>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// main() of a console test that plays through PulseAudio. Qt's Pulse backend tears its
// context down from a static destructor without holding its main loop's lock, so a server
// event arriving then (another client's stream coming or going on the shared test server)
// aborts in libpulse after every test has passed. The test object goes as usual; the
// process then leaves without static destructors, with its results and leak check done.
#define AUDIO_TEST_GUILESS_MAIN(TestObject)                                               \
    int main(int argc, char *argv[])                                                      \
    {                                                                                     \
        QCoreApplication app(argc, argv);                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                          \
        int rc;                                                                           \
        {                                                                                 \
            TestObject tc;                                                                \
            QTEST_SET_MAIN_SOURCE_PATH                                                    \
            rc = QTest::qExec(&tc, argc, argv);                                           \
        }                                                                                 \
        AUDIO_TEST_LEAK_CHECK                                                             \
        std::fflush(stdout);                                                              \
        std::fflush(stderr);                                                              \
        _exit(rc);                                                                        \
    }

#if defined(__SANITIZE_ADDRESS__)
#define AUDIO_TEST_LEAK_CHECK __lsan_do_leak_check();
#else
#define AUDIO_TEST_LEAK_CHECK
#endif
