#!/usr/bin/env bash
# Usage: scripts/fuzz.sh [libFuzzer options]  — builds the door fuzzer with Debian's clang
# (ASan + UBSan + libFuzzer, build/fuzz) and runs it from the seed corpus. New inputs go to
# build/fuzz/corpus (the repository's seeds stay as they are); crashes to build/fuzz/crashes. The
# dictionary (tests/fuzz/door_fuzz.dict, written from the custom property contract) is always used.
# Example: scripts/fuzz.sh -max_total_time=3600
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++-14 >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq clang-14 >/dev/null
fi
CC=clang-14 CXX=clang++-14 cmake -G Ninja -S . -B build/fuzz -DCMAKE_BUILD_TYPE= \
  -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DCMAKE_C_FLAGS="-O1 -gline-tables-only" \
  -DSANITIZE=address -DFUZZ=ON >/dev/null
ninja -C build/fuzz door_fuzz | sed -u '/^\[[0-9]*\/[0-9]*\]/d'
mkdir -p build/fuzz/corpus build/fuzz/crashes
exec build/fuzz/tests/fuzz/door_fuzz -artifact_prefix=build/fuzz/crashes/ -rss_limit_mb=4096 \
  -dict=tests/fuzz/door_fuzz.dict "$@" \
  build/fuzz/corpus tests/fuzz/corpus
