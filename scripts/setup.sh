#!/usr/bin/env bash
# Installs the Debian 12 packages Pelmora needs; installs only what is missing, so
# running it again costs nothing.
#
#   bash scripts/setup.sh          what building and running the two programs needs
#   bash scripts/setup.sh --tests  that, and what the test command needs as well
set -euo pipefail

# Compilers, build tools and the libraries the programs link and load at run time; lrelease
# (qt6-l10n-tools) makes the translations, and Qt's own translations name the buttons of
# its dialogs in the user's language.
app_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev libgl-dev qt6-qpa-plugins
  libfftw3-dev libsoxr-dev libsndfile1-dev zlib1g-dev libdeflate-dev libssl-dev fonts-dejavu-core
  qt6-l10n-tools qt6-translations-l10n
)

# Only the test command needs these: the benchmarks, a virtual display and a private
# sound server for the GUI and playback tests, the certificate tool of the update
# tests, the Windows cross compilers, the validators of the installed desktop entry,
# AppStream file and Debian package, the formatter whose style the sources keep, and
# sox, whose rate change the resampled export copies are checked against.
test_packages=(
  libbenchmark-dev
  clang-format
  xvfb xauth
  openssl
  pulseaudio pulseaudio-utils
  g++-mingw-w64-x86-64 g++-mingw-w64-i686
  desktop-file-utils appstream lintian
  sox
)

packages=("${app_packages[@]}")
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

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
