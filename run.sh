#!/usr/bin/env bash
# Installs what is missing, builds, and starts Mirelune: ./run.sh [file]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh"
build=$("$here/scripts/build.sh" | tail -n 1)
exec "$build/app/mirelune" "$@"
