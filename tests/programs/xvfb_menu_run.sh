#!/usr/bin/env bash
# The real program on an X server of its own (Xvfb, 640 by 480, so frames
# are shown unscaled), driven with xdotool as a user drives it: the room,
# the party set-up page of the level the switch KARTE= names, the briefing
# and the running game. At each of those the program holds its frame still
# (the script's "hold") while the screen is captured; every capture must
# equal the frame the program presented.
#
#     tests/programs/xvfb_menu_run.sh <build folder> [<output folder>]
# Exits 77 (skipped) where Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import convert compare; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_menu_run: $tool is not installed" >&2
    exit 77
  fi
done
# The real back end: whatever the test run set for its headless programs
# does not hold here.
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
out="${2:-$(mktemp -d)}"
mkdir -p "$out/shots"
program="$build/tests/velmora_menu_script"

data="$out/data"
rm -rf "$data"
"$build/tests/make_data_set" "$data" > /dev/null

# The first free display, the server telling its number: two runs at once
# never share a server.
exec {numbers}< <(Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2> "$out/xvfb.log")
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null || true' EXIT
read -r -t 20 -u "$numbers" number || { echo "xvfb_menu_run: Xvfb did not start" >&2; exit 1; }
display=":$number"
# The X libraries keep a little memory to the end, which the sanitizer build
# would report.
export DISPLAY="$display" SDL_AUDIODRIVER=dummy VELMORA_SHOTS="$out/shots" ASAN_OPTIONS=detect_leaks=0
# A runtime folder of its own: a copy running elsewhere on the machine must
# not make this one a second copy.
mkdir -p "$out/runtime"
export VELMORA_RUNTIME_DIR="$out/runtime"

# Waits until the run's trace holds a line beginning with the text.
wait_for() {
  local trace="$1" text="$2"
  for _ in $(seq 1 1200); do
    if grep -q "^$text" "$trace" 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  echo "xvfb_menu_run: no \"$text\" in $trace" >&2
  return 1
}

# The screen while the program holds its frame.
capture() {
  local trace="$1" name="$2"
  wait_for "$trace" "script:shot $name"
  sleep 0.5
  import -window root "$out/x_$name.png"
}

# The pointer follows relative motion only: to the top-left corner, then
# to (x, y) in steps.
point_at() {
  local x="$1" y="$2"
  xdotool mousemove_relative -- -2000 -2000
  sleep 0.2
  while ((x > 0 || y > 0)); do
    local dx=$((x > 40 ? 40 : x)) dy=$((y > 40 ? 40 : y))
    xdotool mousemove_relative -- "$dx" "$dy"
    x=$((x - dx))
    y=$((y - dy))
    sleep 0.02
  done
  sleep 0.3
}

click() {
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

cd "$data"
rm -f "$out"/*.trace
# 1. The room; Alt+Q leaves it and ends the program.
trace1="$out/room.trace"
VELMORA_TRACE="$trace1" VELMORA_SCRIPT="wait menu:entered; frames 40; hold room; wait never" \
  "$program" /NOINTRO > "$out/room.log" 2>&1 &
run1=$!
capture "$trace1" room
sleep 3
xdotool key alt+q
wait "$run1"

# 2. The switch KARTE= opens the party set-up; its "go on" button leads to
#    the briefing, whose start button starts the game.
trace2="$out/game.trace"
VELMORA_TRACE="$trace2" \
  VELMORA_SCRIPT="wait menu:party-setup; frames 40; hold party; wait menu:page 12; frames 40; hold briefing; wait session:running; frames 40; hold game; frames 10; close" \
  "$program" '/KARTE="level00"' /NOINTRO > "$out/game.log" 2>&1 &
run2=$!
capture "$trace2" party
sleep 3
point_at 505 416
click
capture "$trace2" briefing
sleep 4
point_at 505 416
sleep 1
click
capture "$trace2" game
wait "$run2"

status=0
for name in room party briefing game; do
  convert "$out/shots/$name.ppm" "$out/$name.png"
  # The screen widens the frame's 16-bit colours by its own rounding, the
  # shot by ours: colours within 2% of each other count as equal.
  differing=$(compare -fuzz 2% -metric AE "$out/x_$name.png" "$out/$name.png" "$out/diff_$name.png" 2>&1 || true)
  echo "$name: $differing pixels differ"
  [[ "$differing" == "0" ]] || status=1
done
grep -h "^menu:" "$trace1" "$trace2"
exit "$status"
