#!/usr/bin/env bash
# Usage: scripts/test_targets.sh <tree> <ctest label>  — prints the build targets of the tests of
# that label (a test is named after its program), so a build can make just those. When a test is
# not named after a target it prints nothing, and the caller builds everything.
set -euo pipefail
cd "$(dirname "$0")/../build/$1"
known=$(ninja -t targets all | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p' | sort -u)
names=$(ctest --show-only=json-v1 -L "$2" | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print(test["name"])
' | sort -u)
targets=$(comm -12 <(echo "$names") <(echo "$known"))
[ "$targets" = "$names" ] && echo "$targets"
exit 0
