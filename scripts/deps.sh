#!/usr/bin/env bash
# Installs the Debian packages that Zarvo FM needs to build, run and test, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libxkbcommon-dev libx11-dev
  libsdl2-dev libsdl2-mixer-dev
  librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2
  libsndfile1-dev rapidjson-dev libfftw3-dev
  fonts-liberation fonts-dejavu-core
  desktop-file-utils
  lv2-dev liblilv-dev lilv-utils jalv sordi synthv1-lv2
  clang libclang-rt-dev clang-format
  libstdc++-12-dev-arm64-cross libc6-dev-arm64-cross
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
