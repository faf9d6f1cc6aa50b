#!/usr/bin/env bash
# A person joins a network game by the host's address: two copies of the
# program, each in a network namespace of its own on one bridge. The host
# (no window, a script) makes its session bound to its own address only, so
# the browser's broadcast never reaches it; the joining copy runs the real
# back end on an X server of its own (Xvfb, 640 by 480) in its namespace and
# is driven with xdotool as a user drives it: the network page from the
# hall's antenna, a click into the address field, the host's dotted address
# typed key by key and Return; the session the host answers with appears in
# the browser, its row and the join button are clicked, the host lists the
# joiner and starts, and the joiner sees the start.
#
#     tests/programs/xvfb_join_by_address.sh <build folder> [<output folder>]
# Exits 77 (skipped) where Xvfb or xdotool is missing or namespaces cannot
# be made here.
set -uo pipefail
for tool in Xvfb xdotool import ip unshare; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_join_by_address: $tool is not installed" >&2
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
mkdir -p "$out/shots"
program="$build/tests/velmora_menu_script"
. "$(dirname "$0")/../net/netns_lib.sh"
netnsMake 2
"$build/tests/make_data_set" "$out/data" > /dev/null
for i in 1 2; do rm -rf "$out/m$i" && cp -r "$out/data" "$out/m$i" && mkdir -p "$out/run$i"; done
rm -f "$out"/trace*

# The X server in the joiner's namespace, the first free display.
exec {numbers}< <(ip netns exec m2 Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2> "$out/xvfb.log")
xvfb=$!
trap 'kill $(jobs -p) 2> /dev/null || true; kill "$xvfb" 2> /dev/null || true; wait 2> /dev/null || true' EXIT
read -r -t 20 -u "$numbers" number || { echo "xvfb_join_by_address: Xvfb did not start" >&2; exit 1; }
x() { ip netns exec m2 env DISPLAY=":$number" xdotool "$@"; }

# The host, bound to 10.29.0.1 alone: it starts once the joiner is listed.
(cd "$out/m1" && exec ip netns exec m1 env VELMORA_RUNTIME_DIR="$out/run1" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 \
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$out/trace1" \
  VELMORA_SCRIPT="wait lobby:count 2; frames 100; event 2006; frames 100000000" \
  "$program" /NOINTRO /IP=\"10.29.0.1\" /HOST /NAME=\"Host\" /SPIELER=\"2\" /SPIEL=\"Duel\" /NETZWERK=\"1\" > "$out/out1" 2>&1) &
# The joiner: the real back end (the X libraries keep a little memory to
# the end, which the sanitizer build would report), every address of its
# namespace bound, the network page from a click on the hall's antenna.
(cd "$out/m2" && exec ip netns exec m2 env -u VELMORA_HEADLESS -u SDL_VIDEODRIVER DISPLAY=":$number" \
  VELMORA_RUNTIME_DIR="$out/run2" VELMORA_REAL_SOCKETS=1 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
  VELMORA_SHOTS="$out/shots" VELMORA_TRACE="$out/trace2" \
  VELMORA_SCRIPT="wait menu:entered; frames 40; shot hall; wait menu:page 1; wait input:ready; frames 40; shot network; frames 100000000" \
  "$program" /NOINTRO /NAME=\"Guest\" > "$out/out2" 2>&1) &

source "$(dirname "$0")/xvfb_pointer_lib.sh"

started=$SECONDS
wait_for 1 "lobby:hosting"
# The hall's antenna (right of the wall screen, its pole down to the floor):
# pointed at, the camera turns toward it and its tooltip shows; a click
# opens the network page. Given again while that page is not shown (a click
# may meet a busy frame or the turn).
wait_for 2 "script:shot hall"
for _ in 1 2 3 4 5; do
  grep -q "^menu:page 1" "$out/trace2" && break
  point_at 455 200
  sleep 0.5
  import -display ":$number" -window root "$out/antenna.png" 2> /dev/null || true
  click
  sleep 2
done
grep -q "^room:look 5" "$out/trace2" || fail "pointing at the antenna turned no look toward it"
wait_for 2 "menu:page 1"
wait_for 2 "script:shot network"
# Browsing alone finds nothing: the host hears no broadcast.
sleep 3
! grep -q "^lobby:sessions [1-9]" "$out/trace2" || fail "the joiner found the session before it typed the address"
# The address field on the right (the broadcast address in it): a click
# at its end, its text taken away, the host's address typed and Return.
point_at 590 91
click
for _ in $(seq 20); do x key BackSpace; sleep 0.05; done
x type --delay 120 "10.29.0.1"
sleep 0.5
x key Return
wait_for 2 "lobby:sessions 1"
sleep 1
import -display ":$number" -window root "$out/found.png" 2> /dev/null || true
# The session's row and the join button, given again while the joiner is
# not in (a click may meet a busy frame).
for _ in 1 2 3 4 5; do
  grep -q "^lobby:joined" "$out/trace2" && break
  point_at 300 120
  click
  point_at 505 416
  click
  sleep 2
done
wait_for 2 "lobby:joined"
wait_for 1 "lobby:count 2"
wait_for 1 "lobby:start 2"
wait_for 2 "lobby:setup 2"
echo "PASS: the joiner typed 10.29.0.1 into the address field with real keys, found the host's session there (no broadcast reaches it), joined by its row and the join button and saw the host's start ($((SECONDS - started)) s)"
