#!/usr/bin/env bash
# Installs the Debian 12 packages that Mirelune builds, runs and tests with.
# Idempotent: apt-get runs only when a package is missing.
#   scripts/install-deps.sh           build, run and test dependencies
#   scripts/install-deps.sh --train   also what model training needs (PyTorch, OpenCV's
#                                     Python module, the speech synthesisers and samples
#                                     that tools/train makes its material from)
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins libqt5network5 libqt5test5
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev ffmpeg
    libopencv-dev libboost-dev libtbb-dev libminizip-dev zlib1g-dev libssl-dev openssl libsoxr-dev libfftw3-dev
    sox libsox-fmt-all espeak-ng
    pulseaudio pulseaudio-utils xvfb xauth imagemagick fonts-paratype
    openbox xdotool x11-utils
    python3 python3-numpy
)
if [ "${1:-}" = "--train" ]; then
    packages+=(python3-torch python3-opencv flite festival festvox-kallpc16k festvox-kdlpc16k
               festvox-us-slt-hts sonic-pi-samples)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
