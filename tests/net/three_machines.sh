#!/bin/bash
# Three copies of the program, each a process in a network namespace of its
# own on one bridge and subnet, with real sockets and no window: the host
# makes its session from the switches, two clients join it, the host starts
# the set-up (a scripted click), every client fetches the records with the
# shared seed and the host offers the shared data; then one client is
# killed and the other two go on without it.
#
#   three_machines.sh <velmora_menu_script> <make_data_set> [seconds] [lossy]
#
# With "lossy" every copy loses one datagram in ten and sends one in ten
# behind the next (the host's fault "lossy-network"). A fourth machine, not
# the host, sends cut and random datagrams at the others all along.
#
# Everything happens inside a private network and mount namespace of the
# script itself (unshare), so nothing of the machine's own network changes
# and it all goes away with the script. Exit 77 (skipped) when namespaces
# cannot be made here.
set -u
program=$(realpath "${1:?program}")
maker=$(realpath "${2:?make_data_set}")
seconds=${3:-60}
faults=""
[ "${4:-}" = "lossy" ] && faults="lossy-network"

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
mkdir -p /run/netns
mount -t tmpfs none /run/netns
ip link set lo up
ip link add lobby0 type bridge
ip link set lobby0 up
for i in 1 2 3 4; do
    ip netns add m$i
    ip link add v$i type veth peer name e$i
    ip link set v$i master lobby0 up
    ip link set e$i netns m$i
    ip -n m$i link set lo up
    ip -n m$i addr add 10.29.0.$i/24 broadcast 10.29.0.255 dev e$i
    ip -n m$i link set e$i up
    # A datagram to 255.255.255.255 leaves by the subnet's own link.
    ip -n m$i route add 255.255.255.255 dev e$i
done

"$maker" "$work/data" >/dev/null
for i in 1 2 3; do cp -r "$work/data" "$work/m$i"; done

run() {  # machine, script, switches...
    local i=$1 script=$2
    shift 2
    (cd "$work/m$i" && mkdir -p "$work/run$i" && exec ip netns exec m$i env VELMORA_RUNTIME_DIR="$work/run$i" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 VELMORA_FAULTS="$faults" \
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$work/trace$i" VELMORA_SCRIPT="$script" \
        "$program" /NOINTRO /IP=\"10.29.0.$i\" "$@" >"$work/out$i" 2>&1) &
    pids[$i]=$!
}

hold="frames 100000"
run 1 "wait lobby:count 3; event 2006; wait lobby:shared-data; wait lobby:removed; $hold" \
    /HOST /NAME=\"Host\" /SPIELER=\"3\" /SPIEL=\"Trio\" /NETZWERK=\"1\"
sleep 1
run 2 "wait lobby:record 2; $hold" /CLIENT=\"10.29.0.1\" /NAME=\"Ann\"
run 3 "wait lobby:record 2; $hold" /CLIENT=\"10.29.0.1\" /NAME=\"Bob\"

# The hostile machine: datagrams of every length up to 300 bytes, random
# bytes, to each copy and to everyone.
ip netns exec m4 bash -c 'while :; do
    for to in 10.29.0.1 10.29.0.2 10.29.0.3 255.255.255.255; do
        head -c $((RANDOM % 300 + 1)) /dev/urandom >/dev/udp/$to/929 2>/dev/null || true
    done
    sleep 0.01
done' &

has() { grep -q "^$2" "$work/trace$1" 2>/dev/null; }
waitFor() {  # machine, trace prefix
    local deadline=$((SECONDS + seconds))
    until has "$1" "$2"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "FAIL: machine $1 never traced '$2'"
            for k in 1 2 3; do echo "== machine $k"; grep "^lobby:\|^script:\|^menu:action" "$work/trace$k" 2>/dev/null | tail -20; tail -5 "$work/out$k"; done
            exit 1
        fi
        sleep 0.2
    done
}

waitFor 1 "lobby:hosting"
waitFor 2 "lobby:joined"
waitFor 3 "lobby:joined"
waitFor 1 "lobby:count 3"
waitFor 1 "lobby:start 3"
for i in 2 3; do
    waitFor $i "lobby:setup 3"
    waitFor $i "lobby:record 2"
done
waitFor 1 "lobby:shared-data"
# Every machine works with the host's shared seed.
seed=$(grep -m1 "^lobby:start" "$work/trace1" | sed 's/.*seed //')
for i in 2 3; do
    got=$(grep -m1 "^lobby:seed" "$work/trace$i" | sed 's/.*seed //')
    [ "$got" = "$seed" ] || { echo "FAIL: machine $i took seed $got, the host drew $seed"; exit 1; }
done
# Client 3 dies: the host removes it and tells client 2.
gone=$(grep -m1 "^lobby:joined" "$work/trace3" | sed 's/.* //')
kill -9 "${pids[3]}"
waitFor 1 "lobby:removed $gone"
# The host tells the others once: over the lossy network that message may be
# the one lost, so only the lossless run waits for it.
[ -n "$faults" ] || waitFor 2 "lobby:peer-left $gone"
for i in 1 2; do
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then echo "FAIL: machine $i stopped"; tail -20 "$work/out$i"; exit 1; fi
done
for i in 1 2; do
    if grep -q "^exit:" "$work/trace$i"; then echo "FAIL: machine $i ended"; exit 1; fi
done
echo "PASS${faults:+ ($faults)}: three machines found the session, joined, set up with one seed; a killed client was removed"
