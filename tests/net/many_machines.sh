#!/bin/bash
# Any number of copies of the program, up to the lobby's eight, each a
# process in a network namespace of its own on one bridge and subnet, with
# real sockets and no window, play the seven-party level together: the host
# makes its session from the switches, the others join it, the host starts
# the set-up and chooses the level (switch KARTE=), every machine keeps the
# party the set-up gave it (one, two, ... wrapping after the seven, so an
# eighth machine shares the host's party), ticks its ready box and is ready
# at the briefing; the parties nobody plays get computer players. All play
# at the top game speed, each writing the world digest at every turn; the
# digests must be equal at every turn on every machine, with no turn missing.
# A further machine, not in the game, sends foreign, forged, cut and
# out-of-range datagrams at the players all along.
#
#   many_machines.sh <velmora_menu_script> <make_data_set> <hostile_machine> <machines> <game seconds> [loss=N] [delay=MS+JITTER] [hostile]
#
# A game second is 20 ticks at speed 1, so at speed 5 four ticks. "loss=N"
# and "delay=MS+JITTER" are three_machines.sh's: nftables drops N in a
# hundred of the game's datagrams in and out of each player's namespace, a
# vde hub and wirefilter delay every frame of its links. With "hostile" the
# last machine is a hostile participant: it joins through the lobby as the
# others do and, once the game runs at the top speed, sends out-of-range,
# unknown and forged commands through its own lockstep slot all game long
# (the script verb "hostile"); every machine traces each command that
# reached its handler, and each command number of the game must have
# reached one from the hostile participant, alike on every machine, while
# no unknown number and no forged player did.
#
# Everything happens inside a private network and mount namespace of the
# script itself (unshare). Exit 77 (skipped) when namespaces cannot be made.
set -u
program=$(realpath "${1:?program}")
maker=$(realpath "${2:?make_data_set}")
hostileMachine=$(realpath "${3:?hostile_machine}")
machines=${4:?machines}
gameSeconds=${5:?game seconds}
netLoss=""
netDelay=""
hostile=""
for option in "${@:6}"; do
    case "$option" in
        loss=*) netLoss=${option#loss=} ;;
        delay=*) netDelay=${option#delay=} ;;
        hostile) hostile=1 ;;
        *) echo "unknown option $option"; exit 2 ;;
    esac
done
[ "$machines" -ge 2 ] && [ "$machines" -le 8 ] || { echo "between 2 and 8 machines"; exit 2; }
patience=${VELMORA_PATIENCE:-180}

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
outsider=$((machines + 1))
netnsMake $outsider
[ -z "$netLoss$netDelay" ] || netnsNeedTools nft vde_switch wirefilter
for i in $(seq $machines); do
    [ -z "$netLoss" ] || netnsLoss $i "$netLoss"
    [ -z "$netDelay" ] || netnsDelay $i "$netDelay" "$work"
done
[ -z "$netDelay" ] || netnsCheckDelay "$netDelay"

"$maker" "$work/data" >/dev/null
for i in $(seq $machines); do cp -r "$work/data" "$work/m$i"; done

