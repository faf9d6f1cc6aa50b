#!/usr/bin/env bash
# The real program under Xvfb at 1024 by 768 (the 640 by 480 frame shown
# scaled), played by hand: only pointer moves, clicks, drags and keys
# through xdotool. The script of the program only traces (the pointer's
# place, the units drawn, the controls' places), holds frames still for
# captures and holds the loaded game's world while the attack is aimed; it
# never acts for the player. From the start through the menu room (its
# hotspot found by sweeping the pointer until it hovers it) and the choice
# page to the small level: one of the side's units selected by a click on
# it, a unit ordered from the production popup, a building ordered from the
# factory popup and set down on the map from the constructions' popup, the
# side's units selected by a frame and moved by a click, the minimap
# clicked where it shows the side's army (it turns and zooms with the
# camera: the script traces the point), the army framed there, the minimap
# clicked where it shows the computer's outpost (the game at its top
# speed), the game saved, the army sent to the outpost by a click on the
# ground, the game given up and its statistics' three views seen, then the
# save chosen on the choice page and loaded, and the loaded game won: the
# army sought, framed and sent to the outpost again, the world held from
# the outpost's first sighting until the first click against its units
# has given the attack (so that no build, however fast, takes the outpost
# before it), then the side's units framed where they reach the outpost
# and sent by clicks against its units, until it has no
# building left. Every capture of the running game must show the pointer's
# arrow where it was moved; each statistics view every present side's
# colour; and no text lookup of the run may fall back to the tables' "-".
#
#     tests/programs/xvfb_played_by_hand.sh <build folder> [<output folder>]
# Prints the folder of its screenshots. Exits 77 (skipped) where Xvfb,
# xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_played_by_hand: $tool is not installed" >&2
    exit 77
  fi
done
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
out="${2:-$(mktemp -d)}"
mkdir -p "$out/shots" "$out/screens"
echo "xvfb_played_by_hand: screenshots in $out/screens"
source "$(dirname "$0")/xvfb_lib.sh"
xvfbStart xvfb_played_by_hand 1024x768
trace="$out/play.trace"
rm -f "$trace"
status=0

fail() {
  echo "xvfb_played_by_hand: $* (the run's files are in $out)" >&2
  grep -h "^menu:\|^script:\|^selection:\|^command:\|^session:\|^panel:\|^catalogue:" "$trace" | grep -v "^script:pointer\|^script:object\|^script:unit" | tail -40 >&2 || true
  exit 1
}

source "$(dirname "$0")/xvfb_hand_lib.sh"

# The screen now, as <name>.png in the screens folder.
capture() {
  import -window root "$out/screens/$1.png"
}

# The pointer's arrow (white, edged in black, its tip on the hot spot) on
# the capture where the program has the pointer: the frame's pixels are
# scaled by 1.6 on the 1024 by 768 screen.
probe_pointer() {
  local name="$1" px py bad="" point
  read -r px py <<< "$(pointer)"
  # Frame pixels of the arrow from its tip: inside white, its left edge
  # black (the scaling blurs the slanted edge).
  for point in "1 3 w" "2 5 w" "1 6 w" "0 4 k" "0 6 k"; do
    local ax ay kind sx sy r g b
    read -r ax ay kind <<< "$point"
    sx=$((((px + ax) * 16 + 8) / 10))
    sy=$((((py + ay) * 16 + 8) / 10))
    read -r r g b <<< "$(convert "$out/screens/$name.png" -crop 1x1+"$sx"+"$sy" -depth 8 -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:)"
    if [[ "$kind" == w ]]; then
      ((r > 190 && g > 190 && b > 190)) || bad+=" ($sx,$sy) $r,$g,$b not white"
    else
      ((r < 100 && g < 100 && b < 100)) || bad+=" ($sx,$sy) $r,$g,$b not black"
    fi
  done
  if [[ -n "$bad" ]]; then
    echo "xvfb_played_by_hand: $name: no pointer at ($px, $py):$bad" >&2
    status=1
  else
    echo "$name: the pointer's arrow at ($px, $py)"
  fi
}

# The place a trace line "<prefix> <name> <x> <y>" names last.
place_of() { grep "^$1 $2 " "$trace" | tail -1 | awk '{print $3, $4}'; }

