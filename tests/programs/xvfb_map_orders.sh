#!/usr/bin/env bash
# The map view's mouse orders through the real back end: the program on an
# X server of its own (Xvfb, 640 by 480), driven with xdotool's relative
# moves and clicks as a user drives it, from the party set-up of the small
# level through the briefing into the game; there a click on one of the
# player's vehicles selects it and a click on open ground beside it sends it
# there. The run's trace proves both (the selection line naming the unit,
# the move command, the unit nearer its goal afterwards), and a screenshot
# of the server taken while the program holds its frame must equal the
# frame it presented.
#
#     tests/programs/xvfb_map_orders.sh <build folder> [<output folder>]
#
# Exits 77 (skipped) where Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import convert compare; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_map_orders: $tool is not installed" >&2
    exit 77
  fi
done
# The real back end: whatever the test run set for its headless programs
# does not hold here.
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
# Without an output folder the run's files go to a temporary one, removed
# when the run passes.
out="${2:-}"
own_out=""
if [[ -z "$out" ]]; then
  out=$(mktemp -d)
  own_out="$out"
fi
mkdir -p "$out/shots"
source "$(dirname "$0")/xvfb_lib.sh"
xvfbStart xvfb_map_orders 640x480
trace="$out/orders.trace"
rm -f "$trace"

fail() {
  echo "xvfb_map_orders: $* (the run's files are in $out)" >&2
  grep -h "^menu:\|^script:\|^selection:\|^command:" "$trace" | grep -v "^script:pointer" >&2 || true
  grep -h "^script:pointer" "$trace" | tail -1 >&2 || true
  exit 1
}

# Waits until the trace holds a line beginning with the text.
wait_for() {
  local text="$1"
  for _ in $(seq 1 1800); do
    if grep -q "^$text" "$trace" 2> /dev/null; then return 0; fi
    if ! kill -0 "$run" 2> /dev/null; then fail "the program ended before \"$text\""; fi
    sleep 0.1
  done
  fail "no \"$text\" in the trace"
}

# The pointer follows relative motion only: moved by (dx, dy) in steps of
# at most 4 pixels (the server speeds up larger ones).
move_by() {
  local dx="$1" dy="$2"
  while ((dx != 0 || dy != 0)); do
    local sx=$((dx > 4 ? 4 : dx < -4 ? -4 : dx)) sy=$((dy > 4 ? 4 : dy < -4 ? -4 : dy))
    xdotool mousemove_relative -- "$sx" "$sy"
    dx=$((dx - sx))
    dy=$((dy - sy))
    sleep 0.01
  done
}

# Steers the pointer to (x, y): the program traces where its pointer is
# whenever that changes ("track"), and a motion the back end took in part is
# made up by the next move.
move_to() {
  local x="$1" y="$2"
  for _ in $(seq 1 20); do
    local at
    at=$(grep "^script:pointer " "$trace" | tail -1 | awk '{print $2, $3}')
    local px="${at% *}" py="${at#* }"
    if ((px == x && py == y)); then return 0; fi
    move_by $((x - px)) $((y - py))
    sleep 0.5
  done
  fail "the pointer does not reach ($x, $y)"
}

