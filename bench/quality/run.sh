#!/usr/bin/env bash
# The wind, pop and rustle units on held-out material through mirelune-fx beside fixed
# and per-clip best zero-phase filters, and the neural echo unit beside its DSP stage;
# prints one table.
#   bench/quality/run.sh [build dir] [models dir]   (needs scripts/install-deps.sh --train)
# The material is made once into $MIRELUNE_MATERIAL (default ~/.cache/mirelune/material):
# the validation clips, the first 40 training clips (the pop filter's cut-off is chosen on
# the first 12), the benchmark's own clips (tools/train/heldout.py) and the held-out rooms
# of the echo material.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
material=${MIRELUNE_MATERIAL:-$HOME/.cache/mirelune/material}
scripts/install-deps.sh --train
/usr/bin/python3 tools/train/data.py build "$material" 40
/usr/bin/python3 tools/train/heldout.py build "$material"
/usr/bin/python3 tools/train/echo.py build "$material" "$build/tools/mirelune-fx/mirelune-fx" 0
/usr/bin/python3 bench/quality/quality.py "$build/tools/mirelune-fx/mirelune-fx" "$material" ${2:+"$2"}
