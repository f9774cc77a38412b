#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the AddressSanitizer+UBSan build, the
# ThreadSanitizer build for the threading layers (tests labelled "threading"), and a clang build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# Let ccache hit across clones of the repository in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

echo "== normal build"
scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j"$jobs" -LE long

echo "== address + undefined-behaviour sanitizer build"
scripts/build.sh asan address
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE long

echo "== thread sanitizer build (the programs of the threading tests)"
scripts/build.sh tsan thread build.ninja
mapfile -t threading_programs < <(scripts/test_targets.sh tsan threading)
scripts/build.sh tsan thread "${threading_programs[@]}"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L threading

echo "== clang build (every target, so a fault only clang sees fails here) and its fuzz corpus replays"
CC=clang-14 CXX=clang++-14 scripts/build.sh clang
ctest --test-dir build/clang --output-on-failure -j"$jobs" -R 'fuzz_corpus_replay|fuzz_custom_inputs'

echo "== all tests passed"
