#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
export VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
# Each test program once more as one whole process, in the sanitizer build:
# a case that depends on what an earlier one left behind fails here.
scripts/whole_binaries.sh build/test

# The whole suite once more, optimised and without sanitizers: a test that
# leans on the allocator handing an address out again, or on timing, shows
# here. Warnings are the sanitizer build's business (the optimiser's bounds
# analysis reports false ones in the test builders). The runs under Xvfb
# (label xvfb) drive the same program through the real back end and ran
# above already.
cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=OFF -DVELMORA_BENCH=OFF
cmake --build build/test-release -j "$(nproc)"
ctest --test-dir build/test-release --output-on-failure -j "$(nproc)" -LE xvfb

# The film player's read-ahead thread and the camera flight's timer-thread
# clock under ThreadSanitizer: their tests only.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_WERROR=ON -DVELMORA_BENCH=OFF
cmake --build build/tsan --target tests_media tests_engine3d tests_session
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/tsan/tests/tests_media --gtest_filter='FilmPlayer*:FilmStreaming*'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/tsan/tests/tests_engine3d --gtest_filter='Flights*'
# The end of a game's film-rate timer beside the main thread's turns.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build/tsan/tests/tests_session --gtest_filter='GameEnd.*'

# Every parser of outside data is fuzzed for a short bounded time.
scripts/fuzz.sh
