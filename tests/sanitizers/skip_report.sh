#!/bin/sh
# Lists the cases a run skipped (the .skips files tests/sanitizers/run_test.sh
# wrote into the given folders) and fails when one skipped for a missing
# prerequisite (something the install scripts or the fixture steps provide)
# or without saying why: whatever it guarded went unchecked.
# Skips for what the machine cannot have are listed and allowed.
all=$(for d in "$@"; do cat "$d"/*.skips 2>/dev/null; done)
count() { printf '%s\n' "$all" | awk -F'\t' -v k="$1" '$1 == k' | grep -c . ; }
show() { printf '%s\n' "$all" | awk -F'\t' -v k="$1" '$1 == k { printf "  %s: %s (%s)\n", $2, $3, $4 }'; }
unavailable=$(count unavailable)
missing=$(count missing)
unclassified=$(count unclassified)
echo "skips: $unavailable for what this machine cannot have, $missing for a missing prerequisite, $unclassified unclassified"
[ "$unavailable" -gt 0 ] && { echo "skipped, the machine cannot have it:"; show unavailable; }
[ "$missing" -gt 0 ] && { echo "skipped for a missing prerequisite the install scripts provide:"; show missing; }
[ "$unclassified" -gt 0 ] && { echo "skipped without a kv-skip marker:"; show unclassified; }
[ "$missing" -eq 0 ] && [ "$unclassified" -eq 0 ]
