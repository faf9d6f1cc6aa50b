#!/usr/bin/env bash
# A person's host is lost right after it started the game, before its first
# set-up turn reached the person's machine: two copies of the program, each
# in a network namespace of its own on one bridge, the joiner's link held
# back a second each way. The joiner runs the real back end on an X server
# of its own (Xvfb, 640 by 480) and is driven with xdotool only: the hall's
# antenna clicked for the network page, the host's session row and the join
# button. The host (a script, no window) starts once the joiner is listed
# and is killed as it starts. The joiner takes the start, hears nothing more
# and gives the host up: it is back at the session browser with the message
# that the connection to the host is lost, and its "Back" button, clicked,
# leads to the hall.
#
#     tests/programs/xvfb_host_lost_at_start.sh <build folder> [<output folder>]
# Exits 77 (skipped) where Xvfb, xdotool, the delay tools or namespaces are
# missing.
set -uo pipefail
for tool in Xvfb xdotool import ip unshare vde_switch wirefilter; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_host_lost_at_start: $tool is not installed" >&2
    exit 77
  fi
done
if [ -z "${VELMORA_NETNS_INSIDE:-}" ]; then
  if ! unshare --net --mount true 2> /dev/null; then
    echo "SKIP: cannot make network namespaces here (needs root, unshare and ip)"
    exit 77
  fi
  VELMORA_NETNS_INSIDE=1 exec unshare --net --mount --propagation private "$0" "$@"
fi
set -e
build="$(cd "$1" && pwd)"
out="${2:-$(mktemp -d)}"
mkdir -p "$out/shots" "$out/work"
program="$build/tests/velmora_menu_script"
. "$(dirname "$0")/../net/netns_lib.sh"
netnsMake 2
netnsDelay 2 "1000+0" "$out/work"
"$build/tests/make_data_set" "$out/data" > /dev/null
for i in 1 2; do rm -rf "$out/m$i" && cp -r "$out/data" "$out/m$i" && mkdir -p "$out/run$i"; done
rm -f "$out"/trace*

exec {numbers}< <(ip netns exec m2 Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2> "$out/xvfb.log")
xvfb=$!
trap 'kill $(jobs -p) 2> /dev/null || true; kill "$xvfb" 2> /dev/null || true; netnsStopFilters "$out/work"; wait 2> /dev/null || true' EXIT
read -r -t 20 -u "$numbers" number || { echo "xvfb_host_lost_at_start: Xvfb did not start" >&2; exit 1; }
x() { ip netns exec m2 env DISPLAY=":$number" xdotool "$@"; }
shot() { import -display ":$number" -window root "$out/$1.png" 2> /dev/null || true; }

# The host: its session made by the switches; it starts once the joiner is
# listed.
(cd "$out/m1" && exec ip netns exec m1 env VELMORA_RUNTIME_DIR="$out/run1" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 \
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$out/trace1" \
  VELMORA_SCRIPT="wait lobby:count 2; frames 100; event 2006; frames 100000000" \
  "$program" /NOINTRO /HOST /NAME=\"Host\" /SPIELER=\"2\" /SPIEL=\"Duel\" /NETZWERK=\"1\" > "$out/out1" 2>&1) &
host=$!
# The joiner: the real back end; its script only traces and takes shots.
(cd "$out/m2" && exec ip netns exec m2 env -u VELMORA_HEADLESS -u SDL_VIDEODRIVER DISPLAY=":$number" \
  VELMORA_RUNTIME_DIR="$out/run2" VELMORA_REAL_SOCKETS=1 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
  VELMORA_SHOTS="$out/shots" VELMORA_TRACE="$out/trace2" \
  VELMORA_SCRIPT="wait menu:entered; frames 40; shot hall; frames 100000000" \
  "$program" /NOINTRO /NAME=\"Guest\" > "$out/out2" 2>&1) &

source "$(dirname "$0")/xvfb_pointer_lib.sh"

started=$SECONDS
wait_for 1 "lobby:hosting"
wait_for 2 "script:shot hall"
# The hall's antenna, right of the wall screen: its click opens the network page.
for _ in 1 2 3 4 5; do
  grep -q "^menu:page 1" "$out/trace2" && break
  point_at 455 200
  sleep 0.5
  click
  sleep 2
done
wait_for 2 "menu:page 1"
wait_for 2 "lobby:sessions 1"
sleep 1
# The session's row and the join button; again only when no acceptance
# came in a while (the link holds each way for a second).
for _ in 1 2 3 4; do
  grep -q "^lobby:joined" "$out/trace2" && break
  point_at 300 120
  click
  point_at 505 416
  click
  for _ in $(seq 40); do grep -q "^lobby:joined" "$out/trace2" && break; sleep 0.2; done
done
wait_for 2 "lobby:joined"
# The host starts: it is killed at once, long before the joiner's answer
# to the start can come back and a set-up turn go out.
wait_for 1 "lobby:start 2"
sleep 0.1
kill -KILL "$host" 2> /dev/null || true
wait_for 2 "lobby:setup 2"
shot started
# The joiner gives the host up (0x100 GUI ticks, 12.8 s) and is back at the
# session browser.
wait_for 2 "lobby:host-lost"
sleep 2
shot lost
awk '/^lobby:host-lost/ { lost = 1 } lost && /^menu:page 1/ { found = 1 } END { exit !found }' "$out/trace2" ||
  fail "the joiner was not back at the network page after the host was lost"
# Its "Back" button leads to the hall. The message line lies over the
# page's foot while it holds a line: the first click there empties it.
point_at 125 416
for _ in 1 2 3; do
  click
  sleep 2
  grep -q "^menu:station 1" "$out/trace2" && break
done
wait_for 2 "menu:station 1"
sleep 1
shot hall_again
echo "PASS: the host lost after its start, the joiner was back at the session browser and went on to the hall by its Back button ($((SECONDS - started)) s)"
