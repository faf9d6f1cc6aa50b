# Sourced by the runs of the real program under Xvfb: the game's data set
# made in "$out/data", an X server of its own on the first free display (the
# server telling its number, so that two runs at once never share one), and
# the environment every such run needs.
#
#   xvfbStart <run's name> <width>x<height>
#
# sets program, data, xvfb and run (the program's process, which the run
# sets and which the exit kills with the server), DISPLAY and a runtime
# folder of the run's own.
xvfbStart() {
  local name="$1" geometry="$2" number
  program="$build/tests/velmora_menu_script"
  data="$out/data"
  rm -rf "$data"
  "$build/tests/make_data_set" "$data" > /dev/null
  exec {numbers}< <(Xvfb -displayfd 1 -screen 0 "${geometry}x24" -nolisten tcp 2> "$out/xvfb.log")
  xvfb=$!
  read -r -t 20 -u "$numbers" number || { echo "$name: Xvfb did not start" >&2; exit 1; }
  run=""
  trap xvfbCleanup EXIT
  # The X libraries keep a little memory to the end, which the sanitizer
  # build would report.
  export DISPLAY=":$number" SDL_AUDIODRIVER=dummy VELMORA_SHOTS="$out/shots" ASAN_OPTIONS=detect_leaks=0
  # A runtime folder of its own: a copy running elsewhere on the machine must
  # not make this one a second copy.
  mkdir -p "$out/runtime"
  export VELMORA_RUNTIME_DIR="$out/runtime"
}

xvfbCleanup() {
  [[ -n "$run" ]] && kill "$run" 2> /dev/null || true
  kill "$xvfb" 2> /dev/null || true
}
