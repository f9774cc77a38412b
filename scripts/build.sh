#!/usr/bin/env bash
# Usage: scripts/build.sh <tree> [sanitizer [target...]]  — configures and builds build/<tree>
# (every target, or the ones named). Sanitizer trees leave the benchmarks out and carry line tables
# only: they exist to run the tests, and a full debug build of them costs twice the time.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$1
sanitize=${2:-}
shift $(($# < 2 ? $# : 2))
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE="$sanitize")
if [ -n "$sanitize" ]; then
  options+=(-DCAPDRV_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
fi
cmake -G Ninja -S . -B "build/$tree" "${options[@]}" >/dev/null
# Progress lines are noise in a log; errors and warnings pass through.
ninja -C "build/$tree" -j"$(nproc)" "$@" | sed -u '/^\[[0-9]*\/[0-9]*\]/d'
