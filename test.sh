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

if [ "${MIRELUNE_SANITIZE:-}" = "thread" ]; then
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp"
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${args[@]}"
