#!/usr/bin/env bash
# Runs every test program of a build whole, each as one process, the way
# CTest never does (it starts every case alone): a case that leans on what
# an earlier one left behind, or leaves behind what a later one trips over
# (a pointer into a stopped heap, a routine table not put back), fails here.
#
# The cases that run the whole game for many seconds (a session, a level
# played by the opponents, the program started as a child), and the long
# exhaustive and crowd cases that keep no state between cases, already run
# alone under CTest; they are left out here, in this list only (gtest
# patterns).
#
# scripts/whole_binaries.sh [build folder] [more gtest switches, such as
# --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=7]
set -euo pipefail
build="${1:-build/test}"
shift || true
extra=("$@")
slow_cases=(
  'SessionRunTest.*' 'DataSetRun.*' 'AiLevelRun.*' 'AiCapitulation.*' 'SoundInProgram.*'
  'ProgramRun.*' 'MenuRun.*' 'CatalogueRun.*' 'BriefingRun.*' 'OptionsRun.*' 'GlideRun.*' 'FileNames.*'
  'AvoidanceDrives.*' '*.EveryValueOfEveryChannel' 'EveryValue/ExhaustiveBlend.*'
  'SevenPartyCensus.*' 'GeneratedLevels.*' 'GeneratedLevelsPlay.*' 'levels.*'
)
filter="-$(printf '%s:' "${slow_cases[@]}")"
filter="${filter%:}"
export VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
programs=()
for program in "$build"/tests/tests_*; do
  [[ -x "$program" && -f "$program" ]] && programs+=("$program")
done
run_one() {
  local program="$1" logs="$2" filter="$3" name start
  shift 3
  name="$(basename "$program")"
  start=$SECONDS
  if "$program" --gtest_filter="$filter" "$@" >"$logs/$name.log" 2>&1; then
    echo "$name: passed whole in $((SECONDS - start)) s"
  else
    echo "$name: FAILED run whole (log follows)"
    tail -n 60 "$logs/$name.log"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${programs[@]}" | xargs -P "${VELMORA_WHOLE_JOBS:-$(nproc)}" -I{} bash -c 'run_one "$@"' _ {} "$logs" "$filter" "${extra[@]}"
