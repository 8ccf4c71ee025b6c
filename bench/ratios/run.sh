#!/usr/bin/env bash
# The ratio table (ratios.py) inside the test world, whose private sound server the
# export's graph opens like the application's.
#   bench/ratios/run.sh [ratios.py options]        e.g. taskset -c 0,1 bench/ratios/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/headless.sh
headless_start
trap headless_stop EXIT
/usr/bin/python3 bench/ratios/ratios.py "$@"
