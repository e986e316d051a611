#!/usr/bin/env bash
# Installs the Debian packages the build and the tests use. Only what is
# missing is installed, so a machine that has everything makes no network
# call at all.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config git ninja-build ccache
  qtbase5-dev qttools5-dev qttools5-dev-tools qttranslations5-l10n
  libx264-dev libavcodec-dev libavutil-dev
  libresample1-dev libmp3lame-dev libturbojpeg0-dev libjsoncpp-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev
  libasound2-dev libx11-dev libxext-dev
  libmfx-dev libva-dev libffmpeg-nvenc-dev
  # tests, benchmarks and fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg nginx libnginx-mod-rtmp
  xvfb xauth openbox xdotool imagemagick desktop-file-utils fonts-noto-cjk
  libyuv-dev qemu-user
  clang-14 libclang-rt-14-dev
  # layout and static checks
  clang-format-14 clang-tidy-14
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
