#!/bin/sh
# Runs one test program with its arguments. The leak checker's stop-the-world
# step at exit now and then crashes on its own under load ("LeakSanitizer has
# encountered a fatal error", exit 1) after the test has passed; only in that
# case the program runs once more. Leak reports and test failures are never
# retried.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1
rc=$?
cat "$out"
if [ "$rc" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$out" &&
   ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$out"; then
    echo "run_test.sh: the leak checker itself failed; running the program once more"
    "$@"
    rc=$?
fi
rm -f "$out"
exit "$rc"
