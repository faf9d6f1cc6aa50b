#!/bin/bash
# The long soak of network play, not a CTest (it takes about as long as the
# game): three machines play the seven-party level for 30 game minutes on a
# network that loses a tenth of the game's datagrams in and out of every
# machine and holds every frame of their links 100 ms, give or take 50,
# beside a hostile outsider; the digests must be equal on all three at every
# turn, with no turn missing (many_machines.sh does the work).
#
#   soak.sh <velmora_menu_script> <make_data_set> <hostile_machine> [game seconds, 1800]
set -u
here=$(dirname "$0")
exec "$here/many_machines.sh" "${1:?velmora_menu_script}" "${2:?make_data_set}" "${3:?hostile_machine}" 3 "${4:-1800}" \
    loss=10 delay=100+50
