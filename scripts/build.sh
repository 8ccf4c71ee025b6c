#!/usr/bin/env bash
# Configures and builds into build/ (or build-<sanitizer>/ with MIRELUNE_SANITIZE set);
# MIRELUNE_JOBS sets the number of parallel compile jobs (default: one per core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sanitize=${MIRELUNE_SANITIZE:-}
build="$here/build${sanitize:+-$sanitize}"
type=Release
[ -n "$sanitize" ] && type=RelWithDebInfo
launcher=()
# A compiler cache, where one is installed, makes rebuilds in several checkouts cheap.
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=$type -DMIRELUNE_SANITIZE="$sanitize" "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${MIRELUNE_JOBS:-$(nproc)}"
echo "$build"
