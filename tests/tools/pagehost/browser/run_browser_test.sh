#!/usr/bin/env bash
# The page host in a real browser: starts the host on the test component, drives Debian's Chromium
# with playwright-core (installed with `npm ci` into the build tree), and stops the host, which must
# end cleanly. Usage: run_browser_test.sh PAGEHOST WORK_FOLDER ARTEFACT_FOLDER
# Without Chromium or Node.js the test is skipped (exit 77), except under CI=true, where it fails.
set -uo pipefail
pagehost=$1 work=$2 artefacts=$3
here=$(cd "$(dirname "$0")" && pwd)

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "browser test: $1 is missing (install it with scripts/setup.sh)" >&2
    exit 1
  fi
  echo "browser test: skipped, $1 is missing"
  exit 77
}
[ -x /usr/bin/chromium ] || missing "Debian's chromium"
command -v node >/dev/null && command -v npm >/dev/null || missing "Node.js with npm"

# playwright-core, once per lock file.
mkdir -p "$work/node" "$artefacts"
cp "$here/package.json" "$here/package-lock.json" "$here/page_test.mjs" "$work/node/"
if ! cmp -s "$here/package-lock.json" "$work/node/node_modules/.installed-lock.json"; then
  (cd "$work/node" && npm ci --no-audit --no-fund --loglevel=error) || missing "playwright-core (npm ci failed)"
  cp "$here/package-lock.json" "$work/node/node_modules/.installed-lock.json"
fi

rm -rf "$work/data" "$work/host.out"
"$pagehost" --data "$work/data" >"$work/host.out" 2>&1 &
host=$!
stop_host() { kill -TERM "$host" 2>/dev/null; wait "$host"; }
# The host prints its address once the page is open; wait for that line (generous time-out).
url=
for _ in $(seq 300); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/host.out" 2>/dev/null || true)
  [ -n "$url" ] && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "browser test: the page host did not start:" >&2
  cat "$work/host.out" >&2
  stop_host
  exit 1
fi

node "$work/node/page_test.mjs" "$url" "$artefacts/pagehost-test-page.png"
test_status=$?
stop_host
host_status=$?
if [ $host_status -ne 0 ]; then
  echo "browser test: the page host ended with status $host_status:" >&2
  cat "$work/host.out" >&2
  exit 1
fi
exit $test_status
