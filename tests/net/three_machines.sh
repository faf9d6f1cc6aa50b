#!/bin/bash
# Three copies of the program, each a process in a network namespace of its
# own on one bridge and subnet, with real sockets and no window, play a game
# together: the host makes its session from the switches, two clients join
# it, the host starts the set-up, every client fetches the records with the
# shared seed, the host offers the shared data and its catalogue, every
# client reports the levels it owns, the host chooses the seven-party level
# (switch KARTE=), each takes a party and ticks its ready box, the host sends
# the map, every client is ready at the briefing, the host starts, and the
# three leave the start barrier together and play with four computer players
# at the top game speed (every machine presses the faster key eight times).
# Every machine writes the world digest at every turn; the digests must be
# equal at every turn on every machine, with no turn missing.
#
#   three_machines.sh <velmora_menu_script> <make_data_set> <hostile_machine> <game seconds> [lossy] [loss=N] [delay=MS+JITTER] [hostlost] [chat] [download] [campaign]
#
# A game second is 20 ticks at speed 1, so at speed 5 four ticks.
# With "lossy" every copy loses one datagram in ten and sends one in ten
# behind the next (the host's fault "lossy-network"), and client 3 is killed
# halfway: the other two remove it and play on with equal digests. With
# "loss=N" the network itself loses the game's datagrams: in each player's
# namespace nftables drops N in a hundred of those that arrive on port 929
# and N in a hundred of those sent to it (so a datagram between two players
# passes two such draws), and client 3 is killed halfway as above. With
# "delay=MS+JITTER" each player's link runs through a vde hub and a
# wirefilter that hold every frame MS milliseconds, give or take JITTER, in
# both directions. With "hostlost" the host is killed halfway: each client
# traces the loss and plays on alone, writing its digests at every turn to
# the game's end. A fourth
# machine, not the host, sends foreign, forged, cut and out-of-range
# datagrams and commands at the others all along. With "chat" the host sends
# one chat line to client 2's side and one to everybody. With "download"
# copy 3 has neither the level nor its catalogue entry: the host sends it
# the level and the map. With "campaign" the host chooses the data set's
# campaign in place of a level, and copy 3 lacks the campaign and its first
# mission's level and map: every client is sent the three in one block; all
# three share the first mission's one player party, which the host gives up
# after some frames at the top speed, so the mission is lost on every
# machine; all leave the closing statistics, go on to the mission the
# campaign names after a loss (the same one again), each client is sent its
# level and map in one block, all are ready at the briefing and play that
# game for the game seconds with equal digests. The digests of each game
# are checked on their own.
#
# Everything happens inside a private network and mount namespace of the
# script itself (unshare), so nothing of the machine's own network changes
# and it all goes away with the script. Exit 77 (skipped) when namespaces
# cannot be made here.
set -u
program=$(realpath "${1:?program}")
maker=$(realpath "${2:?make_data_set}")
hostile=$(realpath "${3:?hostile_machine}")
gameSeconds=${4:-60}
faults=""
chat=""
download=""
campaign=""
netLoss=""
netDelay=""
hostLost=""
for option in "${@:5}"; do
    [ "$option" = "campaign" ] && campaign=1
    [ "$option" = "lossy" ] && faults="lossy-network"
    case "$option" in
        loss=*) netLoss=${option#loss=} ;;
        delay=*) netDelay=${option#delay=} ;;
    esac
    [ "$option" = "chat" ] && chat=1
    [ "$option" = "hostlost" ] && hostLost=1
    [ "$option" = "download" ] && download=1
done
# The longest a machine may take to reach a line of its trace.
patience=${VELMORA_PATIENCE:-120}

if [ -z "${VELMORA_NETNS_INSIDE:-}" ]; then
    if ! unshare --net --mount true 2>/dev/null || ! command -v ip >/dev/null; then
        echo "SKIP: cannot make network namespaces here (needs root, unshare and ip)"
        exit 77
    fi
    VELMORA_NETNS_INSIDE=1 exec unshare --net --mount --propagation private "$0" "$@"
fi

set -e
. "$(dirname "$0")/netns_lib.sh"
work=$(mktemp -d)
echo "work: $work"
trap 'kill $(jobs -p) 2>/dev/null || true; netnsStopFilters "$work"; wait 2>/dev/null || true; [ -n "${VELMORA_KEEP:-}" ] || rm -rf "$work"' EXIT
netnsMake 4
[ -z "$netLoss$netDelay" ] || netnsNeedTools nft vde_switch wirefilter
# The players' machines: a lossy network drops their game datagrams at
# random, in and out; a slow one delays every frame of their links.
for i in 1 2 3; do
    [ -z "$netLoss" ] || netnsLoss $i "$netLoss"
    [ -z "$netDelay" ] || netnsDelay $i "$netDelay" "$work"
done
[ -z "$netDelay" ] || netnsCheckDelay "$netDelay"

"$maker" "$work/data" >/dev/null
for i in 1 2 3; do cp -r "$work/data" "$work/m$i"; done
if [ -n "$download" ]; then
    # Copy 3 lacks the seven-party level: its catalogue ends after the first
    # entry (of 256 bytes), and the level and its map are not there.
    head -c 256 "$work/data/level/level.dat" >"$work/m3/level/level.dat"
    rm "$work/m3/level/level01.lev" "$work/m3/level/level01.fld"
fi
if [ -n "$campaign" ]; then
    # Copy 3 lacks the campaign and its first mission's level and map.
    rm "$work/m3/level/kueste.cgn" "$work/m3/level/level00.lev" "$work/m3/level/level00.fld"
fi

run() {  # machine, script, switches...
    local i=$1 script=$2
    shift 2
    (cd "$work/m$i" && mkdir -p "$work/run$i" && exec ip netns exec m$i env VELMORA_RUNTIME_DIR="$work/run$i" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 VELMORA_FAULTS="$faults" \
        VELMORA_TRACE_DIGESTS="${VELMORA_TRACE_DIGESTS:-1}" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$work/trace$i" VELMORA_SCRIPT="$script" \
        "$program" /NOINTRO /IP=\"10.29.0.$i\" "$@" >"$work/out$i" 2>&1) &
    pids[$i]=$!
}

# Once the game runs (the first digest), the faster key eight times: four
# bring the game from speed 1 to 5, and a wish never passes 5, so the spare
# ones only cover a press that met a busy frame.
faster="wait digest:; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g"
hold="frames 100000000"
hostChat=""
# Client 2 plays side 2: the first line is for its machine alone. A line is
# six commands and the queue holds sixteen, sent one a turn: the lines go
# out once the faster keys' commands have left, well apart.
[ -n "$chat" ] && hostChat="; wait game:speed 5; tick 60; chat 400 Side line; tick 100; chat ffffff00 Everybody line"
# The game menu's leave page and its give-up button, as the pointer takes them.
giveUp="key escape; wait panel:menu open; frames 5; goto menu-leave; frames 3; click-until panel:leave page; frames 5; goto leave-give-up; frames 3; click-until command:cmdLeaveGame"
if [ -n "$campaign" ]; then
    # The choice page's campaign list, its row 0 chosen; after the lost
    # mission the host leaves the statistics once the clients have (the
    # continue button is enabled by then).
    run 1 "wait lobby:count 3; event 2006; wait lobby:shared-data; wait menu:page 10; command 1160; command c00 0; wait menu:briefing-ready; command 350 1; $faster; frames 100; $giveUp; wait session:statistics; frames 400; key alt+q; wait menu:briefing-ready; command 350 1; $faster; $hold" \
        /HOST /NAME=\"Host\" /SPIELER=\"3\" /SPIEL=\"Trio\" /NETZWERK=\"1\"
    sleep 1
    for i in 2 3; do
        run $i "wait menu:page 12; command 270; $faster; wait session:statistics; frames 20; key alt+q; wait menu:page 12; command 270; $faster; $hold" \
            /CLIENT=\"10.29.0.1\" /NAME=\"Guest$i\"
    done
else
    run 1 "wait lobby:count 3; event 2006; wait lobby:shared-data; wait menu:party-setup; command 7e0 0; command 8b0 2; wait menu:party-ready; command 4f0; wait menu:briefing-ready; command 350 1; $faster$hostChat; $hold" \
        /HOST /NAME=\"Host\" /SPIELER=\"3\" /SPIEL=\"Trio\" /NETZWERK=\"1\" /KARTE=\"level01\"
    sleep 1
    for i in 2 3; do
        run $i "wait menu:party-setup; command 7e0 $((i - 1)); command 8b0 2; wait menu:page 12; command 270; $faster; $hold" \
            /CLIENT=\"10.29.0.1\" /NAME=\"Guest$i\"
    done
fi

ip netns exec m4 "$hostile" 10.29.0.4 100000 10.29.0.1 10.29.0.2 10.29.0.3 >"$work/out4" 2>&1 &

has() { grep -q "^$2" "$work/trace$1" 2>/dev/null; }
# The trace lines of the game being looked at (0 the first, 1 the one played
# again), the menus' lines before it included.
game=0
gameTrace() { awk -v n=$game '/^menu:game-ended/ { seen++; next } seen == n' "$work/trace$1" 2>/dev/null; }
hasInGame() { gameTrace "$1" | grep -q "^$2"; }
fail() {
    echo "FAIL: $*"
    for k in 1 2 3; do
        echo "== machine $k"
        grep "^lobby:\|^script:\|^menu:\|^exit:" "$work/trace$k" 2>/dev/null | uniq | tail -15
        grep "^digest:" "$work/trace$k" 2>/dev/null | tail -2
        tail -5 "$work/out$k"
    done
    exit 1
}
waitUntil() {  # check, machine, trace prefix
    local deadline=$((SECONDS + patience))
    until "$1" "$2" "$3"; do
        [ $SECONDS -lt $deadline ] || fail "machine $2 never traced '$3'"
        sleep 0.2
    done
}
waitFor() { waitUntil hasInGame "$@"; }  # machine, trace prefix in the game looked at
lastTick() { gameTrace "$1" | grep "^digest:" | tail -1 | cut -d: -f2; }
waitForTick() {  # machine, tick
    # Patience, and a second for every two ticks still to go.
    local at=$(lastTick $1)
    local deadline=$((SECONDS + patience + ($2 - ${at:-0}) / 2))
    until [ "$(lastTick $1)" -ge "$2" ] 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "machine $1 never reached tick $2 (at $(lastTick $1))"
        sleep 0.5
    done
}

# The digests of the game looked at, up to its end: each machine's turns
# follow one another without a gap (the turn is two ticks), and every turn
# two machines both played has one digest.
checkDigests() {
for i in 1 2 3; do
    # Up to the game's end: the closing film and statistics play no turn.
    gameTrace $i | awk '/^session:end-film/ { exit } /^digest:/' | cut -d: -f2,3 >"$work/digests$i"
    awk -F: -v m=$i 'NR > 1 && $1 != last + 2 { print "FAIL: machine " m " misses the turn after tick " last " (next " $1 ")"; bad = 1 }
        { last = $1 } END { exit bad }' "$work/digests$i" || fail "a turn missing"
done
[ "$(head -1 "$work/digests1" | cut -d: -f1)" = "$(head -1 "$work/digests2" | cut -d: -f1)" ] &&
    [ "$(head -1 "$work/digests1" | cut -d: -f1)" = "$(head -1 "$work/digests3" | cut -d: -f1)" ] ||
    fail "the machines left the start barrier on different ticks"
for i in 2 3; do
    common=$(( $(wc -l <"$work/digests1") < $(wc -l <"$work/digests$i") ? $(wc -l <"$work/digests1") : $(wc -l <"$work/digests$i") ))
    if ! cmp -s <(head -n $common "$work/digests1") <(head -n $common "$work/digests$i"); then
        fail "machine $i left the host's step: $(diff <(head -n $common "$work/digests1") <(head -n $common "$work/digests$i") | head -3 | tr '\n' ' ')"
    fi
done
}

waitFor 1 "lobby:hosting"
waitFor 2 "lobby:joined"
waitFor 3 "lobby:joined"
waitFor 1 "lobby:start 3"
# Every machine works with the host's shared seed.
seed=$(grep -m1 "^lobby:start" "$work/trace1" | sed 's/.*seed //')
for i in 2 3; do
    waitFor $i "lobby:seed"
    got=$(grep -m1 "^lobby:seed" "$work/trace$i" | sed 's/.*seed //')
    [ "$got" = "$seed" ] || fail "machine $i took seed $got, the host drew $seed"
done
# A client that owns the chosen level uses its own copy; one without it is
# sent the level and its map. A campaign comes to every client with its
# first mission's level and map.
if [ -n "$campaign" ]; then
    for i in 2 3; do waitFor $i "menu:campaign-received"; done
elif waitFor 2 "menu:own-level" && [ -n "$download" ]; then
    waitFor 3 "menu:level-received"
    waitFor 3 "menu:map-received"
    ! has 3 "menu:own-level" || fail "machine 3 took a level it does not have as its own"
else
    waitFor 3 "menu:own-level"
fi
for i in 1 2 3; do waitFor $i "digest:"; done
echo "the game runs"
for i in 1 2 3; do waitFor $i "game:speed 5"; done

if [ -n "$campaign" ]; then
    # The mission is lost on every machine, and the three play the one the
    # campaign names after it: each client is sent level and map.
    for i in 1 2 3; do waitUntil has $i "menu:game-ended"; done
    checkDigests
    firstGame=$(wc -l <"$work/digests1")
    game=1
    waitFor 1 "menu:next-mission-offered"
    for i in 2 3; do waitFor $i "menu:next-mission-received"; done
    for i in 1 2 3; do waitFor $i "digest:"; done
    echo "the next mission runs"
    for i in 1 2 3; do waitFor $i "game:speed 5"; done
fi

# The game's length in ticks at speed 5, from the first turn at that speed.
first=$(lastTick 1)
ticks=$((gameSeconds * 4))
gone=""
if [ -n "$faults$netLoss" ]; then
    # Client 3 dies halfway: the host removes it, the other two play on.
    waitForTick 1 $((first + ticks / 2))
    gone=$(grep -m1 "^lobby:joined" "$work/trace3" | sed 's/.* //')
    kill -9 "${pids[3]}"
    wait "${pids[3]}" 2>/dev/null || true
fi
lostAt=""
if [ -n "$hostLost" ]; then
    # The host dies halfway: both clients play on alone to the end.
    waitForTick 1 $((first + ticks / 2))
    kill -9 "${pids[1]}"
    wait "${pids[1]}" 2>/dev/null || true
    lostAt=$(lastTick 1)
    for i in 2 3; do
        waitFor $i "game:host-lost"
        waitForTick $i $((first + ticks))
    done
else
    waitForTick 1 $((first + ticks))
fi
waitForTick 2 $((first + ticks))
[ -n "$faults$netLoss" ] || waitForTick 3 $((first + ticks))
# The host's chat lines go out some frames after the speed reached 5; at
# speed 5 a frame steps several ticks, so the game may reach its length
# first: the lines are waited for.
if [ -n "$chat" ]; then
    for i in 1 2 3; do waitFor $i "game:chat Everybody line"; done
    waitFor 2 "game:chat Side line"
fi
for i in 1 2 3; do
    [ "$i" = 3 ] && [ -n "$faults$netLoss" ] && continue
    [ "$i" = 1 ] && [ -n "$hostLost" ] && continue
    kill -0 "${pids[$i]}" 2>/dev/null || fail "machine $i stopped"
    ! grep -q "^exit:" "$work/trace$i" || fail "machine $i ended"
done
if [ -n "$chat" ]; then
    for i in 1 2 3; do grep -q "^game:chat Everybody line" "$work/trace$i" || fail "machine $i did not show the line to everybody"; done
    grep -q "^game:chat Side line" "$work/trace2" || fail "side 2 did not show its line"
    for i in 1 3; do ! grep -q "^game:chat Side line" "$work/trace$i" || fail "machine $i showed side 2's line"; done
fi

# The hostile machine forged the host's own machine id.
grep -q "^hostile: host id" "$work/out4" || fail "the hostile machine never learnt the host's machine id"

checkDigests
if [ -n "$hostLost" ]; then
    # Up to the host's last turn the clients played its game.
    for i in 2 3; do
        at=$(gameTrace $i | grep -m1 "^game:host-lost" | cut -d' ' -f2)
        [ "${at:-0}" -ge "$lostAt" ] || fail "machine $i lost its host at tick $at, before the host's last turn $lostAt"
        [ "$(tail -1 "$work/digests$i" | cut -d: -f1)" -ge $((first + ticks)) ] || fail "machine $i stopped writing digests"
    done
fi
if [ -n "$faults$netLoss" ]; then
    waitFor 1 "game:removed $gone"
    turns3=$(wc -l <"$work/digests3")
    [ "$turns3" -lt "$(wc -l <"$work/digests1")" ] || fail "the killed client played on"
fi
echo "PASS${faults:+ ($faults)}${netLoss:+ ($netLoss% lost on the network)}${netDelay:+ (links delayed $netDelay ms)}: three machines set up and played ${campaign:+$firstGame turns of a campaign mission, then its next for }$(wc -l <"$work/digests1") turns (to tick $(lastTick 1), $gameSeconds game seconds at speed 5) with equal digests${gone:+; a killed client was removed}${lostAt:+; the host was killed at tick $lostAt and the clients played on alone}"
