#!/usr/bin/env bash
# Installs what is needed, builds the player and runs it on the given file or
# URL, or on a small sample it makes when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh

BUILD=$ROOT/build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target KavoPlay

MEDIA=${1:-}
if [ -z "$MEDIA" ]; then
  MEDIA=$BUILD/sample/sample360.mp4
  if [ ! -s "$MEDIA" ]; then
    mkdir -p "$(dirname "$MEDIA")"
    # A short 2:1 clip so the player has something equirectangular to show.
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x960:rate=30" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 5 \
      -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$MEDIA"
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/app/KavoPlay" "$MEDIA" "${@:2}"
fi
exec "$BUILD/app/KavoPlay" "$MEDIA" "${@:2}"
