#!/usr/bin/env bash
# Sets up a Debian 12 machine with what the application needs, builds a Release build
# of the two programs and the sample generator (no tests, no benchmarks) in its own
# build folder, build-release, and starts the desktop application. Arguments are passed
# on to `pelmora`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORA_TESTS=OFF -DPELMORA_BENCH=OFF
cmake --build build-release --target pelmora pelmora-batch pelmora-samples --parallel "$(nproc)"
exec build-release/src/app/pelmora "$@"
