#!/usr/bin/env bash
# The real program under Xvfb (1024 by 768, the frame shown scaled) on the
# settings it writes itself, driven only by pointer moves, clicks and keys
# through xdotool (the program's script only traces the pointer and the
# places of the game's controls). Four starts in one data folder:
#  1. on the data set's "velmora.dat": the option pages' boxes and sliders
#     clicked (side bar hidden, minimap zoom kept, a steering variant, the
#     scroll speed; shadow detail, texture detail, detail distance; music
#     off, stereo swapped, effects volume) and 800 by 600 chosen and applied
#     on the video page; back to the room and Alt+Q: the file holds every
#     change;
#  2. on that file: the room at 800 by 600, the small level started and
#     played (the side's units framed and moved) with the side bar hidden;
#  3. without a settings file: an option changed, Alt+Q, and no file made;
#  4. on a cut and garbled file: the room at the defaults, the side bar
#     hidden on the options page, the level started (the file written whole
#     as it starts) and played at 640 by 480.
#
#     tests/programs/xvfb_settings_by_hand.sh <build folder> [<output folder>]
# Prints the folder of its screenshots. Exits 77 (skipped) where Xvfb,
# xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import od; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_settings_by_hand: $tool is not installed" >&2
    exit 77
  fi
done
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
out="${2:-$(mktemp -d)}"
mkdir -p "$out/shots" "$out/screens"
echo "xvfb_settings_by_hand: screenshots in $out/screens"
source "$(dirname "$0")/xvfb_lib.sh"
xvfbStart xvfb_settings_by_hand 1024x768
status=0

fail() {
  echo "xvfb_settings_by_hand: $* (the run's files are in $out)" >&2
  grep -h "^menu:\|^options:\|^session:\|^command:\|^shell:" "$trace" | tail -30 >&2 || true
  exit 1
}
hand_step=12 hand_waits=2400 hand_rest=0.3
source "$(dirname "$0")/xvfb_hand_lib.sh"
capture() { import -window root "$out/screens/$1.png"; }

# The frame's size, and the page panel's middle and top on it (the pages
# stand 600 by 400 in the frame's middle): at(x, y) turns a place given on
# the 640 by 480 frame into one on this frame.
width=640 height=480
at() { echo "$(($1 + (width - 640) / 2)) $(($2 + (height - 480) / 2))"; }
go() {
  local x y
  read -r x y <<< "$(at "$1" "$2")"
  move_to "$x" "$y"
}
# A box of the option pages is hit on its picture, at the left of its
# caption: the box of the page's column (left edge) and row.
box() { go "$((320 + $1 + 5))" "$((80 + $2 * 22 + 5))"; click; }

