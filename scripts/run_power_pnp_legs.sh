#!/usr/bin/env bash
# Usage: [STOP_AT=HH:MM] scripts/run_power_pnp_legs.sh <binary> <log> <cycles> <leg>...
# Runs the power and Plug and Play legs one process at a time at the lowest priority and appends
# each leg's wall time, result and printed figures to the log. With STOP_AT (UTC, today) a leg
# still running then is stopped and logged as unfinished, and no further leg starts.
set -u
binary=$1 log=$2 cycles=$3
shift 3
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
stop_at=${STOP_AT:+$(date -u -d "$STOP_AT" +%s)}
for leg in "$@"; do
  start=$(date +%s)
  limit=()
  if [ -n "$stop_at" ]; then
    if [ "$start" -ge "$stop_at" ]; then echo "== $leg: not started, $STOP_AT UTC reached" >>"$log"; continue; fi
    limit=(timeout $((stop_at - start)))
  fi
  output=$(CAPDRV_SOURCE_DIR="$source_dir" CAPDRV_LIFECYCLE_CYCLES="$cycles" \
           "${limit[@]}" nice -n 19 "$binary" --gtest_filter="*/$leg" 2>&1)
  status=$?
  end=$(date +%s)
  {
    if [ "$status" -eq 124 ] && [ ${#limit[@]} -gt 0 ]; then
      echo "== $leg: unfinished, stopped at $STOP_AT UTC after $((end - start)) s"
      continue
    fi
    echo "== $leg: exit $status, $((end - start)) s wall, ended $(date -u +%H:%M:%S) UTC"
    grep -E "cycles with|^\[  (PASSED|FAILED)|Failure|FAILED:" <<<"$output" | head -20
    if [ "$status" -ne 0 ]; then grep -v "^\[ RUN\|^\[       OK" <<<"$output" | head -80; fi
  } >>"$log"
done
echo "== done $(date -u +%H:%M:%S) UTC" >>"$log"
