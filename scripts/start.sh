#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Pelmora and starts the desktop application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
exec build/src/app/pelmora "$@"
