#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer + UBSan (clang, so the
# libFuzzer targets build too) and runs every test under one virtual X server.
# Extra arguments go to ctest (e.g. -L unit, -R logger).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

bash scripts/install-deps.sh

JOBS=$(nproc)
BUILD=${KV_TEST_BUILD_DIR:-$ROOT/build/test}
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKV_SANITIZE=ON -DKV_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# Each program's skipped cases land here (tests/sanitizers/run_test.sh).
rm -rf "$BUILD/skips"

export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
export QT_X11_NO_MITSHM=1
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@" || status=$?

SKIPS="$BUILD/skips"

# The playback core's tests again under ThreadSanitizer.
if [ -z "${KV_SKIP_TSAN:-}" ] && [ $# -eq 0 ]; then
  TBUILD=$ROOT/build/tsan
  cmake -S . -B "$TBUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKV_TSAN=ON -DKV_BENCH=OFF >/dev/null
  cmake --build "$TBUILD" -j "$JOBS" --target kv_tsan_tests
  rm -rf "$TBUILD/skips"
  ctest --test-dir "$TBUILD" --output-on-failure -j "$JOBS" -L tsan || status=$?
  SKIPS="$SKIPS $TBUILD/skips"
fi

# What was skipped, by kind. A skip for something the install scripts or the
# fixture steps provide fails the run: what it guarded went unchecked.
sh tests/sanitizers/skip_report.sh $SKIPS || { status=1; echo "test.sh: tests skipped for a missing prerequisite" >&2; }
exit $status
