#!/usr/bin/env bash
# Usage: scripts/test_targets.sh <tree> <ctest label>  — prints the build outputs the tests of that
# label run, relative to the tree, so a build can make just those.
set -euo pipefail
cd "$(dirname "$0")/../build/$1"
ctest --show-only=json-v1 -L "$2" | python3 -c '
import json, os, sys
tree = os.getcwd()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if command:
        print(os.path.relpath(command[0], tree))
' | sort -u