# The statistics diagram's colours: each present side's colour (the colour
# names' codes of the data set, 16-bit on the screen) must cover pixels of
# the diagram (frame 14..625 by 122..330).
probe_sides() {
  local name="$1" missing=""
  local colours
  colours=$(convert "$out/screens/$name.png" -crop 978x333+22+195 -depth 8 -format %c histogram:info:-)
  for c in $side_colours; do
    local r=$((16#${c:0:2})) g=$((16#${c:2:2})) b=$((16#${c:4:2})) n
    n=$(sed -nE 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/p' <<< "$colours" |
      awk -v r="$r" -v g="$g" -v b="$b" '
        function near(a, c) { return a - c < 12 && c - a < 12 }
        near($2, r) && near($3, g) && near($4, b) { s += $1 }
        END { print s + 0 }')
    ((n > 200)) || missing+=" $c ($n pixels)"
  done
  if [[ -n "$missing" ]]; then
    echo "xvfb_played_by_hand: $name: sides' colours missing:$missing" >&2
    status=1
  else
    echo "$name: every present side's colour ($side_colours)"
  fi
}

# The lines of the last whole trace of the units (between the last two
# "script:view" lines).
last_units() {
  local lines
  lines=$(grep -n "^script:view " "$trace" | tail -2 | cut -d: -f1 | tr '\n' ' ')
  read -r a b <<< "$lines"
  [[ -n "${b:-}" ]] && sed -n "${a},${b}p" "$trace"
}

# Whether a frame point lies in the map view clear of the bars over it.
in_clear_view() {
  local x="$1" y="$2"
  ((x > 16 && x < 464 && y > 40 && y < 405)) && ! ((x > 270 && y < 56))
}

# The centre of a unit of the given owner (mobile or fixed) drawn in the
# clear part of the view, as "<offset> <x> <y>"; for another side's unit the
# point where a click picks it, one the side sees now first (a click on one
# only known from before orders nothing); empty when there is none.
unit_in_view() {
  local owner="$1" kind="$2" line units seen
  units="$(last_units)"
  if ((owner != 1)); then
    for seen in seen known; do
      while read -r line; do
        local o off k t l tp r b cx cy
        read -r _ o off k t l tp r b <<< "$line"
        [[ "$o" == "$owner" && ( "$kind" == any || "$k" == "$kind" ) ]] || continue
        read -r cx cy <<< "$(awk -v o="$off" -v s="$seen" '$1 == "script:aim" && $2 == o && $5 == s { print $3, $4; exit }' <<< "$units")"
        [[ -n "$cx" ]] || continue
        if in_clear_view "$cx" "$cy" && ((r - l < 200)); then echo "$off $cx $cy"; return 0; fi
      done < <(grep "^script:object " <<< "$units")
    done
    return 0
  fi
  while read -r line; do
    local o off k t l tp r b cx cy
    read -r _ o off k t l tp r b <<< "$line"
    [[ "$o" == "$owner" && ( "$kind" == any || "$k" == "$kind" ) ]] || continue
    cx=$(((l + r) / 2)) cy=$(((tp + b) / 2))
    if ((owner != 1)); then
      read -r cx cy <<< "$(awk -v o="$off" '$1 == "script:aim" && $2 == o { print $3, $4; exit }' <<< "$units")"
      [[ -n "$cx" ]] || continue
    fi
    if in_clear_view "$cx" "$cy" && ((r - l < 200)); then echo "$off $cx $cy"; return 0; fi
  done < <(grep "^script:object " <<< "$units")
  return 0
}

# Until two more traces of the units have begun (so the last whole one is
# of now).
fresh_units() {
  local from
  from=$(lines_now)
  wait_for "script:view " "$from"
  from=$(lines_now)
  wait_for "script:view " "$from"
}

# Points of the clear view on dry ground (above the level's lake) at least
# 24 pixels from every unit's box, the nearest to the side's headquarters
# (type 300; buildings go up within its reach) first.
open_spots() {
  last_units | awk '$1 == "script:object" { n++; l[n] = $6; t[n] = $7; r[n] = $8; b[n] = $9
      if ($2 == 1 && $5 == 300) { hx = ($6 + $8) / 2; hy = ($7 + $9) / 2 } }
    END {
      for (x = 40; x <= 440; x += 16) for (y = 64; y <= 240; y += 16) {
        if (x > 270 && y < 56) continue
        d = 1e9
        for (i = 1; i <= n; i++) {
          dx = x < l[i] ? l[i] - x : x > r[i] ? x - r[i] : 0
          dy = y < t[i] ? t[i] - y : y > b[i] ? y - b[i] : 0
          e = dx > dy ? dx : dy
          if (e < d) d = e
        }
        if (d >= 24) print (x - hx) * (x - hx) + (y - hy) * (y - hy), d, x, y
      }
    }' > "$out/spots"
  # The most open, then the nearest to the headquarters.
  { sort -k2,2nr "$out/spots" | head -6; sort -n "$out/spots" | head -6; } | awk '{print $3, $4}'
}

# The places the player knows from the small level's briefing: the side's
# army out in the middle (row 22, column 19 of the level's lattice) and the
# computer's outpost, its headquarters (row 36, column 32).
army="69139 -43978"
outpost="115232 -71964"

# The units drawn, the controls' places and the minimap's points nearest
# those places traced every four frames.
cd "$data"
VELMORA_TRACE="$trace" \
  VELMORA_SCRIPT="track; hold-world; wait session:running; frames 30; units; open view-upper; frames 4; units; popups; minimap-toward army $army; minimap-toward outpost $outpost; again 5" \
  "$program" > "$out/play.log" 2>&1 &
run=$!
wait_for "menu:entered"
sleep 1
# The room: the pointer swept over it until it hovers the choice page's
# hotspot (the room's first, the terminal); a click there flies to the
# choice page.
found=""
for y in 360 300 400 250; do
  for x in 40 80 120 160 200 240 280 320 360 400 440 480 520 560 590 615; do
    from=$(lines_now)
    move_to "$x" "$y"
    sleep 0.2
    if has_after "menu:hover 0$" "$from"; then found="$x $y"; break 2; fi
  done
done
[[ -n "$found" ]] || fail "no hotspot of the choice page in the room"
echo "the choice page's hotspot at ($found)"
capture room
probe_pointer room
from=$(lines_now)
click_until "menu:page 10"
wait_for "input:ready" "$from"
# The choice page lists the levels; the first, the small level, is chosen
# and taken; the party set-up's and the briefing's go-on buttons start it.
move_to 200 100
click
sleep 0.5
move_to 505 416
from=$(lines_now)
click_until "menu:party-setup"
wait_for "input:ready" "$from"
sleep 0.5
capture party
move_to 505 416
from=$(lines_now)
click_until "menu:page 12"
wait_for "input:ready" "$from"
sleep 1
capture briefing
move_to 505 416
click_until "menu:start-game"
wait_for "script:units"
capture game
probe_pointer game
# The game's speed set by its keys: "g" faster, Alt+G slower, until the
# speed traced since line $2 (the whole trace by default) is $1.
set_speed() {
  local want="$1" since="${2:-1}" now key=g pressed=""
  for _ in 1 2 3 4 5 6 7 8; do
    now="$(tail -n +"$since" "$trace" | grep "^game:speed " | tail -1 | awk '{print $2}' || true)"
    [[ "$now" == "$want" ]] && return 0
    # No speed traced yet: faster first, slower when that changed nothing
    # (the game was at the top already).
    if [[ -n "$now" ]]; then
      if ((now > want)); then key=alt+g; else key=g; fi
    elif [[ -n "$pressed" ]]; then
      key=alt+g
    fi
    pressed=$(lines_now)
    xdotool key "$key"
    for _ in $(seq 1 20); do has_after "game:speed" "$pressed" && break; sleep 0.05; done
  done
}
set_speed 5

# A popup's tab opened by a click on it, the pointer then on its first
# entry: to_first_entry factory|production.
to_first_entry() {
  read -r x y <<< "$(place_of script:place "$1"-popup)"
  [[ -n "$x" ]] || fail "no $1 popup"
  move_to "$x" "$y"
  click
  from=$(lines_now)
  wait_for "script:place $1-0 " "$from"
  read -r x y <<< "$(place_of script:place "$1"-0)"
  move_to "$x" "$y"
  sleep 0.2
}

# A building ordered from the factory popup: its tab opened by a click on
# it, and of its entries the first that is not the factory clicked (the
# building is made meanwhile): the side's base is crowded, and a factory,
# the largest building, with the ground clear before its exit, fits in
# hardly a place within the headquarters' reach.
to_first_entry factory
from=$(lines_now)
wait_for "script:build factory " "$from"
read -r x y <<< "$(tail -n +"$from" "$trace" | grep "^script:build factory " | awk '$3 != 301 { print $4, $5; exit }')"
[[ -n "$x" ]] || fail "the factory popup offers only the factory"
move_to "$x" "$y"
sleep 0.2
click_until "command:cmdOrderUnits"

# A click on one of the side's units selects it alone.
read -r offset x y <<< "$(unit_in_view 1 mobile)"
[[ -n "$offset" ]] || fail "none of the side's units stands in the view"
move_to "$x" "$y"
sleep 0.2
click_until "command:cmdSelectUnit"
wait_for "selection:1 "
sleep 0.3
capture clicked
probe_pointer clicked
echo "clicked: the unit $offset selected by a click at ($x, $y)"

# A unit produced: the production popup's tab opened by a click on it, its
# first entry clicked.
to_first_entry production
capture production
probe_pointer production
click_until "command:cmdOrderUnits"

# A frame drawn over the view selects the side's units there.
read -r x0 y0 <<< "$(place_of panel:at view-top-left)"
read -r x1 y1 <<< "$(place_of panel:at view-bottom-right)"
frame_view() {
  move_to "$x0" "$y0"
  xdotool mousedown 1
  sleep 0.2
  move_to "$x1" "$y1"
  [[ -n "${1:-}" ]] && { capture "$1"; probe_pointer "$1"; }
  xdotool mouseup 1
}
frame_view framing
wait_for "command:cmdSelectAdd"
# A click on open ground moves them.
wait_for "panel:at view-upper-open "
read -r x y <<< "$(place_of panel:at view-upper-open)"
move_to "$x" "$y"
click
wait_for "command:cmdMoveUnits"
sleep 0.3
capture moved
probe_pointer moved

# The building made is picked from the constructions' popup and set down
# on the map.
wait_for "script:place construction-0 "
read -r x y <<< "$(place_of script:place construction-popup)"
move_to "$x" "$y"
click
sleep 0.5
read -r x y <<< "$(place_of script:place construction-0)"
move_to "$x" "$y"
sleep 0.2
click_until "command:cmdPickConstruction"
# Set down where it is most open, else near the headquarters; where the
# building does not fit the game keeps it in hand and the next place is
# tried.
placed=""
type=$(grep "^command:cmdPickConstruction " "$trace" | tail -1 | awk '{print $3}')
fresh_units
while read -r x y; do
  move_to "$x" "$y"
  sleep 0.3
  # (The pointer shows whether the building may stand there, not the arrow.)
  [[ -f "$out/screens/placing.png" ]] || capture placing
  click_until "command:cmdPlaceConstruction"
  fresh_units
  if last_units | awk -v t="$type" -v x="$x" -v y="$y" '$1 == "script:object" && $2 == 1 && $5 == t &&
       $6 - 40 < x && x < $8 + 40 && $7 - 40 < y && y < $9 + 40 { found = 1 } END { exit !found }'; then
    placed="$x $y"
    break
  fi
done < <(open_spots)
if [[ -n "$placed" ]]; then
  echo "placed: the building ($type) set down at ($placed)"
  capture placed
  probe_pointer placed
else
  echo "xvfb_played_by_hand: the building fits nowhere in the view" >&2
  status=1
  xdotool click 3
  wait_for "command:cmdReturnConstruction"
fi

# The minimap clicked where it shows the place nearest the outpost (it
# turns and zooms with the camera, so the place is read again after every
# click) until the view is on it; then one of the outpost's units that
# stands in the view (not hidden by the fog) is taken.
read -r mx my <<< "$(place_of script:place minimap)"
enemy=""
# seek <place> [<capture>]
seek() {
  local step d x y
  enemy=""
  for step in $(seq 1 10); do
    fresh_units
    read -r x y d <<< "$(grep "^script:minimap-point $1 " "$trace" | tail -1 | awk '{print $3, $4, $5}')"
    # There when the point is the minimap's middle (the camera's target).
    if ((d < 4000 && (x - mx) * (x - mx) + (y - my) * (y - my) <= 4)); then
      enemy="$(unit_in_view 2 fixed)"
      [[ -n "$enemy" ]] || enemy="$(unit_in_view 2 any)"
      return 0
    fi
    move_to "$x" "$y"
    click
    if [[ -n "${2:-}" && ! -f "$out/screens/$2.png" ]]; then
      sleep 0.3
      capture "$2"
      probe_pointer "$2"
    fi
  done
  return 0
}
# The ground point of a place where the last frame drew it, or the view's
# middle when it is not in the clear view.
ground_of() {
  local x y
  read -r x y <<< "$(grep "^script:ground-point $1 " "$trace" | tail -1 | awk '{print $3, $4}')"
  if [[ "$x" == none ]] || ! in_clear_view "$x" "$y"; then read -r x y <<< "$(place_of panel:at view)"; fi
  echo "$x $y"
}
seek army minimap
[[ -f "$out/screens/minimap.png" ]] || fail "the minimap was not clicked"
# The side's army framed there, and sent to the outpost by a click on the
# ground where it is drawn.
from=$(lines_now)
frame_view
wait_for "command:cmdSelectAdd" "$from"
seek outpost

# Saved through the game menu with the army still where it stood, then the
# army sent to the outpost by a click on the ground where it is drawn, and
# the game given up. (Sent only after the save: in the loaded game it is
# sent again, and the world held at the outpost's first sighting until the
# attack is given, so that it never takes the outpost before the attack
# click however fast the build runs.)
xdotool key Escape
wait_for "panel:menu open"
read -r x y <<< "$(place_of panel:at menu-save)"
move_to "$x" "$y"
click_until "panel:save page"
read -r x y <<< "$(place_of panel:at save-write)"
move_to "$x" "$y"
click_until "panel:saved"
capture saved
probe_pointer saved
# Escape until the game menu is closed, then the army sent, then once to
# open the menu again.
for _ in 1 2 3 4 5 6; do
  [[ "$(grep "^panel:menu " "$trace" | tail -1)" == "panel:menu closed" ]] && break
  from=$(lines_now)
  xdotool key Escape
  for _ in $(seq 1 20); do has_after "panel:menu" "$from" && break; sleep 0.05; done
done
fresh_units
read -r x y <<< "$(ground_of outpost)"
move_to "$x" "$y"
click_until "command:cmdMoveUnits"
sleep 0.3
capture sent
probe_pointer sent
from=$(lines_now)
xdotool key Escape
wait_for "panel:menu open" "$from"
read -r x y <<< "$(place_of panel:at menu-leave)"
move_to "$x" "$y"
click_until "panel:leave page"
read -r x y <<< "$(place_of panel:at leave-give-up)"
move_to "$x" "$y"
click_until "session:end-film"
sleep 0.5
click_until "session:statistics"
sleep 1
# The diagram, then its three views, each by its button (Score B, Score
# A, Score).
move_to 216 356
click
sleep 0.5
# The sides' colours by the data set's colour names: side 1 blue, side 2
# red (their colour codes), for each side the run drew a unit of.
side_colours=""
for s in $(grep "^script:object " "$trace" | awk '{print $2}' | sort -u); do
  case "$s" in 1) side_colours+=" 2050E0" ;; 2) side_colours+=" E03020" ;; esac
