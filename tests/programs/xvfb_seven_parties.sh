#!/usr/bin/env bash
# The seven-party level played from the menu through the real back end, as
# a person plays it: the program on an X server of its own (Xvfb, 640 by
# 480), driven only by xdotool's pointer moves, clicks, drags and keys. The
# person sets the factory's rally point, orders a bomber at the airfield
# through the production popup, frames the units before the base and sends
# them and the beam tower at a tree there, and sends the airfield's
# aircraft over open ground until one flies; then the game runs on for the span at the top speed while
# the six computer players build and fight.
#
# What must show: a model shadow on the ground in a capture of the screen
# (pixel probes: the ground beside a building, away from the sun, darker
# than the same ground toward it), a crater dug and an aircraft flown, and
# every object class and every effect type of the loaded level's type files
# appearing in the run (the world's census lines of the trace:
# "world:types", "world:class", "world:effect", "world:crater",
# "world:aircraft"), none missing.
#
#     tests/programs/xvfb_seven_parties.sh <build folder> [<output folder> [<game seconds>]]
#
# The game seconds (default 600, ten game minutes) count the world's steps
# from the start, 20 a second (at speed 5 a tick is five of them). The
# program's own script part only tells the driver where things are (its
# "buildings", "units", "popups" and "open" lines) and holds frames for the
# captures; it never acts for the player. Exits 77 (skipped) where Xvfb,
# xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_seven_parties: $tool is not installed" >&2
    exit 77
  fi
done
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
out="${2:-}"
own_out=""
if [[ -z "$out" ]]; then
  out=$(mktemp -d)
  own_out="$out"
fi
seconds="${3:-600}"
mkdir -p "$out/shots"
out="$(cd "$out" && pwd)"
source "$(dirname "$0")/xvfb_lib.sh"
xvfbStart xvfb_seven_parties 640x480
trace="$out/seven.trace"
rm -f "$trace"

fail() {
  echo "xvfb_seven_parties: $* (the run's files are in $out)" >&2
  grep -h "^menu:\|^script:\|^selection:\|^command:\|^world:aircraft\|^world:types" "$trace" |
    grep -v "^script:pointer\|^script:unit\|^script:building" | tail -40 >&2 || true
  exit 1
}

wait_for() {
  local text="$1" tries="${2:-1800}"
  for _ in $(seq 1 "$tries"); do
    if grep -q "^$text" "$trace" 2> /dev/null; then return 0; fi
    if [[ -n "$run" ]] && ! kill -0 "$run" 2> /dev/null; then fail "the program ended waiting for \"$text\""; fi
    sleep 0.1
  done
  fail "no \"$text\" in the trace"
}
has() { grep -q "^$1" "$trace" 2> /dev/null; }
count_of() { grep -c "^$1" "$trace" 2> /dev/null || true; }

# The pointer follows relative motion only: moved in steps of at most 40,
# from where the program last saw it ("track" traces it), never through the
# screen's edge (resting there scrolls the map).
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
pointer() { grep "^script:pointer " "$trace" | tail -1 | cut -d' ' -f2,3; }
go_to() {
  local px py
  for _ in 1 2 3 4 5; do
    read -r px py <<< "$(pointer)"
    ((px == $1 && py == $2)) && return 0
    move_by $(($1 - px)) $(($2 - py))
    sleep 0.3
  done
}
# Held a little: the sanitizer build's frames under load run slower than a
# person's click.
click() {
  xdotool mousedown 1
  sleep 0.4
  xdotool mouseup 1
  sleep 0.3
}
# A click, again until a trace line beginning with the text follows one (at
# most four clicks).
click_until() {
  local text="$1" before
  before=$(count_of "$text")
  for _ in 1 2 3 4; do
    click
    for _ in $(seq 1 30); do
      (($(count_of "$text") > before)) && return 0
      sleep 0.1
    done
  done
  fail "no \"$text\" after four clicks"
}
# The middle of the last traced box of a unit or building line ("script:unit
# <offset> l t r b ..." or "script:building <offset> <owner> <type> l t r b ...").
building_of_type() {
  grep "^script:building " "$trace" | awk -v t="$1" '$4 == t {print $2, int(($5 + $7) / 2), int(($6 + $8) / 2)}' |
    tail -1
}
place_of() { grep "^panel:at $1 " "$trace" | tail -1 | cut -d' ' -f3,4; }
last_tick() { grep "^script:pointer " "$trace" | tail -1 | awk '{print $5}'; }

