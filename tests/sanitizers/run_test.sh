#!/bin/sh
# Runs one test program with its arguments.
#
# The program gets a temp folder of its own (TMPDIR), removed afterwards, so
# nothing a test or a child it started leaves behind stays in /tmp; what was
# left is named in the output.
#
# A program that passed with skipped cases exits 77, which CTest reports as
# skipped (SKIP_RETURN_CODE). Each skipped case, with the kind its marker
# gives (see KV_SKIP_MISSING / KV_SKIP_UNAVAILABLE in tests/common/
# test_support.h), goes to $KV_SKIP_DIR/<program>.skips for the run's summary
# (tests/sanitizers/skip_report.sh).
#
# The leak checker's stop-the-world step at exit now and then crashes on its
# own under load ("LeakSanitizer has encountered a fatal error", exit 1) after
# the test has passed, at times twice in a row; only in that case the program
# runs again, at most three times in all. Leak reports and test failures are
# never retried: a run is retried only when GoogleTest's summary came out
# ("[  PASSED  ]") with no "[  FAILED  ]" line, the checker crashed and it
# reported no leak.
here=$(dirname "$0")
prog=$(basename "$1")
out=$(mktemp) || exit 1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvrun.XXXXXX") || { rm -f "$out"; exit 1; }
cleanup() { rm -rf "$scratch"; rm -f "$out"; }
trap 'cleanup; exit 143' TERM
trap 'cleanup; exit 130' INT
[ -n "${KV_SKIP_DIR:-}" ] && rm -f "$KV_SKIP_DIR/$prog.skips"
attempt=1
while :; do
    TMPDIR=$scratch "$@" >"$out" 2>&1
    rc=$?
    cat "$out"
    if [ "$rc" -ne 0 ] && [ "$attempt" -lt 3 ] &&
       grep -qF "[  PASSED  ]" "$out" &&
       ! grep -qF "[  FAILED  ]" "$out" &&
       grep -qF "LeakSanitizer has encountered a fatal error" "$out" &&
       ! grep -qF "ERROR: LeakSanitizer: detected memory leaks" "$out"; then
        echo "run_test.sh: the tests passed and the leak checker itself failed; running the program again"
        attempt=$((attempt + 1))
        continue
    fi
    break
done
# (Qt's runtime-<user> folder, made there when XDG_RUNTIME_DIR is unset, is no leak.)
left=$(ls -A "$scratch" 2>/dev/null | grep -v '^runtime-')
if [ -n "$left" ]; then
    echo "run_test.sh: left in the temp folder (removed now):" $left
fi
if [ "$rc" -eq 0 ]; then
    skips=$(awk -v prog="$prog" -f "$here/skips.awk" "$out")
    if [ -n "$skips" ]; then
        echo "run_test.sh: skipped cases (kind, program, case, why):"
        printf '%s\n' "$skips"
        if [ -n "${KV_SKIP_DIR:-}" ]; then
            mkdir -p "$KV_SKIP_DIR" && printf '%s\n' "$skips" >"$KV_SKIP_DIR/$prog.skips"
        fi
        rc=77
    fi
fi
cleanup
exit "$rc"
