#!/usr/bin/env bash
# The wind, pop and rustle units on the held-out material through mirelune-fx at
# strength 100, beside the best fixed zero-phase filter, and the neural echo unit beside
# its DSP stage; prints one table.
#   bench/quality/run.sh [build dir] [models dir]   (needs scripts/install-deps.sh --train)
# The material is made once into $MIRELUNE_MATERIAL (default ~/.cache/mirelune/material):
# the held-out clips and the first 40 training clips (the filters' cut-offs are chosen on
# the first 12), and the held-out rooms of the echo material.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
material=${MIRELUNE_MATERIAL:-$HOME/.cache/mirelune/material}
scripts/install-deps.sh --train
/usr/bin/python3 tools/train/data.py build "$material" 40
/usr/bin/python3 tools/train/echo.py build "$material" "$build/tools/mirelune-fx/mirelune-fx" 0
/usr/bin/python3 bench/quality/quality.py "$build/tools/mirelune-fx/mirelune-fx" "$material" ${2:+"$2"}
