#!/bin/sh
# Runs one test program with its arguments. The leak checker's stop-the-world
# step at exit now and then crashes on its own under load ("LeakSanitizer has
# encountered a fatal error", exit 1) after the test has passed, at times
# twice in a row; only in that case the program runs again, at most three
# times in all. Leak reports and test failures are never retried: a run is
# retried only when GoogleTest's summary came out ("[  PASSED  ]") with no
# "[  FAILED  ]" line, the checker crashed and it reported no leak.
out=$(mktemp) || exit 1
attempt=1
while :; do
    "$@" >"$out" 2>&1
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
rm -f "$out"
exit "$rc"
