#!/usr/bin/env bash
# Usage: scripts/run_power_pnp_legs.sh <binary> <log> <cycles> <leg>...
# Runs the power and Plug and Play legs one process at a time at the lowest priority and appends
# each leg's wall time, result and printed figures to the log.
set -u
binary=$1 log=$2 cycles=$3
shift 3
for leg in "$@"; do
  start=$(date +%s)
  output=$(CAPDRV_SOURCE_DIR="$(cd "$(dirname "$0")/.." && pwd)" CAPDRV_LIFECYCLE_CYCLES="$cycles" \
           nice -n 19 "$binary" --gtest_filter="*/$leg" 2>&1)
  status=$?
  end=$(date +%s)
  {
    echo "== $leg: exit $status, $((end - start)) s wall, ended $(date -u +%H:%M:%S) UTC"
    grep -E "cycles with|^\[  (PASSED|FAILED)|Failure|FAILED:" <<<"$output" | head -20
    if [ "$status" -ne 0 ]; then grep -v "^\[ RUN\|^\[       OK" <<<"$output" | head -80; fi
  } >>"$log"
done
echo "== done $(date -u +%H:%M:%S) UTC" >>"$log"
