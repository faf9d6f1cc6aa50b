# The trace and pointer helpers of the runs played by hand under Xvfb, one
# copy of the program: the caller sets $trace (the program's trace file)
# and $run (its process) and defines fail. $hand_step is the longest
# pointer move at a time (6 unless set), $hand_waits the most 50 ms waits
# for a trace line (3600 unless set), $hand_rest the pause after a click
# (none unless set).
lines_now() { wc -l < "$trace" 2> /dev/null || echo 0; }

# Whether a line beginning with the text stands in the trace after line $2.
# (Counted, not "grep -q": a grep that stops early leaves the reader before
# it killed by its pipe, which fails the pipeline.)
has_after() {
  local n
  n=$(tail -n +"$((${2:-0} + 1))" "$trace" 2> /dev/null | grep -c "^$1" || true)
  ((n > 0))
}

# Until a line beginning with the text stands in the trace after line $2.
wait_for() {
  local text="$1" after="${2:-0}"
  for _ in $(seq 1 "${hand_waits:-3600}"); do
    if has_after "$text" "$after"; then return 0; fi
    if ! kill -0 "$run" 2> /dev/null; then fail "the program ended before \"$text\""; fi
    sleep 0.05
  done
  fail "no \"$text\" in the trace"
}

pointer() { grep "^script:pointer " "$trace" | tail -1 | awk '{print $2, $3}'; }

# The pointer follows relative motion, scaled by the window: moved in small
# steps and corrected from where the program says it is, until it is there.
move_to() {
  local x="$1" y="$2" step="${hand_step:-6}"
  for _ in $(seq 1 30); do
    local px py
    read -r px py <<< "$(pointer)"
    if ((px == x && py == y)); then return 0; fi
    local dx=$((x - px)) dy=$((y - py))
    while ((dx != 0 || dy != 0)); do
      local sx=$((dx > step ? step : dx < -step ? -step : dx)) sy=$((dy > step ? step : dy < -step ? -step : dy))
      xdotool mousemove_relative -- "$sx" "$sy"
      dx=$((dx - sx))
      dy=$((dy - sy))
    done
    # Until the program has read the moves (it traces every new place).
    for _ in $(seq 1 8); do
      sleep 0.05
      read -r px py <<< "$(pointer)"
      if ((px == x && py == y)); then return 0; fi
    done
  done
  fail "the pointer does not reach ($x, $y)"
}

click() {
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
  sleep "${hand_rest:-0}"
}

# Clicks until a line beginning with the text is traced, five times at most.
click_until() {
  local text="$1" from
  from=$(lines_now)
  for _ in 1 2 3 4 5; do
    click
    for _ in $(seq 1 40); do
      if has_after "$text" "$from"; then return 0; fi
      sleep 0.05
    done
  done
  fail "no \"$text\" after five clicks"
}