done
n=0
for x in 72 216 360; do
  n=$((n + 1))
  move_to "$x" 388
  click
  sleep 1
  capture "statistics$n"
  probe_sides "statistics$n"
done
from=$(lines_now)
xdotool key alt+q
wait_for "menu:page 10" "$from"
from=$(grep -n "^menu:page 10" "$trace" | tail -1 | cut -d: -f1)
wait_for "input:ready" "$from"
# The choice page's saved games: the one save chosen and loaded.
move_to 226 82
click_until "catalogue:list 0"
sleep 0.3
move_to 505 416
click_until "menu:load-game"
loaded_at=$(grep -n "^menu:load-game" "$trace" | tail -1 | cut -d: -f1)
wait_for "session:running" "$loaded_at"
wait_for "script:view " "$(lines_now)"
move_to 240 240
sleep 0.5
capture loaded
probe_pointer loaded

# The loaded game won: the army sought by the minimap, framed and sent to
# the outpost by a click on the ground where it is drawn; then the
# outpost's units sought by the minimap, the side's units in the view
# framed now and then and sent by clicks against the outpost's units in
# view, until the game is decided. The program's script holds the world
# from the first sighting of the other side's units after that move until
# the first attack is given (hold-world), then the game runs at the top
# speed.
seek army
from=$(lines_now)
frame_view
wait_for "command:cmdSelectAdd" "$from"
seek outpost
read -r x y <<< "$(ground_of outpost)"
move_to "$x" "$y"
click_until "command:cmdMoveUnits"
won=""
attacked=""
for round in $(seq 1 150); do
  if has_after "session:decided" "$loaded_at"; then won=1; break; fi
  seek outpost
  # The side's units in the view framed (every few rounds, while any stands
  # there: a frame round none selects nothing), then sent by a click on one
  # of the outpost's units (its buildings first), or while none is in sight
  # to the outpost by a click on the ground where it is drawn.
  if ((round % 3 == 1)) && [[ -n "$(unit_in_view 1 mobile)" ]]; then
    frame_view
    fresh_units
    enemy="$(unit_in_view 2 fixed)"
    [[ -n "$enemy" ]] || enemy="$(unit_in_view 2 any)"
  fi
  if [[ -z "$enemy" ]]; then
    if ((round % 3 == 1)); then
      read -r x y <<< "$(ground_of outpost)"
      move_to "$x" "$y"
      click
    fi
    continue
  fi
  read -r offset x y <<< "$enemy"
  move_to "$x" "$y"
  from=$(lines_now)
  if [[ -z "$attacked" ]]; then capture target; probe_pointer target; fi
  click
  sleep 0.3
  if [[ -z "$attacked" ]] && has_after "command:cmdAttackUnit" "$from"; then
    attacked=1
    echo "attacked: the other side's $offset at ($x, $y) ($(grep "^script:world-" "$trace" | tr '\n' ' '))"
    capture attack
    probe_pointer attack
    # The world stood still from the sighting to the attack.
    held=$(grep "^script:world-held " "$trace" | tail -1 | awk '{print $3}')
    released=$(grep "^script:world-released " "$trace" | tail -1 | awk '{print $3}')
    [[ -n "$held" && "$held" == "$released" ]] || fail "the world moved on while held (ticks ${held:-none} to ${released:-none})"
    set_speed 5 "$loaded_at"
  fi