cd "$data"
# The program's part: where things are, once in the game and again after
# each of the driver's steps; frames held for the captures; the span of
# the game as world steps ("ticks" counts ticks, five steps each at the top
# speed the driver sets).
VELMORA_TRACE="$trace" \
  VELMORA_SCRIPT="track; wait menu:start-game; wait session:running; frames 60; hold start; buildings; units; open view-upper; \
wait command:cmdMoveUnits; wait selection:1; frames 10; popups; wait command:cmdOrderUnits; frames 10; units; \
wait world:aircraft run; frames 40; hold flight; frames 100000000" \
  "$program" '/KARTE="level01"' /NOINTRO > "$out/seven.log" 2>&1 &
run=$!

# The party set-up's and the briefing's "go on" buttons lie at one place.
wait_for "menu:party-setup"
sleep 3
xdotool mousemove_relative -- -2000 -2000
sleep 0.3
move_by 505 416
click_until "menu:page 12"
sleep 6
xdotool mousemove_relative -- -2000 -2000
sleep 0.3
move_by 505 416
click_until "menu:start-game"
wait_for "script:hold start"
sleep 0.5
import -window root "$out/x_start.png"
wait_for "script:open view-upper"

# The shadow: the sun shines along heading 0x2000 of the map (its vector
# points from the sun to the ground), so in this camera (looking north) a
# model's shadow falls to the right of it: the ground in a strip just right
# of a unit's or building's box on the screen is darker than the same ground
# in the strip just left of it. Only strips on lit ground inside the map
# view (away from the panel and the fog's edge) that meet no other box count.
grep "^script:building " "$trace" | awk '{print $5, $6, $7, $8}' > "$out/boxes"
grep "^script:unit " "$trace" | awk '{print $3, $4, $5, $6}' >> "$out/boxes"
probe() {
  convert "$out/x_start.png" -crop "$1" +repage -colorspace Gray -format "%[fx:int(mean*1000)]" info:
}
shadow=""
while read -r l t r b; do
  ((r - l >= 8 && b - t >= 8 && l >= 20 && r <= 440 && t >= 30 && b <= 380)) || continue
  clear=$(awk -v l="$l" -v t="$t" -v r="$r" -v b="$b" '
    { if ($1 == l && $2 == t && $3 == r && $4 == b) next
      if ($3 >= l - 14 && $1 <= r + 14 && $4 >= t && $2 <= b) hit = 1 }
    END { print hit ? 0 : 1 }' "$out/boxes")
  ((clear)) || continue
  h=$((b - t))
  right=$(probe "10x${h}+$((r + 1))+${t}")
  left=$(probe "10x${h}+$((l - 11))+${t}")
  ((left > 150)) || continue
  echo "box $l $t $r $b: ground right ${right}, left ${left} (of 1000)"
  # Darker, not black: a shadow dims the ground, the fog's edge blacks it out.
  if ((right * 100 < left * 85 && right * 100 > left * 35)); then
    shadow="$l $t $r $b"
    break
  fi
done < "$out/boxes"
[[ -n "$shadow" ]] || fail "no model shadow beside any unit or building in the capture"
echo "a model shadow beside the box $shadow"

read -r factory fx fy <<< "$(building_of_type 301)"
read -r airfield ax ay <<< "$(building_of_type 304)"
read -r tree wx wy <<< "$(building_of_type 200)"
[[ -n "$factory" && -n "$airfield" && -n "$tree" ]] || fail "the factory, the airfield or a tree is not in the view"
read -r ox oy <<< "$(place_of view-upper-open)"

# The factory's rally point: the factory clicked, then open ground.
go_to "$fx" "$fy"
click_until "selection:1 $factory"
go_to "$ox" "$oy"
click_until "command:cmdMoveUnits"

# A bomber at the airfield: the airfield clicked, the production popup's
# tab pressed open, the bomber's button clicked.
go_to "$ax" "$ay"
click_until "selection:1 $airfield"
wait_for "script:popups"
read -r tx ty <<< "$(grep "^script:tab production " "$trace" | tail -1 | cut -d' ' -f3,4)"
read -r bx by <<< "$(grep "^script:build production 240 " "$trace" | tail -1 | cut -d' ' -f4,5)"
[[ -n "$bx" ]] || fail "the production popup shows no bomber"
# The tab clicked open, then the entry clicked; again until three are
# ordered: the airfield
# takes routes only while it builds, and sends only the aircraft that stand
# in its slots, so it must be building the next while the first stands ready.
for _ in $(seq 1 8); do
  (($(count_of "command:cmdOrderUnits") >= 3)) && break
  go_to "$tx" "$ty"
  sleep 0.3
  click
  go_to "$bx" "$by"
  [[ -f "$out/x_popup.png" ]] || import -window root "$out/x_popup.png"
  click
  sleep 1
done
(($(count_of "command:cmdOrderUnits") >= 3)) || fail "the bombers were not ordered"
wait_for "script:units" 600

# The units before the base framed (from the view's middle left to its
# lower right, clear of the message strip and the popups' corner) and sent
# at the tree. A unit clicked first: with the building airfield selected a
# drag would turn its route instead.
read -r unit ux uy < <(grep "^script:unit " "$trace" |
  awk '{x = int(($3 + $5) / 2); y = int(($4 + $6) / 2); if (x > 40 && x < 440 && y > 60 && y < 400) print $2, x, y}' |
  tail -1)
[[ -n "$unit" ]] || fail "no unit of the player's in the view"
go_to "$ux" "$uy"
click_until "selection:1 $unit"
read -r x0 y0 x1 y1 < <(grep -m1 "^script:view " "$trace" | awk '{print $2 + 30, $3 + 120, $4 - 40, $5 - 90}')
go_to "$x0" "$y0"
xdotool mousedown 1
sleep 0.3
move_by $((x1 - x0)) $((y1 - y0))
sleep 0.3
xdotool mouseup 1
sleep 1
# With Ctrl held a click attacks what lies there, the tree or its ground.
go_to "$wx" "$wy"
xdotool keydown ctrl
sleep 0.3
click_until "command:cmdAttack"
xdotool keyup ctrl
# The beam tower alone sent at the tree as well: a unit that stands still
# shows the attack's target marker (one that moves there shows its goal's).
read -r tower tox toy <<< "$(building_of_type 321)"
go_to "$tox" "$toy"
click_until "selection:1 $tower"
go_to "$wx" "$wy"
xdotool keydown ctrl
sleep 0.3
before=$(count_of "command:cmdAttack")
for _ in 1 2 3 4; do
  (($(count_of "command:cmdAttack") > before)) && break
  click
  sleep 1
done
xdotool keyup ctrl

# The top speed: the faster key pressed until the game runs at speed 5.
for _ in 1 2 3 4 5 6; do
  xdotool key g
  sleep 0.3
done

# The airfield's aircraft sent over open ground, again every little while
# until one sets out: the ground clicked with the airfield selected is its
# route while it builds, once the first bomber stands in its slot.
for _ in $(seq 1 40); do
  has "world:aircraft run" && break
  go_to "$ax" "$ay"
  click_until "selection:1 $airfield"
  go_to "$ox" "$oy"
  click
  for _ in $(seq 1 50); do
    has "world:aircraft run" && break
    sleep 0.1
  done
done
has "world:aircraft run" || fail "no aircraft flew"
wait_for "script:hold flight"
import -window root "$out/x_flight.png"

# The game runs on for the span: world steps at 20 a second of game time.
steps=$((seconds * 20))
start_tick=$(grep -m1 "^script:pointer .* tick " "$trace" | awk '{print $5}')
while :; do
  # The pointer is moved a little now and then, so the program traces the tick.
  xdotool mousemove_relative -- 1 0
  sleep 1
  xdotool mousemove_relative -- -1 0
  tick=$(last_tick)
  speed=$(grep "^game:speed " "$trace" | tail -1 | awk '{print $2}')
  speed="${speed:-1}"
  (( (tick - start_tick) * speed >= steps )) && break
  kill -0 "$run" 2> /dev/null || fail "the program ended before the span"
  sleep 4
done
echo "played to tick $tick at speed $speed"
xdotool key alt+q
sleep 2
kill "$run" 2> /dev/null || true
wait "$run" 2> /dev/null || true
run=""

# The census: every class and effect type the level loaded appeared.
types=$(grep -m1 "^world:types " "$trace") || fail "no world:types line"
classes=$(sed 's/^world:types classes \(.*\) effects .*/\1/' <<< "$types")
effects=$(sed 's/.* effects //' <<< "$types")
missing=""
for c in $classes; do grep -q "^world:class $c first " "$trace" || missing="$missing class $c"; done
for e in $effects; do grep -q "^world:effect $e first " "$trace" || missing="$missing effect $e"; done
has "world:crater " || missing="$missing crater"
has "world:aircraft run " || missing="$missing aircraft"
grep -h "^world:class\|^world:effect\|^world:aircraft" "$trace"
echo "craters dug: $(count_of "world:crater ")"
[[ -z "$missing" ]] || fail "not in play:$missing"
echo "PASS: every class ($classes) and effect type ($effects) appeared, craters were dug, an aircraft flew and a shadow lies beside the box $shadow"
if [[ -n "$own_out" ]]; then
  cd /
  rm -rf "$own_out"
fi
