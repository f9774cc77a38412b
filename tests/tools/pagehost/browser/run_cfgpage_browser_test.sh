#!/usr/bin/env bash
# The configuration page in a real browser, live on a running machine: starts the machine service,
# the page host on cfgpage attached to input 0's video filter of that service, and drives Debian's
# Chromium through cfgpage_test.mjs, which starts and stops a preview stream and reads properties
# back with the machine client. The host and the machine must end cleanly, the machine with an
# empty pool ledger. Screenshots go to ARTEFACT_FOLDER.
# Usage: run_cfgpage_browser_test.sh PAGEHOST CFGPAGE MACHINE MACHINE_CLIENT WORK_FOLDER ARTEFACT_FOLDER
set -uo pipefail
pagehost=$1 cfgpage=$2 machine=$3 client=$4 work=$5 artefacts=$6

source "$(dirname "$0")/browser_setup.sh"
prepare_browser "$work"
mkdir -p "$artefacts"

rm -rf "$work/data" "$work/run" "$work"/*.out
mkdir -p "$work/run" && chmod 700 "$work/run"
socket=$work/run/machine.sock
"$machine" --socket "$socket" --state "$work/run/state" >"$work/machine.out" 2>&1 &
machine_pid=$!
host_pid=
stop_all() {
  [ -n "$host_pid" ] && { kill -TERM "$host_pid" 2>/dev/null; wait "$host_pid"; host_status=$?; }
  kill -TERM "$machine_pid" 2>/dev/null
  wait "$machine_pid"
  machine_status=$?
}
fail() {
  echo "browser test: $1" >&2
  for f in "$work"/*.out; do echo "--- $f" >&2; cat "$f" >&2; done
  stop_all
  exit 1
}

[ -n "$(wait_for_output "$work/machine.out" "$machine_pid" 'serving on')" ] || fail "the machine did not start"
"$pagehost" --cfgpage "$cfgpage" --machine "$socket" --data "$work/data" >"$work/host.out" 2>&1 &
host_pid=$!
url=$(wait_for_output "$work/host.out" "$host_pid" 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*')
[ -n "$url" ] || fail "the page host did not start"

node "$node_dir/cfgpage_test.mjs" "$url" "$artefacts" "$client" "$socket" "$work/data"
test_status=$?
host_status=0 machine_status=0
stop_all
[ "$host_status" -eq 0 ] || { echo "browser test: the page host ended with status $host_status" >&2; cat "$work/host.out" >&2; exit 1; }
[ "$machine_status" -eq 0 ] || { echo "browser test: the machine ended with status $machine_status" >&2; cat "$work/machine.out" >&2; exit 1; }
grep -q 'pool ledger: empty' "$work/machine.out" || { echo "browser test: pool left outstanding" >&2; cat "$work/machine.out" >&2; exit 1; }
exit $test_status
