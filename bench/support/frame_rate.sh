#!/usr/bin/env bash
# The game's own frame rate (its statistics' frames of the last second) on
# the seven-party level, headless or in a window on an X server of its own
# (Xvfb) of the given size, the 640 by 480 frame shown scaled there:
#
#     bench/support/frame_rate.sh <build folder> headless|xvfb [<width>x<height>] [<core>]
#
# Prints one "script:rate <frames> tick <tick>" line a game second for
# thirty seconds after the first ten, then their median. With a core the
# program runs pinned to it (the X server is not).
set -euo pipefail
build="$(cd "$1" && pwd)"
mode="$2"
geometry="${3:-1024x768}"
core="${4:-}"
out=$(mktemp -d)
trap "rm -rf \"$out\"" EXIT
pin=()
[[ -n "$core" ]] && pin=(taskset -c "$core")
rates="wait session:running; ticks 200"
for _ in $(seq 1 30); do rates="$rates; ticks 20; rate"; done
script="wait menu:party-setup; wait input:ready; corner; frames 5; move 505 416; frames 5; click; wait menu:page 12; \
wait input:ready; click; wait menu:start-game; $rates; close"
if [[ "$mode" == xvfb ]]; then
  unset VELMORA_HEADLESS SDL_VIDEODRIVER
  source "$(dirname "$0")/../../tests/programs/xvfb_lib.sh"
  xvfbStart frame_rate "$geometry"
else
  data="$out/data"
  "$build/tests/make_data_set" "$data" > /dev/null
  export VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  mkdir -p "$out/runtime"
  export VELMORA_RUNTIME_DIR="$out/runtime"
  program="$build/tests/velmora_menu_script"
fi
cd "$data"
VELMORA_TRACE="$out/trace" VELMORA_SCRIPT="$script" timeout 300 "${pin[@]}" "$program" '/KARTE="level01"' /NOINTRO \
  > "$out/log" 2>&1 || true
grep "^script:rate " "$out/trace" || { tail -20 "$out/log"; grep -v "^script:pointer" "$out/trace" | tail -20; exit 1; }
grep "^script:rate " "$out/trace" | awk '{print $2}' | sort -n | awk '{a[NR] = $1} END {print "median", a[int((NR + 1) / 2)]}'
