#!/bin/bash
# The three-machine game of three_machines.sh for ten game minutes (2,400
# ticks at the top speed), once without and once with lost and reordered
# datagrams and a client killed halfway; a few minutes of wall time each.
# Not part of CTest: run it by hand or in a nightly job.
#
#   three_machines_long.sh <velmora_menu_script> <make_data_set> <hostile_machine>
set -u
here=$(dirname "$0")
"$here/three_machines.sh" "$@" 600 chat download || exit $?
"$here/three_machines.sh" "$@" 600 lossy