run() {  # machine, script, switches...
    local i=$1 script=$2
    shift 2
    (cd "$work/m$i" && mkdir -p "$work/run$i" && exec ip netns exec m$i env VELMORA_RUNTIME_DIR="$work/run$i" VELMORA_HEADLESS=1 VELMORA_REAL_SOCKETS=1 \
        VELMORA_TRACE_DIGESTS=1 VELMORA_TRACE_COMMANDS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELMORA_TRACE="$work/trace$i" VELMORA_SCRIPT="$script" \
        "$program" /NOINTRO /IP=\"10.29.0.$i\" "$@" >"$work/out$i" 2>&1) &
    pids[$i]=$!
}

# As in three_machines.sh: the faster key eight times once the game runs.
faster="wait digest:; side; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g; frames 4; key g"
hold="frames 100000000"
run 1 "wait lobby:count $machines; event 2006; wait lobby:shared-data; wait menu:party-setup; command 8b0 2; wait menu:party-ready; command 4f0; wait menu:briefing-ready; command 350 1; $faster; $hold" \
    /HOST /NAME=\"Host\" /SPIELER=\"$machines\" /SPIEL=\"Many\" /NETZWERK=\"1\" /KARTE=\"level01\"
sleep 1
for i in $(seq 2 $machines); do
    play="$faster; $hold"
    [ -n "$hostile" ] && [ $i = $machines ] && play="$faster; wait game:speed 5; hostile; $hold"
    run $i "wait menu:party-setup; command 8b0 2; wait menu:page 12; command 270; $play" /CLIENT=\"10.29.0.1\" /NAME=\"Guest$i\"
    sleep 0.3
done
addresses=$(for i in $(seq $machines); do echo 10.29.0.$i; done)
ip netns exec m$outsider "$hostileMachine" 10.29.0.$outsider 100000 $addresses >"$work/out$outsider" 2>&1 &

has() { grep -q "^$2" "$work/trace$1" 2>/dev/null; }
fail() {
    echo "FAIL: $*"
    for k in $(seq $machines); do
        echo "== machine $k"
        grep "^lobby:\|^script:\|^menu:\|^exit:" "$work/trace$k" 2>/dev/null | uniq | tail -12
        grep "^digest:" "$work/trace$k" 2>/dev/null | tail -2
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
lastTick() { grep "^digest:" "$work/trace$1" 2>/dev/null | tail -1 | cut -d: -f2; }
waitForTick() {  # machine, tick
    local at=$(lastTick $1)
    local deadline=$((SECONDS + patience + ($2 - ${at:-0}) / 2))
    until [ "$(lastTick $1)" -ge "$2" ] 2>/dev/null; do
        [ $SECONDS -lt $deadline ] || fail "machine $1 never reached tick $2 (at $(lastTick $1))"
        sleep 0.5
    done
}

started=$SECONDS
waitFor 1 "lobby:hosting"
for i in $(seq 2 $machines); do waitFor $i "lobby:joined"; done
waitFor 1 "lobby:start $machines"
seed=$(grep -m1 "^lobby:start" "$work/trace1" | sed 's/.*seed //')
for i in $(seq 2 $machines); do
    waitFor $i "lobby:seed"
    got=$(grep -m1 "^lobby:seed" "$work/trace$i" | sed 's/.*seed //')
    [ "$got" = "$seed" ] || fail "machine $i took seed $got, the host drew $seed"
done
for i in $(seq $machines); do waitFor $i "digest:"; done
echo "the game runs ($((SECONDS - started)) s after the start)"
for i in $(seq $machines); do waitFor $i "game:speed 5"; done
[ -z "$hostile" ] || waitFor $machines "script:hostile"

first=$(lastTick 1)
ticks=$((gameSeconds * 4))
for i in $(seq $machines); do waitForTick $i $((first + ticks)); done
for i in $(seq $machines); do
    kill -0 "${pids[$i]}" 2>/dev/null || fail "machine $i stopped"
    ! grep -q "^exit:" "$work/trace$i" || fail "machine $i ended"
done
grep -q "^hostile: host id" "$work/out$outsider" || fail "the hostile machine never learnt the host's machine id"

# Each machine's turns follow one another without a gap (a turn is two
# ticks), all left the start barrier on one tick, and every turn two
# machines both played has one digest; the commands handled in them too.
for i in $(seq $machines); do
    grep "^digest:" "$work/trace$i" | cut -d: -f2,3 >"$work/digests$i"
    awk -F: -v m=$i 'NR > 1 && $1 != last + 2 { print "FAIL: machine " m " misses the turn after tick " last " (next " $1 ")"; bad = 1 }
        { last = $1 } END { exit bad }' "$work/digests$i" || fail "a turn missing"
    # The handled commands of the game's turns, each after its turn's digest.
    awk '/^digest:/ { split($0, d, ":"); tick = d[2]; seen = 1 } seen && /^handled:/ { print tick " " $0 }' "$work/trace$i" >"$work/handled$i"
done
for i in $(seq 2 $machines); do
    [ "$(head -1 "$work/digests1" | cut -d: -f1)" = "$(head -1 "$work/digests$i" | cut -d: -f1)" ] ||
        fail "machines 1 and $i left the start barrier on different ticks"
    common=$(( $(wc -l <"$work/digests1") < $(wc -l <"$work/digests$i") ? $(wc -l <"$work/digests1") : $(wc -l <"$work/digests$i") ))
    cmp -s <(head -n $common "$work/digests1") <(head -n $common "$work/digests$i") ||
        fail "machine $i left the host's step: $(diff <(head -n $common "$work/digests1") <(head -n $common "$work/digests$i") | head -3 | tr '\n' ' ')"
    last=$(sed -n "${common}p" "$work/digests1" | cut -d: -f1)
    cmp -s <(awk -v t=$last '$1 < t' "$work/handled1") <(awk -v t=$last '$1 < t' "$work/handled$i") ||
        fail "machine $i ran other commands than the host: $(diff <(awk -v t=$last '$1 < t' "$work/handled1") <(awk -v t=$last '$1 < t' "$work/handled$i") | head -3 | tr '\n' ' ')"
done
# The set-up's parties: one, two, ... in the order of joining, wrapping
# after the level's seven, so with eight the last to join shares the host's.
sides=$(for i in $(seq $machines); do grep -m1 "^script:side" "$work/trace$i" | cut -d' ' -f2; done | tr '\n' ' ')
distinct=$(echo $sides | tr ' ' '\n' | sort -u | wc -l)
[ "$distinct" = $(( machines < 7 ? machines : 7 )) ] || fail "the machines play sides $sides"
if [ $machines = 8 ]; then
    hostSide=$(grep -m1 "^script:side" "$work/trace1" | cut -d' ' -f2)
    [ "$(echo $sides | tr ' ' '\n' | grep -c "^$hostSide\$")" = 2 ] || fail "the eighth machine does not share the host's side (sides $sides)"
fi
turns=$(wc -l <"$work/digests1")
handled=$(wc -l <"$work/handled1")

summary=""
if [ -n "$hostile" ]; then
    id=$(grep -m1 "^lobby:joined" "$work/trace$machines" | sed 's/.* //')
    ids=" 0 $(for i in $(seq 2 $machines); do grep -m1 "^lobby:joined" "$work/trace$i" | sed 's/.* //'; done | tr '\n' ' ')"
    # Every command number of the game (the numbers the program knows:
    # those of the command names it traces for input) and none other.
    numbers="150 310 340 370 3f0 470 550 660 7e0 8f0 9a0 a00 a60 b00 ba0 be0 d40 d70 da0 de0 e10 e30 e50 e70 e90 ec0 ef0 f20 f50 f80 fb0 fe0 1030 12d0 13a0 14f0 1570 1620 16b0 1700 1770 17a0 1810"
    for i in $(seq $machines); do
        for n in $numbers; do
            grep -q "^[0-9]* handled:$n $id\$" "$work/handled$i" || fail "machine $i never ran the hostile participant's command $n"
        done
        awk -v known=" $numbers " -v ids="$ids" '{ split($2, h, ":"); if (index(known, " " h[2] " ") == 0 || index(ids, " " $3 " ") == 0) { print "FAIL: " $0; bad = 1 } }
            END { exit bad }' "$work/handled$i" || fail "machine $i ran an unknown command or one of no participant"
    done
    fromHostile=$(awk -v id=$id '$3 == id' "$work/handled1" | wc -l)
    sent=$(grep "^script:hostile-sent" "$work/trace$machines" | tail -1 | cut -d' ' -f2)
    summary="; the hostile participant (id $id) sent over ${sent:-0} commands, $fromHostile of them reached their handlers (every one of the game's $(echo $numbers | wc -w) numbers) alike on every machine; by number: $(awk -v id=$id '$3 == id { split($2, h, ":"); c[h[2]]++ } END { for (n in c) printf "%s:%d ", n, c[n] }' "$work/handled1")"
fi
echo "PASS${netLoss:+ ($netLoss% lost on the network)}${netDelay:+ (links delayed $netDelay ms)}: $machines machines (sides $sides) played $turns turns (to tick $(lastTick 1), $gameSeconds game seconds at speed 5) with equal digests, $handled commands handled alike$summary"
