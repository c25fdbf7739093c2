#!/usr/bin/env bash
# Installs what is needed, builds the player and runs it on the given file or
# URL, or on a small two-lens sample clip it makes when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh

BUILD=$ROOT/build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target KavoPlay

MEDIA=${1:-}
if [ -z "$MEDIA" ]; then
  MEDIA=$BUILD/sample/sample_twolens.mp4
  if [ ! -s "$MEDIA" ]; then
    mkdir -p "$(dirname "$MEDIA")"
    # A two-lens camera's clip made from a 2:1 test pattern: FFmpeg's v360
    # puts the back lens in the left circle and the front lens in the right
    # one, 200 degrees each, and the calibration text goes where the player
    # reads it (the MP4 "original_format" tag), so the player stitches it.
    CAL="2_480_480_480_180_0_0_480_1440_480_0_0_0_1920_960_0_0_200_190"
    # The pattern is 4 x 4 tiles of FFmpeg's test picture, so every way one
    # looks shows something.
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=480x240:rate=30" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 8 \
      -filter_complex "[0:v]split=4[a][b][c][d];[a][b][c][d]hstack=4,split=4[e][f][g][h];[e][f][g][h]vstack=4,v360=e:dfisheye:h_fov=200:v_fov=200[v]" \
      -map "[v]" -map 1:a -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
      -movflags use_metadata_tags -metadata original_format="$CAL" "$MEDIA"
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/app/KavoPlay" "$MEDIA" "${@:2}"
fi
exec "$BUILD/app/KavoPlay" "$MEDIA" "${@:2}"