done
[[ -n "$won" ]] || wait_for "session:decided" "$loaded_at"
grep "^session:decided" "$trace" | tail -1 | grep -q " won$" || fail "the game was decided but not won"
echo "won: $(grep "^session:decided" "$trace" | tail -1)"
decided_at=$(grep -n "^session:decided" "$trace" | tail -1 | cut -d: -f1)
# The game as it was decided, unless the closing film already shows (no
# pointer is drawn over a film).
capture won
if has_after "session:end-film" "$decided_at"; then mv "$out/screens/won.png" "$out/screens/won-film.png"; else probe_pointer won; fi
wait_for "session:end-film" "$decided_at"
# (The closing film may end by itself before a click.)
has_after "session:statistics" "$decided_at" || click_until "session:statistics"
sleep 1
capture won-statistics
kill "$run" 2> /dev/null || true
wait "$run" 2> /dev/null || true
run=""

# No text lookup fell back to the tables' missing text.
if grep "^text:missing " "$trace"; then
  echo "xvfb_played_by_hand: texts the data set lacks were looked up" >&2
  status=1
fi
wanted="menu:party-setup menu:start-game command:cmdSelectUnit command:cmdSelectAdd command:cmdMoveUnits
        command:cmdOrderUnits command:cmdPickConstruction command:cmdPlaceConstruction command:cmdAttackUnit
        panel:saved command:cmdLeaveGame session:statistics menu:load-game session:decided"
for line in $wanted; do
  grep -q "^$line" "$trace" || { echo "xvfb_played_by_hand: no \"$line\" in the trace" >&2; status=1; }
done
ls "$out/screens"
exit "$status"
