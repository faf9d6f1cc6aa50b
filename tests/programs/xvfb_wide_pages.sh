#!/usr/bin/env bash
# The menu's pages on a screen larger than a page: the real program on an X
# server of 1024 by 768. The network page is seen first in the 640 by 480
# mode, where it fills the screen, then, after the video page applied the
# 1024 by 768 mode, again: there the room is drawn beside the page, and the
# page stands on the same backing as in the small mode, pixel for pixel.
# Then the credits: the screen around their picture is black, nothing of
# the room is left there. The screen is captured while the program holds
# each frame, and must equal the frame it presented.
#
#     tests/programs/xvfb_wide_pages.sh <build folder> [<output folder>]
# Exits 77 (skipped) where Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail
for tool in Xvfb xdotool import convert compare; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_wide_pages: $tool is not installed" >&2
    exit 77
  fi
done
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
out="${2:-$(mktemp -d)}"
mkdir -p "$out/shots"
source "$(dirname "$0")/xvfb_lib.sh"
xvfbStart xvfb_wide_pages 1024x768
trace="$out/wide.trace"
rm -f "$trace" "$out"/shots/*

wait_for() {
  for _ in $(seq 1 1800); do
    grep -q "^$1" "$trace" 2> /dev/null && return 0
    kill -0 "$run" 2> /dev/null || break
    sleep 0.1
  done
  echo "FAIL: no \"$1\" in the trace" >&2
  grep "^menu:\|^script:\|^options:" "$trace" | tail -15 >&2
  exit 1
}
capture() {
  wait_for "script:shot $1"
  sleep 0.5
  import -window root "$out/x_$1.png"
}

cd "$data"
# The network page in the small mode, back to the hall, the video page's
# 1024 by 768 mode, the network page again, then the credits.
VELMORA_TRACE="$trace" VELMORA_SCRIPT="wait menu:entered; frames 40; command 13e0 3; wait menu:page 1; wait input:ready; \
frames 60; hold narrow; event 2000; wait menu:station 1; frames 20; video-resolution 2; wait options:video-mode 1024x768; \
frames 20; command 13e0 3; wait menu:page 1; wait input:ready; frames 60; hold wide; \
event 2000; wait menu:station 1; frames 20; command 13e0 2; wait menu:credits; frames 100; hold credits; frames 10; close" \
  "$program" /NOINTRO > "$out/wide.log" 2>&1 &
run=$!
# The pointer out of the way, in the top-left corner (outside every page).
wait_for "menu:entered"
xdotool mousemove_relative -- -2000 -2000
for name in narrow wide credits; do capture "$name"; done
wait "$run"

status=0
for name in narrow wide credits; do
  convert "$out/shots/$name.ppm" "$out/$name.png"
done
# What the screen showed is what the program presented (the small mode's
# frame is shown scaled up, so only the large mode's captures compare).
for name in wide credits; do
  differing=$(compare -fuzz 2% -metric AE "$out/x_$name.png" "$out/$name.png" "$out/diff_$name.png" 2>&1 || true)
  echo "$name: the screen and the frame differ in $differing pixels"
  [[ "$differing" == "0" ]] || status=1
done
size() { identify -format "%wx%h" "$1"; }
[[ "$(size "$out/narrow.png")" == 640x480 && "$(size "$out/wide.png")" == 1024x768 ]] || {
  echo "FAIL: the frames are $(size "$out/narrow.png") and $(size "$out/wide.png")"
  exit 1
}
# The page (600 by 400 in the middle) is the same in both modes: it has a
# backing of its own, not the room.
convert "$out/narrow.png" -crop 600x400+20+40 +repage "$out/page_narrow.png"
convert "$out/wide.png" -crop 600x400+212+184 +repage "$out/page_wide.png"
differing=$(compare -fuzz 2% -metric AE "$out/page_narrow.png" "$out/page_wide.png" "$out/diff_page.png" 2>&1 || true)
echo "the page in the two modes differs in $differing pixels"
[[ "$differing" =~ ^[0-9]+$ && "$differing" -le 200 ]] || status=1
# Beside it, the room, not the backing: a piece left of the page against a
# piece of the page where it shows nothing but its backing.
convert "$out/wide.png" -crop 180x200+10+300 +repage "$out/beside.png"
convert "$out/page_wide.png" -crop 180x200+400+100 +repage "$out/backing.png"
differing=$(compare -metric AE "$out/beside.png" "$out/backing.png" "$out/diff_beside.png" 2>&1 || true)
echo "beside the page, $differing of 36000 pixels differ from the page's backing"
[[ "$differing" =~ ^[0-9]+$ && "$differing" -ge 18000 ]] || status=1
# Around the credits' picture (640 by 432 in the middle): black.
for band in 190x720+0+24 190x720+834+24 1024x140+0+24 1024x140+0+604; do
  light=$(convert "$out/credits.png" -crop "$band" +repage -format "%[fx:int(255*maxima)]" info:)
  echo "credits, band $band: brightest $light"
  [[ "$light" == "0" ]] || status=1
done
grep "^menu:page\|^options:\|^menu:credits" "$trace"
[[ $status == 0 ]] && echo "PASS: pages on their backing with the room beside them at 1024 by 768, the credits on black"
exit "$status"
