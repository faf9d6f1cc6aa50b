#!/usr/bin/env bash
# The real program on an X server of its own (Xvfb, 640 by 480, frames shown
# unscaled), driven with xdotool through a whole game: the party set-up of
# the small level, the briefing, the running game where a frame drawn over
# the view selects the side's units and a click moves them, the game menu's
# leave page where the side gives up, the end film clicked away, the
# closing statistics left with Alt+Q, and back in the menu Alt+Q again. The
# running game and the statistics are captured while the program holds its
# frame; each capture must equal the frame presented. The places to point
# at come from the run's trace ("panel:at <name> <x> <y>").
#
#     tests/programs/xvfb_game_run.sh <build folder> [<output folder>]
# Exits 77 (skipped) where Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import convert compare; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_game_run: $tool is not installed" >&2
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
read -r -t 20 -u "$numbers" number || { echo "xvfb_game_run: Xvfb did not start" >&2; exit 1; }
display=":$number"
export DISPLAY="$display" SDL_AUDIODRIVER=dummy VELMORA_SHOTS="$out/shots" ASAN_OPTIONS=detect_leaks=0
mkdir -p "$out/runtime"
export VELMORA_RUNTIME_DIR="$out/runtime"

wait_for() {
  local trace="$1" text="$2"
  for _ in $(seq 1 1200); do
    if grep -q "^$text" "$trace" 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  echo "xvfb_game_run: no \"$text\" in $trace" >&2
  return 1
}

capture() {
  local trace="$1" name="$2"
  wait_for "$trace" "script:shot $name"
  sleep 0.5
  import -window root "$out/x_$name.png"
}

# The place the last "panel:at <name> x y" line of the trace names.
place_of() {
  grep "^panel:at $2 " "$1" | tail -1 | cut -d' ' -f3,4
}

# The pointer follows relative motion only: moved in steps of at most 40.
move_by() {
  local x="$1" y="$2"
  while ((x != 0 || y != 0)); do
    local dx=$((x > 40 ? 40 : (x < -40 ? -40 : x))) dy=$((y > 40 ? 40 : (y < -40 ? -40 : y)))
    xdotool mousemove_relative -- "$dx" "$dy"
    x=$((x - dx))
    y=$((y - dy))
    sleep 0.02
  done
  sleep 0.3
}

# To (x, y) in the menu: the top-left corner first, then there in steps.
point_at() {
  xdotool mousemove_relative -- -2000 -2000
  sleep 0.2
  move_by "$1" "$2"
}

# To (x, y) in the running game: from where the pointer is (the script's
# "track" traces it), never through the corner, since a pointer resting on
# the screen's edge scrolls the map for as long as it rests there.
go_to() {
  local px py
  read -r px py <<< "$(grep "^script:pointer " "$trace" | tail -1 | cut -d' ' -f2,3)"
  move_by $(("$1" - px)) $(("$2" - py))
}

# Held a little: the sanitizer build's page frames under load run slower
# than a person's click.
click() {
  xdotool mousedown 1
  sleep 0.4
  xdotool mouseup 1
}

cd "$data"
trace="$out/game.trace"
rm -f "$trace"
VELMORA_TRACE="$trace" \
  VELMORA_SCRIPT="track; wait session:running; frames 40; hold running; wait command:cmdSelectAdd; frames 20; open view-upper; wait session:statistics; frames 20; hold stats; wait never" \
  "$program" '/KARTE="level00"' /NOINTRO > "$out/game.log" 2>&1 &
run=$!
wait_for "$trace" "menu:party-setup"
sleep 3
point_at 505 416
click
wait_for "$trace" "briefing:level"
sleep 4
point_at 505 416
sleep 1
click
wait_for "$trace" "menu:start-game"
capture "$trace" running
sleep 3
read -r x0 y0 <<< "$(place_of "$trace" view-top-left)"
read -r x1 y1 <<< "$(place_of "$trace" view-bottom-right)"
go_to "$x0" "$y0"
xdotool mousedown 1
sleep 0.3
move_by $((x1 - x0)) $((y1 - y0))
sleep 0.3
xdotool mouseup 1
sleep 0.5
# The move on open ground near the view's upper point, wherever the units stand.
wait_for "$trace" "panel:at view-upper-open "
read -r x y <<< "$(place_of "$trace" view-upper-open)"
go_to "$x" "$y"
click
sleep 1
xdotool key Escape
wait_for "$trace" "panel:menu open"
sleep 0.5
read -r x y <<< "$(place_of "$trace" menu-leave)"
go_to "$x" "$y"
click
wait_for "$trace" "panel:leave page"
sleep 0.5
read -r x y <<< "$(place_of "$trace" leave-give-up)"
go_to "$x" "$y"
click
wait_for "$trace" "session:end-film"
sleep 1
point_at 320 240
click
capture "$trace" stats
sleep 3
xdotool key alt+q
wait_for "$trace" "menu:entered"
sleep 2
xdotool key alt+q
wait "$run"

status=0
for name in running stats; do
  convert "$out/shots/$name.ppm" "$out/$name.png"
  # The screen widens the frame's 16-bit colours by its own rounding, the
  # shot by ours: colours within 2% of each other count as equal.
  differing=$(compare -fuzz 2% -metric AE "$out/x_$name.png" "$out/$name.png" "$out/diff_$name.png" 2>&1 || true)
  echo "$name: $differing pixels differ"
  [[ "$differing" == "0" ]] || status=1
done
for line in session:running command:cmdSelectAdd command:cmdMoveUnits "panel:leave page" command:cmdLeaveGame \
            session:end-film session:statistics session:statistics-left menu:game-ended menu:quit; do
  if ! grep -q "^$line" "$trace"; then
    echo "xvfb_game_run: no \"$line\" in the trace" >&2
    status=1
  fi
done
grep -h "^session:\|^command:\|^panel:menu\|^panel:leave" "$trace"
exit "$status"
