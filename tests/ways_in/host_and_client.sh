#!/bin/bash
# One level played over the network: a host and a client, each a copy of
# the program in a network namespace of its own with real sockets, gather,
# the host chooses the level (switch KARTE=), both take a party, and both
# play until the world has run the given ticks beyond the start. Both must
# reach the running game and trace the ticks played, and neither may have
# met a wait it timed out on.
#
#   host_and_client.sh <velmora_menu_script> <data folder> <level> <ticks>
#
# The data folder is copied for each machine. Everything happens inside a
# private network and mount namespace of the script itself (unshare), so
# nothing of the machine's own network changes. Exit 77 (skipped) when
# namespaces cannot be made here.
set -u
program=$(realpath "${1:?program}")
data=$(realpath "${2:?data folder}")
level=${3:?level}
ticks=${4:-600}
patience=${VELMORA_PATIENCE:-200}

if [ -z "${VELMORA_NETNS_INSIDE:-}" ]; then
    if ! unshare --net --mount true 2>/dev/null || ! command -v ip >/dev/null; then
        echo "SKIP: cannot make network namespaces here (needs root, unshare and ip)"
        exit 77
    fi
    VELMORA_NETNS_INSIDE=1 exec unshare --net --mount --propagation private "$0" "$@"
fi

set -e
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; [ -n "${VELMORA_KEEP:-}" ] || rm -rf "$work"' EXIT
source "$(dirname "$0")/../net/netns_lib.sh"
netnsMake 2
for i in 1 2; do
    cp -r "$data" "$work/m$i"
    mkdir -p "$work/run$i"
done

run() {  # machine, script, switches...
    local i=$1 script=$2
    shift 2
    (cd "$work/m$i" && exec ip netns exec m$i env VELMORA_RUNTIME_DIR="$work/run$i" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 \
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$work/trace$i" VELMORA_SCRIPT="$script" \
        "$program" /NOINTRO /IP=\"10.29.0.$i\" "$@" >"$work/out$i" 2>&1) &
    pids+=($!)
}

# Once the game runs, the ticks; then the copy stands still until the
# script ends it.
play="wait session:running; frames 10; ticks $ticks; frames 100000000"
run 1 "wait lobby:count 2; event 2006; wait lobby:shared-data; wait menu:party-setup; command 7e0 0; command 8b0 2; wait menu:party-ready; command 4f0; wait menu:briefing-ready; command 350 1; $play" \
    /HOST /NAME=\"Host\" /SPIELER=\"2\" /SPIEL=\"Pair\" /NETZWERK=\"1\" /KARTE=\"$level\"
sleep 1
run 2 "wait menu:party-setup; command 7e0 1; command 8b0 2; wait menu:page 12; command 270; $play" \
    /CLIENT=\"10.29.0.1\" /NAME=\"Guest\"

fail() {
    echo "FAIL ($level): $*"
    for k in 1 2; do
        echo "== machine $k"
        grep "^lobby:\|^script:\|^menu:\|^session:\|^exit:" "$work/trace$k" 2>/dev/null | uniq | tail -15
        tail -5 "$work/out$k"
    done
    exit 1
}
has() { grep -q "^$2" "$work/trace$1" 2>/dev/null; }
deadline=$((SECONDS + patience))
for i in 1 2; do
    until has $i "script:ticks $ticks"; do
        ! has $i "script:timeout" || fail "machine $i timed out waiting"
        ! has $i "exit:" || fail "machine $i ended before it had played"
        [ $SECONDS -lt $deadline ] || fail "machine $i never played $ticks ticks"
        sleep 0.5
    done
    has $i "session:running" || fail "machine $i never ran the game"
done
echo "host and client played $ticks ticks of $level"
