#!/usr/bin/env bash
# Trains the wind, pop, rustle and echo networks from material made on this machine.
#   tools/train/run.sh [build dir] [minutes per network]
# Checkpoints, material and the best networks so far go to $MIRELUNE_TRAIN (default
# ~/.cache/mirelune/train), never into the repository; a second run resumes. The three
# waveform trainings run side by side, each on 2 threads at low priority (the pop
# network in two stages, 45 minutes in all whatever the minutes asked), the echo
# network's after them (its material takes the DSP stage from the built mirelune-fx).
# The wind and rustle networks start from the shipped weights (the built model resources)
# at a low rate. Afterwards the equivalence check runs on 50 held-out windows of each
# network. A network's $MIRELUNE_TRAIN/weights/<net>.weights goes into resources/models/
# by hand, once it passes bench/quality/run.sh with $MIRELUNE_TRAIN/models as the models
# folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
minutes=${2:-120}
work=${MIRELUNE_TRAIN:-$HOME/.cache/mirelune/train}
modelgen="$build/tools/modelgen/mirelune-modelgen"
scripts/install-deps.sh --train
mkdir -p "$work"
/usr/bin/python3 tools/train/data.py build "$work/material"
/usr/bin/python3 tools/train/echo.py build "$work/material" "$build/tools/mirelune-fx/mirelune-fx"
train() {
    nice -n 10 /usr/bin/python3 tools/train/train.py --material "$work/material" \
        --ckpt "$work" --modelgen "$modelgen" "$@"
}
pids=()
for net in gustwane clothmute; do
    train --net "$net" --minutes "$minutes" --init "$build/resources/models/plugins/$net" \
        --lr 1e-4 --out-lr-scale 0.3 --si-sdr-weight 1 > "$work/$net.log" 2>&1 &
    pids+=($!)
done
# The pop network first learns to find its bursts fast (its answer layers at a tenth of
# the rate, few clean pairs), then to leave clean input alone (half the pairs clean).
(train --net plosivex --minutes 15 --lr 1e-3 --out-lr-scale 0.1 --clean-share 0.15 \
     --eval-minutes 5 &&
 train --net plosivex --minutes 45 --lr 3e-4 --clean-share 0.5 --reset-best --eval-minutes 4) \
    > "$work/plosivex.log" 2>&1 &
pids+=($!)
for p in "${pids[@]}"; do wait "$p"; done
# The echo network learns on SI-SDR beside the waveform and STFT terms; decoder channels
# that die are given new weights every 200 steps.
train --net reverbane_ai --minutes "$minutes" --lr 1e-3 --si-sdr-weight 3 --revive-steps 200 \
    > "$work/reverbane_ai.log" 2>&1
/usr/bin/python3 tools/train/check.py --net all --models "$work/models" \
    --modelgen "$modelgen" --material "$work/material" --windows 50
