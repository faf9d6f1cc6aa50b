# The pointer and trace helpers of the two-machine runs under Xvfb: the
# caller sets $out (its folder, with trace1/2 and out1/2) and defines x, the
# xdotool of the machine whose screen is driven.
patience=${VELMORA_PATIENCE:-120}
fail() {
  echo "FAIL: $*"
  for k in 1 2; do
    echo "== machine $k"
    grep "^lobby:\|^script:\|^menu:\|^exit:" "$out/trace$k" 2> /dev/null | uniq | tail -12
    tail -5 "$out/out$k"
  done
  exit 1
}
wait_for() {  # machine, trace prefix
  local deadline=$((SECONDS + patience))
  until grep -q "^$2" "$out/trace$1" 2> /dev/null; do
    [ $SECONDS -lt $deadline ] || fail "machine $1 never traced '$2'"
    sleep 0.2
  done
}
# The pointer follows relative motion only: to the top-left corner, then
# to (x, y) in steps.
point_at() {
  local px="$1" py="$2"
  x mousemove_relative -- -2000 -2000
  sleep 0.2
  while ((px > 0 || py > 0)); do
    local dx=$((px > 40 ? 40 : px)) dy=$((py > 40 ? 40 : py))
    x mousemove_relative -- "$dx" "$dy"
    px=$((px - dx))
    py=$((py - dy))
    sleep 0.02
  done
  sleep 0.3
}
click() {
  x mousedown 1
  sleep 0.1
  x mouseup 1
  sleep 0.3
}
