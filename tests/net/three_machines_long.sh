#!/bin/bash
# The three-machine game of three_machines.sh for ten game minutes (2,400
# ticks at the top speed), once on a sound network, once with a tenth of the
# game's datagrams lost on the network and a client killed halfway, once
# with every link delayed 100 ms, give or take 50; a few minutes of wall time
# each. Not part of CTest: run it by hand or in a nightly job.
#
#   three_machines_long.sh <velmora_menu_script> <make_data_set> <hostile_machine>
set -u
here=$(dirname "$0")
"$here/three_machines.sh" "$@" 600 chat download || exit $?
"$here/three_machines.sh" "$@" 600 loss=10 || exit $?
"$here/three_machines.sh" "$@" 600 delay=100+50
