#!/usr/bin/env bash
# Network pass times, OpenCV (as the units run them) against the same topologies in
# PyTorch, with 1, 2 and all threads; then the real-time factor of the wind, pop and
# rustle units together on 48 kHz stereo on two cores and on all cores.
#   bench/neural/run.sh [build dir]        (needs scripts/install-deps.sh --train)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tools/modelgen/mirelune-modelgen" --net all --random 1 --out "$work/models"
"$build/bench/neural/mirelune-bench-neural" passes --models "$work/models" \
    --threads "1,2,$all" > "$work/opencv.txt"
/usr/bin/python3 bench/neural/torch_passes.py "$work/opencv.txt" "1,2,$all"

echo "two cores (taskset -c 0,1):"
taskset -c 0,1 "$build/bench/neural/mirelune-bench-neural" rtf --seconds 10
echo "all $all cores:"
"$build/bench/neural/mirelune-bench-neural" rtf --seconds 10
