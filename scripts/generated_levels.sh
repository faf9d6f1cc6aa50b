#!/usr/bin/env bash
# Plays more generated levels than the CTest levels.GeneratedLevelsPlay:
#   scripts/generated_levels.sh <build folder> [count] [first seed]
# Each level is started alone from the menu, played by the computer on
# every side for 600 ticks, saved, left and loaded again; a failure names
# its seed.
set -euo pipefail
build=${1:?build folder}
export VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export VELMORA_GENERATED_LEVELS=${2:-2000} VELMORA_GENERATED_FIRST=${3:-0}
exec "$build/tests/tests_data" --gtest_filter='GeneratedLevelsPlay.*'