click() {
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

# A menu button clicked until the trace shows what it leads to: the pages
# now and then let a click pass unseen while they settle (seen in the
# headless runs as well), which is not what this run is about.
click_until() {
  local text="$1"
  for _ in 1 2 3 4; do
    click
    for _ in $(seq 1 50); do
      if grep -q "^$text" "$trace" 2> /dev/null; then return 0; fi
      sleep 0.1
    done
  done
  fail "no \"$text\" after four clicks"
}

cd "$data"
# The program's part: in the game, where the units are (first right after the
# start, then 150 ticks after the move: the unit turns towards its goal
# first, and frames run at the machine's pace, ticks at the game's), and the
# frame held for the screenshot.
VELMORA_TRACE="$trace" \
  VELMORA_SCRIPT="track; wait menu:party-setup; frames 40; wait menu:page 12; frames 40; wait menu:start-game; frames 20; units; wait command:cmdMoveUnits; ticks 150; units; hold orders; frames 5; close" \
  "$program" '/KARTE="level00"' /NOINTRO > "$out/orders.log" 2>&1 &
run=$!

# The camera's flights between the room's stations take their time, and the
# pages take no clicks meanwhile.
# The party set-up's and the briefing's "go on" buttons lie at one place.
wait_for "script:frames 40"
sleep 5
move_to 505 416
click_until "menu:page 12"
sleep 8
move_to 505 416
sleep 1
click_until "menu:start-game"
wait_for "script:units"

# The view and the units as the first "units" saw them.
read -r vx0 vy0 vx1 vy1 < <(grep -m1 "^script:view" "$trace" | awk '{print $2, $3, $4, $5}')
grep "^script:unit " "$trace" | awk '{print $2, $3, $4, $5, $6, $7, $8}' > "$out/units_before"
# The unit nearest the view's middle (the panel's pictures lie over the
# view's corners), and a goal 60 pixels to one side of it on open ground:
# the side nearest the middle that lies in no unit's box.
chosen=$(awk -v vx0="$vx0" -v vy0="$vy0" -v vx1="$vx1" -v vy1="$vy1" '
  { off[NR] = $1; l[NR] = $2; t[NR] = $3; r[NR] = $4; b[NR] = $5 }
  function free(x, y,   k) {
    if (x < vx0 + 40 || x >= vx1 - 40 || y < vy0 + 60 || y >= vy1 - 70) return 0
    for (k = 1; k <= NR; ++k) if (x >= l[k] - 4 && x < r[k] + 4 && y >= t[k] - 4 && y < b[k] + 4) return 0
    return 1
  }
  function away(x, y) { return (x - mx) * (x - mx) + (y - my) * (y - my) }
  END {
    mx = (vx0 + vx1) / 2; my = (vy0 + vy1) / 2
    best = 0
    for (i = 1; i <= NR; ++i) {
      cx[i] = int((l[i] + r[i]) / 2); cy[i] = int((t[i] + b[i]) / 2)
      if (best == 0 || away(cx[i], cy[i]) < away(cx[best], cy[best])) best = i
    }
    if (best == 0) exit
    split("-60 0 60 0 0 -60 0 60", d, " ")
    goal = 0
    for (j = 1; j <= 8; j += 2) {
      x = cx[best] + d[j]; y = cy[best] + d[j + 1]
      if (free(x, y) && (goal == 0 || away(x, y) < away(gx, gy))) { goal = 1; gx = x; gy = y }
    }
    if (goal) print off[best], cx[best], cy[best], gx, gy
  }' "$out/units_before")
[[ -n "$chosen" ]] || fail "no unit of the player's with open ground beside it in the view"
read -r unit ux uy gx gy <<< "$chosen"
echo "unit $unit at ($ux, $uy) on the screen, goal ($gx, $gy)"

# The click on the unit selects it alone.
move_to "$ux" "$uy"
click
wait_for "selection:1 $unit\$"
# The click on open ground beside it moves it there.
move_to "$gx" "$gy"
click
wait_for "command:cmdMoveUnits"
wait_for "script:shot orders"
sleep 0.5
import -window root "$out/x_orders.png"
wait "$run" || fail "the program ended with $?"
run=""

# The unit stands nearer the move's goal than before.
read -r tx ty < <(grep -m1 "^command:cmdMoveUnits" "$trace" | awk '{print $2, $3}')
before=$(awk -v u="$unit" '$1 == u {print $6, $7}' "$out/units_before")
after=$(grep "^script:unit $unit " "$trace" | tail -1 | awk '{print $7, $8}')
[[ -n "$after" ]] || fail "the unit is no longer drawn"
read -r bx by <<< "$before"
read -r ax ay <<< "$after"
distance() { echo $(( ($1 - tx) * ($1 - tx) / 1024 + ($2 - ty) * ($2 - ty) / 1024 )); }
echo "unit $unit from ($bx, $by) to ($ax, $ay), goal ($tx, $ty)"
(($(distance "$ax" "$ay") < $(distance "$bx" "$by"))) || fail "the unit did not move towards its goal"
# The selection before the move was the one unit, and the move came after.
grep -m1 "^selection:" "$trace" | grep -qx "selection:1 $unit" || fail "the first selection is not the unit alone"

convert "$out/shots/orders.ppm" "$out/orders.png"
# The screen widens the frame's 16-bit colours by its own rounding, the
# shot by ours: colours within 2% of each other count as equal.
differing=$(compare -fuzz 2% -metric AE "$out/x_orders.png" "$out/orders.png" "$out/diff_orders.png" 2>&1 || true)
echo "orders: $differing pixels differ"
[[ "$differing" == "0" ]] || fail "the screen differs from the frame presented"
grep -h "^selection:\|^command:" "$trace"
if [[ -n "$own_out" ]]; then
  cd /
  rm -rf "$own_out"
fi
