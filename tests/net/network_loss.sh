#!/bin/bash
# The three-machine game of three_machines.sh on a faulty network, three
# games at once, each in namespaces of its own: one where the network loses
# a tenth of the game's datagrams in and out of every player's machine, one
# where it loses a quarter, and one where every link holds each frame 100 ms,
# give or take 50. In the lossy two a client is killed halfway. Each game
# must keep equal digests at every turn.
#
#   network_loss.sh <velmora_menu_script> <make_data_set> <hostile_machine> <game seconds>
set -u
here=$(dirname "$0")
seconds=${4:-60}
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
variants=("loss=10" "loss=25" "delay=100+50")
for v in "${variants[@]}"; do
    "$here/three_machines.sh" "$1" "$2" "$3" "$seconds" "$v" >"$log/$v" 2>&1 &
    pids+=($!)
done
status=0
skipped=0
for k in "${!variants[@]}"; do
    wait "${pids[$k]}"
    rc=$?
    echo "== ${variants[$k]} (exit $rc)"
    cat "$log/${variants[$k]}"
    if [ $rc -eq 77 ]; then skipped=1; elif [ $rc -ne 0 ]; then status=1; fi
done
[ $status -ne 0 ] && exit 1
[ $skipped -ne 0 ] && exit 77
exit 0
