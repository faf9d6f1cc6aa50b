#!/bin/bash
# Two copies of the program, each in a network namespace of its own on one
# bridge, gather with the mouse: the host opens the network page from the
# hall's antenna and makes its session with the host set-up and create
# buttons; the client opens the network page from the hall's antenna,
# waits for the session to appear in its browser, clicks its row and the
# join button; the host's lobby lists the client, the host removes it with
# its row and the remove button, the client is back in its browser once the
# host's rows stop and joins again; the host clicks its start button and
# the client sees the start. Clicks are given more than once where a second
# one does no harm (a click may be lost on a loaded machine). Each copy
# binds port 929 on every address of its namespace (no "IP="): a socket
# bound to one address does not receive the browser's broadcast.
#
#   lobby_clicks.sh <velmora_menu_script> <make_data_set>
#
# Exit 77 (skipped) when namespaces cannot be made here.
set -u
program=$(realpath "${1:?program}")
maker=$(realpath "${2:?make_data_set}")
patience=${VELMORA_PATIENCE:-120}

if [ -z "${VELMORA_NETNS_INSIDE:-}" ]; then
    if ! unshare --net --mount true 2>/dev/null || ! command -v ip >/dev/null; then
        echo "SKIP: cannot make network namespaces here (needs root, unshare and ip)"
        exit 77
    fi
    VELMORA_NETNS_INSIDE=1 exec unshare --net --mount --propagation private "$0" "$@"
fi

set -e
work=$(mktemp -d)
echo "work: $work"
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; [ -n "${VELMORA_KEEP:-}" ] || rm -rf "$work"' EXIT
source "$(dirname "$0")/netns_lib.sh"
netnsMake 2

"$maker" "$work/data" >/dev/null
for i in 1 2; do cp -r "$work/data" "$work/m$i"; done

run() {  # machine, script, switches...
    local i=$1 script=$2
    shift 2
    (cd "$work/m$i" && mkdir -p "$work/run$i" && exec ip netns exec m$i env VELMORA_RUNTIME_DIR="$work/run$i" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 \
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$work/trace$i" VELMORA_SCRIPT="$script" \
        "$program" /NOINTRO "$@" >"$work/out$i" 2>&1) &
}

# On the 640 by 480 screen, from the top-left corner: the first row of the
# session browser, the join button and the host's start button (the same
# place on its page). A click that met a busy frame is given again.
row="corner; frames 5; move 300 120; frames 5; click; frames 10"
button="corner; frames 5; move 505 416; frames 5; click; frames 20"
# The client's join is clicked again only while no acceptance has come: a
# second request sent on a loaded machine after the host's remove would be
# a new join, and keep the client in the lobby it was removed from.
join="corner; frames 5; move 505 416; frames 5; click-until lobby:joined; frames 20"
# The host: the network page from the antenna, the host set-up button (the
# game's name from "SPIEL="), the create button (in the middle, where the
# lobby's remove button, disabled on the host's own row, follows it), then
# the start once the client is listed.
hostSetup="corner; frames 5; move 120 264; frames 5; click-until menu:page 2; frames 20"
create="corner; frames 5; move 315 416; frames 5; click; frames 20"
createUntil="corner; frames 5; move 315 416; frames 5; click-until lobby:hosting; frames 20"
# The lobby counts a joiner at once, its list shows the row at the menu's
# next 20 Hz tick: the frames of a tenth of a second and more before the
# row is clicked.
shown="frames 100"
# The client's row in the host's list, and the remove button (where create was).
select="corner; frames 5; move 300 97; frames 5; click; frames 20"
remove=$create
run 1 "wait menu:entered; frames 40; command 13e0 3; wait menu:page 1; wait input:ready; $hostSetup; $createUntil; wait lobby:count 2; $shown; $select; $remove; $select; $remove; wait lobby:count 1; wait lobby:count 2; $shown; $button; $button; $button; frames 100000000" \
    /NAME=\"Host\" /SPIEL=\"Duel\"
sleep 1
# Removed by the host, the client is back in its browser once the host's
# lobby rows stop, and joins again.
run 2 "wait menu:entered; frames 40; command 13e0 3; wait lobby:sessions 1; frames 20; $row; $join; wait menu:page 1; wait lobby:sessions 1; frames 20; $row; $join; frames 100000000" \
    /NAME=\"Guest\"

has() { grep -q "^$2" "$work/trace$1" 2>/dev/null; }
fail() {
    echo "FAIL: $*"
    for k in 1 2; do
        echo "== machine $k"
        grep "^lobby:\|^script:\|^menu:\|^exit:" "$work/trace$k" 2>/dev/null | uniq | tail -15
        tail -5 "$work/out$k"
    done
    exit 1
}
waitFor() {  # machine, trace prefix
    local deadline=$((SECONDS + patience))
    until has "$1" "$2"; do
        [ $SECONDS -lt $deadline ] || fail "machine $1 never traced '$2'"
        sleep 0.2
    done
}

waitForTwo() {  # machine, trace prefix: seen twice
    local deadline=$((SECONDS + patience))
    until [ "$(grep -c "^$2" "$work/trace$1" 2>/dev/null)" -ge 2 ]; do
        [ $SECONDS -lt $deadline ] || fail "machine $1 never traced '$2' twice"
        sleep 0.2
    done
}

waitFor 1 "lobby:hosting"
waitFor 2 "lobby:sessions 1"
waitFor 2 "lobby:joined 1"
waitFor 1 "lobby:count 2"
waitFor 1 "lobby:count 1"
waitForTwo 2 "lobby:joined"
waitFor 1 "lobby:start 2"
waitFor 2 "lobby:setup 2"
echo "PASS: the host made its session with its buttons, the client found it and joined by its row and the join button, was removed by the host's button and joined again, and saw the host's start"
