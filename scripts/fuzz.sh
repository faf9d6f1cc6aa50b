#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a bounded time, from
# its seed corpus. VELMORA_FUZZ_SECONDS sets the time per target (default
# 15), VELMORA_FUZZ_JOBS how many run at once (default 12): the whole run
# takes about ceil(targets / jobs) x seconds after the build.
# `scripts/fuzz.sh build` builds the targets only.
set -euo pipefail
cd "$(dirname "$0")/.."
VELMORA_FUZZ=1 scripts/setup.sh
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-19 \
  -DCMAKE_CXX_COMPILER=clang++-19 -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build build/fuzz
[[ ${1:-} == build ]] && exit 0
seconds="${VELMORA_FUZZ_SECONDS:-15}"
jobs_at_once="${VELMORA_FUZZ_JOBS:-12}"
shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
export VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds="$PWD/build/fuzz/fuzz/seeds/$name"
  # Every target starts from seeds: one without is a fault of the seed maker.
  if [[ ! -d $seeds ]] || [[ -z $(ls -A "$seeds") ]]; then
    echo "fuzz: $name has no seeds"
    failed=1
  fi
done
run_one() {
  local t=$1 name corpus seeds
  name=$(basename "$t")
  # Absolute, as a target may work in a folder of its own.
  corpus="$PWD/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  # The seeds (valid files of the target's kind, made at build time) are
  # read alongside the corpus; new inputs go to the corpus only.
  seeds="$PWD/build/fuzz/fuzz/seeds/$name"
  local options=()
  [[ -f $seeds.dict ]] && options+=("-dict=$seeds.dict")
  if [[ -f $seeds.options ]]; then read -r -a more <"$seeds.options"; options+=("${more[@]}"); fi
  "$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "${options[@]}" \
    "$corpus" "$seeds" >"build/fuzz/$name.log" 2>&1
}
pids=()
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs_at_once)); do sleep 1; done
  run_one "$t" &
  pids+=("$!:$(basename "$t")")
done
for entry in "${pids[@]}"; do
  pid=${entry%%:*}; name=${entry#*:}
  if wait "$pid"; then echo "fuzz: $name ok"; else echo "fuzz: $name FAILED"; tail -40 "build/fuzz/$name.log"; failed=1; fi
done
exit $failed
