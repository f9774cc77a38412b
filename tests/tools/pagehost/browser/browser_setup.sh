# Shared by the browser tests (sourced): checks for Debian's Chromium and Node.js, and installs
# playwright-core with `npm ci` into WORK/node once per lock file. Sets `here` and `node_dir`.
# Without Chromium or Node.js a test is skipped (exit 77), except under CI=true, where it fails.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

missing() {
  if [ "${CI:-}" = "true" ]; then
    echo "browser test: $1 is missing (install it with scripts/setup.sh)" >&2
    exit 1
  fi
  echo "browser test: skipped, $1 is missing"
  exit 77
}

# Usage: prepare_browser WORK_FOLDER
prepare_browser() {
  [ -x /usr/bin/chromium ] || missing "Debian's chromium"
  command -v node >/dev/null && command -v npm >/dev/null || missing "Node.js with npm"
  node_dir=$1/node
  mkdir -p "$node_dir"
  cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$node_dir/"
  if ! cmp -s "$here/package-lock.json" "$node_dir/node_modules/.installed-lock.json"; then
    (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error) || missing "playwright-core (npm ci failed)"
    cp "$here/package-lock.json" "$node_dir/node_modules/.installed-lock.json"
  fi
}

# Waits (generously) for a line matching a pattern in a process's output file; prints the match.
# Usage: wait_for_output FILE PID PATTERN
wait_for_output() {
  local found=
  for _ in $(seq 600); do
    found=$(grep -o "$3" "$1" 2>/dev/null | head -1 || true)
    [ -n "$found" ] && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$found" ] && echo "$found"
}
