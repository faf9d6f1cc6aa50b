#!/usr/bin/env bash
# Sets everything up, builds the game and runs it. Arguments go to the game.
#
# VELMORA_DATA_DIR names a folder holding the game's data; without it the
# build makes the game's small data set in build/release/data and the game
# runs there.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
game="$PWD/build/release/velmora"
data="${VELMORA_DATA_DIR:-}"
if [[ -z "$data" ]]; then
  cmake --build build/release --target velmora velmora_data
  data="$PWD/build/release/data"
else
  cmake --build build/release --target velmora
fi
cd "$data"
exec "$game" "$@"
