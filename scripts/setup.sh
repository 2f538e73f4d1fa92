#!/usr/bin/env bash
# Installs the Debian 12 packages Pelmora needs to build, test and run; installs only
# what is missing, so running it again costs nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev qt6-qpa-plugins
  libfftw3-dev libbenchmark-dev zlib1g-dev
  xvfb xauth fonts-dejavu-core
  openssl
  pulseaudio pulseaudio-utils
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
