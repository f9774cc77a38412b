#!/usr/bin/env bash
# Sets up, builds and runs the main job on the default simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
scripts/build.sh release
exec build/release/tools/capture/capture "$@"
