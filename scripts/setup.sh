#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quiet when all are present.
set -euo pipefail
packages=(g++ cmake ninja-build ccache pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev libpng-dev ffmpeg
          libavformat-dev libavcodec-dev libavutil-dev libyuv-dev libboost-dev chromium chromium-driver clang-14 libclang-rt-14-dev
          fonts-wqy-microhei jq)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq >/dev/null
  $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
