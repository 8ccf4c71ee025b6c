#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
#   ./test.sh                     all tests
#   ./test.sh -R ringbuffer       ctest arguments pass through
#   ./test.sh --sanitize thread   ThreadSanitizer build (address: AddressSanitizer + UBSan)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) export MIRELUNE_SANITIZE="$2"; shift 2 ;;
        *) args+=("$1"); shift ;;
    esac
done

"$here/scripts/install-deps.sh"
build=$("$here/scripts/build.sh" | tail -n 1)

source "$here/scripts/headless.sh"
trap headless_stop EXIT
headless_start

# Qt, FFmpeg, OpenCV, TBB and PulseAudio are not instrumented: ThreadSanitizer sees only
# their calls into the C library, never the locks and atomics that order them, so it judges
# those calls on half the facts. ignore_noninstrumented_modules leaves them out (as the
# sanitizer does by default on macOS) and still honours their locking calls; every race
# between our own accesses is still checked. What remains inside those libraries is in
# tsan.supp.
if [ "${MIRELUNE_SANITIZE:-}" = "thread" ]; then
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$here/scripts/tsan.supp"
fi
if [ "${MIRELUNE_SANITIZE:-}" = "address" ]; then
    export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
    # Mesa's GLX driver, which Qt's xcb windows load, keeps a block from its one-time set-up
    # and is unloaded before the leak check, so that report names no library a suppression
    # could match. Nothing here draws with OpenGL: the xcb windows go without it.
    export QT_XCB_GL_INTEGRATION=none
fi
# QtTest's own limit per test function; the instrumented builds run several times slower.
if [ -n "${MIRELUNE_SANITIZE:-}" ]; then
    export QTEST_FUNCTION_TIMEOUT=1800000
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${args[@]}"
