#!/usr/bin/env bash
# Usage: scripts/build.sh <tree> [sanitizer]  — configures and builds build/<tree>.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$1
sanitize=${2:-}
cmake -G Ninja -S . -B "build/$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE="$sanitize" >/dev/null
# Progress lines are noise in a log; errors and warnings pass through.
ninja -C "build/$tree" -j"$(nproc)" | sed -u '/^\[[0-9]*\/[0-9]*\]/d'
