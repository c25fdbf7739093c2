#!/bin/sh
# Every skip in the tests goes through KV_SKIP_MISSING or KV_SKIP_UNAVAILABLE
# (tests/common/test_support.h), so the run can tell a missing prerequisite
# from what the machine cannot have. Lists the sites that call GTEST_SKIP
# directly and fails when there is one.
tests=${1:?folder of the tests}
sites=$(grep -rn --include='*.cpp' --include='*.h' 'GTEST_SKIP' "$tests" |
        grep -v "^$tests/common/test_support\.h:")
if [ -n "$sites" ]; then
    echo "skip sites without a kind (use KV_SKIP_MISSING or KV_SKIP_UNAVAILABLE):"
    printf '%s\n' "$sites"
    exit 1
fi
echo "every skip site names its kind"