# The room's hotspot with the number, found by sweeping the pointer over
# the room until it hovers it; a click there flies to its page.
# Where a hotspot was found is tried first the next time.
declare -A found=()
to_hotspot() {
  local want="$1" fx fy from
  for place in ${found[$want]:-} $(for fy in 75 62 83 52 42; do for fx in 6 12 19 25 31 37 44 50 56 62 69 75 81 87 92 96; do echo "$fx,$fy"; done; done); do
    fx=${place%,*} fy=${place#*,}
    from=$(lines_now)
    move_to $((fx * width / 100)) $((fy * height / 100))
    sleep 0.1
    if has_after "menu:hover $want\$" "$from"; then
      found[$want]="$fx,$fy"
      return 0
    fi
  done
  fail "no hotspot $want in the room"
}
open_page() {  # <hotspot> <page>
  local from
  to_hotspot "$1"
  from=$(lines_now)
  click_until "menu:page $2"
  wait_for "input:ready" "$from"
}
back_button() { go 125 416; }
go_on_button() { go 505 416; }

# The program on the folder's settings, its trace in <name>.trace.
start() {
  trace="$out/$1.trace"
  rm -f "$trace"
  VELMORA_TRACE="$trace" VELMORA_SCRIPT="track; wait session:running; frames 30; open view-upper" \
    "$program" > "$out/$1.log" 2>&1 &
  run=$!
  wait_for "menu:entered"
  sleep 1
}
# Alt+Q in the room ends the program, which then saves its settings.
quit() {
  xdotool key alt+q
  for _ in $(seq 1 200); do kill -0 "$run" 2> /dev/null || break; sleep 0.1; done
  kill -0 "$run" 2> /dev/null && fail "Alt+Q did not end the program"
  wait "$run" || fail "the program ended with $?"
  run=""
}
stop() {
  kill "$run" 2> /dev/null || true
  wait "$run" 2> /dev/null || true
  run=""
}

# The small level started from the room (its hotspot 0, the first level of
# the choice page, the party set-up's and the briefing's go-on buttons) and
# played: the side's units framed over the whole view and moved by a click
# on open ground. Prints the view's right edge.
play() {
  local from x0 y0 x1 y1 x y
  open_page 0 10
  go 200 100
  click
  sleep 0.5
  go_on_button
  from=$(lines_now)
  click_until "menu:party-setup"
  wait_for "input:ready" "$from"
  go_on_button
  from=$(lines_now)
  click_until "menu:page 12"
  wait_for "input:ready" "$from"
  go_on_button
  click_until "menu:start-game"
  wait_for "panel:at view-upper-open "
  read -r x0 y0 <<< "$(grep "^panel:at view-top-left " "$trace" | tail -1 | awk '{print $3, $4}')"
  read -r x1 y1 <<< "$(grep "^panel:at view-bottom-right " "$trace" | tail -1 | awk '{print $3, $4}')"
  move_to "$x0" "$y0"
  xdotool mousedown 1
  sleep 0.2
  move_to "$x1" "$y1"
  xdotool mouseup 1
  wait_for "command:cmdSelectAdd"
  read -r x y <<< "$(grep "^panel:at view-upper-open " "$trace" | tail -1 | awk '{print $3, $4}')"
  move_to "$x" "$y"
  click_until "command:cmdMoveUnits"
  sleep 0.5
  echo "$((x1 + 8))"
}

# The 32-bit word at the byte offset of the settings file.
word() { od -An -tu4 -j "$(($1))" -N4 velmora.dat | tr -d ' '; }
expect_word() {  # <offset> <test> <what>
  local v
  v=$(word "$1")
  if ! (($2)); then
    echo "xvfb_settings_by_hand: velmora.dat word $1 is $v: $3" >&2
    status=1
  fi
}

cd "$data"

# 1. The data set's settings changed on the option pages.
start changed
open_page 1 5
box -280 2          # side bar hidden
box -280 4          # minimap zoom kept
box 20 5            # steering: drag to tilt while turning
go 530 132
click               # scroll speed, near its fast end
capture options-changed
go 320 91
click_until "menu:page 7"
box -280 6          # shadow detail 64 / 128
box 20 4            # texture detail low
go 400 110
click               # detail distance, near its near end
capture display-changed
back_button
click_until "menu:page 5"
go 515 91
click_until "menu:page 8"
box -280 0          # music off
box -280 2          # left and right swapped
go 450 110
click               # effects volume lower
capture sound-changed
back_button
click_until "menu:page 5"
go 125 91
click_until "menu:page 6"
go 45 239
click               # 800 by 600
go_on_button
click_until "options:video-mode 800x600"
width=800 height=600
sleep 1
capture video-applied
back_button
click_until "menu:page 5"
back_button
click_until "menu:page 0"
sleep 1
capture room-800
quit
expect_word 0x04 'v == 800' "no 800 wide"
expect_word 0x08 'v == 600' "no 600 high"
expect_word 0x40 'v == 5' "not side bar hidden and minimap zoom kept"
expect_word 0x5c 'v == 2' "not the second steering variant"
expect_word 0x48 'v > 32' "the scroll speed not raised"
expect_word 0x10 'v == 0x40' "not the shadow detail 64 / 128"
expect_word 0x18 'v == 0x20' "not the shadow detail 64 / 128"
expect_word 0x30 'v == 2' "not the low texture detail"
expect_word 0x34 'v < 0x10000' "the detail distance not lowered"
expect_word 0x20 'v == 5' "not effects on, music off, stereo swapped"
expect_word 0x24 'v < 0x8000' "the effects volume not lowered"
echo "1: every change on the pages in velmora.dat"

# 2. Started again on them: at 800 by 600, the level played without the
#    side bar (the view reaching the frame's right edge).
start written
right=$(play)
capture written-game
((right == 800)) || fail "the view ends at $right, not at the right edge of the 800 by 600 frame"
echo "2: the level played at 800 by 600 without the side bar"
stop

# 3. Without a settings file: the defaults, and nothing saved.
rm -f velmora.dat
width=640 height=480
start missing
open_page 1 5
box -280 2
capture missing-options
back_button
click_until "menu:page 0"
quit
[[ ! -e velmora.dat ]] || fail "a settings file was made where there was none"
echo "3: no settings file made"

# 4. A cut and garbled file (37 bytes, every one 0xff): the defaults where
#    the file holds nothing usable; the side bar hidden on the options page
#    and the level played at 640 by 480; the file written whole as the level
#    starts, the new word in it and the words beyond the cut at their
#    defaults. (A word beyond the bytes read is stored and saved but read
#    as its default until the next start, so this game still has its side
#    bar.)
head -c 37 /dev/zero | tr '\0' '\377' > velmora.dat
start damaged
capture damaged-room
open_page 1 5
box -280 2
back_button
click_until "menu:page 0"
right=$(play)
capture damaged-game
((right > 0 && right <= 640)) || fail "the view ends at $right, beyond the 640 by 480 frame"
stop
[[ $(stat -c %s velmora.dat) == 200 ]] || fail "the settings were not written whole"
expect_word 0x40 'v == 4' "not the side bar hidden"
expect_word 0x48 'v == 32' "not the default scroll speed where the file held nothing"
echo "4: a damaged file read as the defaults and written whole"
exit "$status"
