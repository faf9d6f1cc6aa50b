#!/bin/bash
# The seven-party level started alone from the choice page plays a long
# game headless on a settings file that a store grew to its whole 200 bytes
# with zeros in every word no one stored (only the display mode, 640 by 480
# at 16 bits, set): it must reach the running game and play the ticks at
# the top game speed without an error, then end in order.
#
#   long_play.sh <velmora_menu_script> <make_data_set> [ticks]
#
# The ticks default to 36000 (half an hour: ticks run 20 a second); CI may give
# fewer. The script waits in steps of 1000 ticks, each within the script
# driver's patience.
set -u
program=$(realpath "${1:?program}")
maker=$(realpath "${2:?make_data_set}")
ticks=${3:-36000}

work=$(mktemp -d)
trap '[ -n "${VELMORA_KEEP:-}" ] || rm -rf "$work"' EXIT
"$maker" "$work/data" >/dev/null
# 200 bytes of zeros but for the display mode at 0x04, 0x08 and 0x0c.
python3 - "$work/data/velmora.dat" <<'EOF'
import struct, sys
block = bytearray(200)
struct.pack_into('<III', block, 4, 640, 480, 16)
open(sys.argv[1], 'wb').write(block)
EOF

steps=""
for ((done = 0; done < ticks; done += 1000)); do
    n=$((ticks - done < 1000 ? ticks - done : 1000))
    steps="$steps; ticks $n"
done
# The choice page's second row (the seven-party level), its party set-up
# and briefing; then the faster key four times (speed 1 to 5).
script="wait menu:page 10; wait input:ready; goto 300 135; frames 5; click; frames 10; goto 505 416; frames 5;
click-until menu:choose-level; wait menu:party-setup; frames 10; goto 505 416; frames 5; click-until menu:page 0;
wait briefing:level; frames 30; click-until menu:page 0; wait session:running; frames 10; key g; frames 4; key g;
frames 4; key g; frames 4; key g$steps; roster; close"
script=$(echo "$script" | tr '\n' ' ')
mkdir -p "$work/run"
start=$SECONDS
(cd "$work/data" && VELMORA_RUNTIME_DIR="$work/run" VELMORA_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    VELMORA_TRACE="$work/trace" VELMORA_SCRIPT="$script" "$program" /NOINTRO /KARTE=\"nosuch\" >"$work/out" 2>&1)
code=$?

fail() {
    echo "FAIL: $*"
    grep "^script:\|^menu:\|^session:\|^fatal\|^msgbox\|^exit:" "$work/trace" 2>/dev/null | uniq | tail -20
    tail -5 "$work/out"
    exit 1
}
[ $code -eq 0 ] || fail "exit $code"
! grep -q "^script:timeout" "$work/trace" || fail "a wait timed out"
grep -q "^menu:choose-level 1" "$work/trace" || fail "the seven-party level was not chosen"
grep -q "^session:running" "$work/trace" || fail "the game never ran"
! grep -q "^session:decided" "$work/trace" || fail "the game ended before its ticks: $(grep -m1 '^session:decided' "$work/trace")"
played=$(grep -c "^script:ticks" "$work/trace")
[ "$played" -eq $(((ticks + 999) / 1000)) ] || fail "played $played of the steps"
grep -q "^exit:0" "$work/trace" || fail "no orderly end"
echo "played $ticks ticks of the seven-party level in $((SECONDS - start)) s: $(grep '^script:roster' "$work/trace" | cut -c1-200)"
