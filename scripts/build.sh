#!/usr/bin/env bash
# Usage: scripts/build.sh <tree> [sanitizer]  — configures and builds build/<tree>.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$1
sanitize=${2:-}
type=RelWithDebInfo
cmake -G Ninja -S . -B "build/$tree" -DCMAKE_BUILD_TYPE=$type -DSANITIZE="$sanitize" >/dev/null
ninja -C "build/$tree" -j"$(nproc)" | grep -v '^\[' || true
test "${PIPESTATUS[0]}" -eq 0
