#!/usr/bin/env bash
# Sets up, builds the capture tool (and only what it needs) and runs the main job on the default
# simulated machine. Options go to the tool (scripts/main.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
tree=build/release
echo "main: configuring $tree"
cmake -G Ninja -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "main: building the capture tool (the first build takes a few minutes; ninja shows its progress)"
# Ninja prints its [done/total] status in place on a terminal and one line per step in a log.
ninja -C "$tree" -j"$(nproc)" capture
exec "$tree/tools/capture/capture" "$@"
