#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Pelmora with its tests and benchmarks, and runs
# every test: the whole suite, then the core tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. The Windows-only winmm loader is compiled too, with the
# MinGW-w64 cross compilers for 32- and 64-bit Windows against their Windows headers.
# Last, the build is installed into a temporary prefix and packaged as a .deb, and both
# are checked (scripts/check_install.sh). The sources must be as clang-format writes them
# (scripts/check_format.sh), and every text the windows show must be marked for translation
# and translated into German (scripts/check_translations.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_TESTS=ON -DPELMORA_BENCH=ON
cmake --build build --parallel "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_CORE_ONLY=ON \
  -DPELMORA_SANITIZE=ON -DPELMORA_TESTS=ON
cmake --build build-sanitize --parallel "$jobs"

# Playback tests play through a real sound server: a private PulseAudio with a null
# sink, started for this run and stopped when the script ends.
audio_dir=$(mktemp -d)
chmod 700 "$audio_dir"
export XDG_RUNTIME_DIR="$audio_dir"
trap 'pulseaudio --kill >/dev/null 2>&1 || true; rm -rf "$audio_dir"' EXIT
pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=pelmora_null" 2>/dev/null
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null
export PELMORA_AUDIO_SERVER=1

status=0
echo "== Source formatting =="
bash scripts/check_format.sh || status=1
# Every text the windows show is marked for translation and has its German text.
echo "== Translations =="
bash scripts/check_translations.sh || status=1
# Nothing else in the tree is Windows-only code without Qt; this is what checks our winmm
# records and function types against the platform's own, for both pointer widths.
echo "== Windows winmm loader, cross-compiled =="
for cxx in x86_64-w64-mingw32-g++ i686-w64-mingw32-g++; do
  "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -Isrc \
    -c src/gui/playback/winmm_loader_win.cpp -o /dev/null && echo "$cxx: ok" || status=1
done
echo "== Sanitized core tests =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --timeout 900 || status=1
echo "== All tests =="
ctest --test-dir build --output-on-failure --timeout 900 || status=1
echo "== Installation and Debian package =="
bash scripts/check_install.sh build || status=1
exit $status
