#!/usr/bin/env bash
# The page host in a real browser: starts the host on the test component, drives Debian's Chromium
# with playwright-core (installed with `npm ci` into the build tree), and stops the host, which must
# end cleanly. Usage: run_browser_test.sh PAGEHOST WORK_FOLDER ARTEFACT_FOLDER
# Without Chromium or Node.js the test is skipped (exit 77), except under CI=true, where it fails.
set -uo pipefail
pagehost=$1 work=$2 artefacts=$3

source "$(dirname "$0")/browser_setup.sh"
prepare_browser "$work"
mkdir -p "$artefacts"

rm -rf "$work/data" "$work/host.out"
"$pagehost" --data "$work/data" >"$work/host.out" 2>&1 &
host=$!
stop_host() { kill -TERM "$host" 2>/dev/null; wait "$host"; }
# The host prints its address once the page is open; wait for that line (generous time-out).
url=$(wait_for_output "$work/host.out" "$host" 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*')
if [ -z "$url" ]; then
  echo "browser test: the page host did not start:" >&2
  cat "$work/host.out" >&2
  stop_host
  exit 1
fi

node "$node_dir/page_test.mjs" "$url" "$artefacts/pagehost-test-page.png"
test_status=$?
stop_host
host_status=$?
if [ $host_status -ne 0 ]; then
  echo "browser test: the page host ended with status $host_status:" >&2
  cat "$work/host.out" >&2
  exit 1
fi
exit $test_status
