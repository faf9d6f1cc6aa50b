#!/usr/bin/env bash
# Sets everything up, builds the game and runs it. Arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
cmake --build build/release --target velmora
cd "${VELMORA_DATA_DIR:-build/release}"
exec "$OLDPWD/build/release/velmora" "$@"
