#!/usr/bin/env bash
# Installs what is needed, builds the player and runs it on the given file or
# URL, or on a small two-lens sample clip it makes when none is given.
#   scripts/run.sh [file-or-url] [player arguments...]
#   scripts/run.sh --build-only   stops after the build and the sample (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/lib/sample.sh

BUILD_ONLY=
if [ "${1:-}" = "--build-only" ]; then
  BUILD_ONLY=1
  shift
fi

bash scripts/install-deps.sh

# The machine's own compiler, Release; the player with the helper programs
# it runs beside it (the export's Converter among them).
BUILD=$ROOT/build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

MEDIA=${1:-}
if [ -z "$MEDIA" ]; then
  MEDIA=$BUILD/sample/sample_twolens.mp4
  if [ ! -s "$MEDIA" ]; then
    kv_make_sample "$MEDIA"
  fi
fi

if [ -n "$BUILD_ONLY" ]; then
  echo "run.sh: built $BUILD/app/KavoPlay; sample $MEDIA"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$BUILD/app/KavoPlay" "$MEDIA" "${@:2}"
fi
exec "$BUILD/app/KavoPlay" "$MEDIA" "${@:2}"
