#!/usr/bin/env bash
# Installs every Debian package the build, the player and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PKGS=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qtbase5-dev libqt5opengl5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libqt5x11extras5-dev libxcb1-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libavfilter-dev libavdevice-dev ffmpeg
  libglew-dev libglfw3-dev libgl1-mesa-dri mesa-utils
  libboost-thread-dev libboost-system-dev libboost-date-time-dev
  libopencv-core-dev libopencv-imgcodecs-dev libopencv-imgproc-dev
  libasound2-dev
  libgtest-dev libgmock-dev
  xvfb xauth x11-utils
  libimage-exiftool-perl
  python3 python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-tools
  fonts-dejavu-core fonts-wqy-microhei locales openbox x11-apps imagemagick xdotool
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale lets the tests prove number parsing ignores LC_NUMERIC.
# en_US.UTF-8 is the long locale stamp the log must not cut.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$' || ! locale -a 2>/dev/null | grep -qi '^en_US\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/; s/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' /etc/locale.gen
    $SUDO locale-gen >/dev/null || true
  fi
fi
