#!/usr/bin/env bash
# Sets everything up, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test headless; then the whole suite once more optimised, the
# threaded tests under ThreadSanitizer and every fuzz target for a bounded
# time. Each stage tells how long it took.
set -euo pipefail
cd "$(dirname "$0")"
began=$SECONDS
scripts/setup.sh
echo "=== set-up: $SECONDS s"
export VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p build/logs

# stage <name> <command...>: runs one command, telling its time or its failure.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  if ! "$@"; then
    echo "=== $name: FAILED after $((SECONDS - start)) s"
    exit 1
  fi
  echo "=== $name: $((SECONDS - start)) s"
}

stage "sanitizer build: configure" \
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON
stage "sanitizer build" cmake --build build/test

# The optimised, ThreadSanitizer and fuzz trees are built meanwhile, at the
# lowest priority so that the tests keep the processors they ask for; in a
# process group of their own (job control on while it starts), ended with
# this script. Their log is printed when one of them fails.
set -m
nice -n 19 scripts/build_trees.sh > build/logs/build_trees.log 2>&1 &
trees=$!
set +m
trees_start=$SECONDS
whole=""
# Ends what still runs in the background when a stage fails.
stop_background() {
  [[ -n $trees ]] && kill -- -"$trees" 2> /dev/null
  [[ -n $whole ]] && kill -- -"$whole" 2> /dev/null
  return 0
}
trap stop_background EXIT
trees_built() {
  echo "=== optimised, ThreadSanitizer and fuzz builds (in the background)"
  if ! wait "$trees"; then
    echo "=== those builds FAILED (log follows)"
    cat build/logs/build_trees.log
    exit 1
  fi
  trees=""
  echo "=== those builds: ready $((SECONDS - trees_start)) s after they began"
}

# Each test program once more as one whole process, in the sanitizer build:
# a case that depends on what an earlier one left behind fails here. It
# runs beside the CTest run (one process per program, each with runtime
# folders of its own) at a lower priority than the tests, since it leans on
# no timing and keeps few processors busy for a minute or two; its log
# is printed after the optimised build's CTest run, beside which it may go on.
set -m
nice -n 10 scripts/whole_binaries.sh build/test > build/logs/whole_binaries.log 2>&1 &
whole=$!
set +m
whole_start=$SECONDS

# The long whole-program tests carry a COST and start first; those that
# run several copies of the program ask for as many processors.
stage "sanitizer build: ctest" ctest --test-dir build/test --output-on-failure -j "$(nproc)"

# The whole suite once more, optimised and without sanitizers: a test that
# leans on the allocator handing an address out again, or on timing, shows
# here. The runs under Xvfb (label xvfb) drive the same program through the
# real back end and ran above already.
trees_built
stage "optimised build: ctest" ctest --test-dir build/test-release --output-on-failure -j "$(nproc)" -LE xvfb
echo "=== sanitizer build: each test program whole (beside the CTest run)"
if ! wait "$whole"; then
  cat build/logs/whole_binaries.log
  echo "=== sanitizer build: each test program whole: FAILED"
  exit 1
fi
whole=""
cat build/logs/whole_binaries.log
echo "=== sanitizer build: each test program whole: done $((SECONDS - whole_start)) s after it began"

# The film player's read-ahead thread and the camera flight's timer-thread
# clock under ThreadSanitizer: their tests only; and the end of a game's
# film-rate timer beside the main thread's turns.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
stage "ThreadSanitizer: film player" build/tsan/tests/tests_media --gtest_filter='FilmPlayer*:FilmStreaming*'
stage "ThreadSanitizer: camera flights" build/tsan/tests/tests_engine3d --gtest_filter='Flights*'
stage "ThreadSanitizer: game end" build/tsan/tests/tests_session --gtest_filter='GameEnd.*'
unset TSAN_OPTIONS

# Every parser of outside data is fuzzed for a short bounded time.
stage "fuzz" scripts/fuzz.sh
echo "=== every stage passed in $((SECONDS - began)) s"
