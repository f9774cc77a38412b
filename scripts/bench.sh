#!/usr/bin/env bash
# Builds the release tree and runs every benchmark briefly; each prints its ratio to a reference
# measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
find build/release/bench -type f -name 'bench_*' -perm -u+x | sort | while read -r bench; do
  echo "== $bench"
  "$bench" --benchmark_min_time=0.2 "$@"
done
