#!/usr/bin/env bash
# A hardware 3D path of the real program against the software path, on an X
# server of its own (Xvfb, 640 by 480, Mesa's software GL). The same script
# runs twice, with the software path and with the path named: the menu room,
# then the small level played for a few seconds, frames saved at a row of
# world ticks. Each run's trace says, for each saved frame, the world tick,
# the world digest and its parts, and the camera.
#
# Then:
# - the path's room is shown on the screen: a capture of the X screen while
#   the program holds the frame equals the frame presented;
# - for every frame of the path that has a software frame of the same tick,
#   camera and world (the digest's parts of the simulation: random, players,
#   units, shots, grid, map), at least 65% of the pixels agree within a small
#   colour tolerance (textures differ by design, see below), and a Direct3D
#   frame agrees with a Glide frame so paired in at least 95%; at least one
#   such pair must exist. The statistics line
#   (bottom left of the map view) differs by design: it shows each path's own
#   counts of triangles, state changes and uploads. The water's waves, which
#   move with the time of the screen rather than the world's, are stopped
#   in both runs;
# - the 2D parts of those frames (the panel at the right, the message bar at
#   the top), which the blitters draw through the board's frame-buffer lock
#   on the Glide path, equal the software frames pixel for pixel; left out is
#   the panel's clock, which shows the time since the start on the screen's
#   clock, not the world's.
#
#     tests/programs/xvfb_3d_path.sh <build folder> glide|d3d [<output folder>]
# Exits 77 (skipped) where Xvfb, xdotool or ImageMagick is missing, or where
# the path cannot be had (no GL context).
set -euo pipefail
for tool in Xvfb import convert compare; do
  if ! command -v "$tool" > /dev/null; then
    echo "xvfb_3d_path: $tool is not installed" >&2
    exit 77
  fi
done
unset VELMORA_HEADLESS SDL_VIDEODRIVER
build="$(cd "$1" && pwd)"
path="$2"
out="${3:-$(mktemp -d)}"
program="$build/tests/velmora_menu_script"
data="$out/data"
rm -rf "$data"
"$build/tests/make_data_set" "$data" > /dev/null

exec {numbers}< <(Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2> "$out/xvfb.log")
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null || true' EXIT
read -r -t 20 -u "$numbers" number || { echo "xvfb_3d_path: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0

# The share of pixels that must agree with the software frame, in tenths of
# a percent. The hardware paths differ from the software rasteriser by
# design on textured triangles: the rasteriser maps textures linearly across
# the screen and samples the nearest texel at each pixel's right edge, while
# the Glide and Direct3D paths have their texels interpolated with
# perspective and filtered bilinearly; with the sun above the horizon
# lighting the ground's texels, about three tenths of the small level's
# pixels (its ground and water) differ so. The untextured and 2D
# parts are compared exactly below; the Direct3D run is also compared with
# a Glide run, whose textures are drawn alike.
least=650
case "$path" in
  glide) switches=(/GLIDE) ;;
  d3d) switches=() ;;
  *) echo "xvfb_3d_path: no path $path" >&2; exit 2 ;;
esac

ticks=""
for t in 60 63 66 69 72 75 78 81 84 87; do ticks+="tick $t; shot t$t; "; done
start="seed 4660; wait menu:entered; frames 60"
game="wait menu:party-setup; frames 40; goto 505 416; click-until menu:page 12; frames 40; goto 505 416; click-until session:running; still-water; $ticks close"

run() {
  local name="$1" script="$2"
  shift 2
  mkdir -p "$out/$name/shots" "$out/$name/runtime"
  # A data folder of its own: a run that changes a setting saves the
  # settings file there.
  rm -rf "$out/$name/data"
  cp -r "$data" "$out/$name/data"
  (cd "$out/$name/data" && VELMORA_SHOTS="$out/$name/shots" VELMORA_RUNTIME_DIR="$out/$name/runtime" \
     VELMORA_TRACE="$out/$name.trace" VELMORA_SCRIPT="$script" \
     "$program" '/KARTE="level00"' /NOINTRO "$@" > "$out/$name.log" 2>&1)
}

wait_for() {
  local trace="$1" text="$2"
  for _ in $(seq 1 1200); do
    if grep -q "^$text" "$trace" 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  echo "xvfb_3d_path: no \"$text\" in $trace" >&2
  return 1
}

rm -rf "$out/soft" "$out/$path" "$out/glide"
rm -f "$out"/*.trace
run soft "$start; $game"
choice=""
# The Direct3D device chosen on the video page as the menu comes up.
[[ "$path" == d3d ]] && choice="video-device OpenGL HAL; "
run "$path" "seed 4660; wait menu:entered; ${choice}frames 60; hold room; $game" "${switches[@]}" &
hw=$!
wait_for "$out/$path.trace" "script:shot room" || { wait "$hw" || true; exit 1; }
sleep 0.5
import -window root "$out/x_room.png"
wait "$hw" || true

status=0
if [[ "$path" == glide ]] && ! grep -q "^glide-open:640x480:gl" "$out/$path.trace"; then
  if grep -q "LIB: cannot load GLIDE3X\|no OpenGL" "$out/$path.log" "$out/$path.trace"; then
    echo "xvfb_3d_path: no Glide board here" >&2
    exit 77
  fi
  echo "xvfb_3d_path: the board was not opened on GL" >&2
  status=1
fi
if [[ "$path" == d3d ]] && ! grep -q "^d3d-device:gl" "$out/$path.trace"; then
  grep -q "gl-context:" "$out/$path.trace" || { echo "xvfb_3d_path: no GL context here" >&2; exit 77; }
  echo "xvfb_3d_path: no Direct3D device was made on GL" >&2
  status=1
fi

# The room is on the screen.
convert "$out/$path/shots/room.ppm" "$out/room.png"
differing=$(compare -fuzz 2% -metric AE "$out/x_room.png" "$out/room.png" "$out/diff_room.png" 2>&1 || true)
echo "room: $differing pixels of the screen differ from the frame presented"
[[ "$differing" == "0" ]] || status=1
colours=$(convert "$out/room.png" -format %k info:)
echo "room: $colours colours"
((colours > 20)) || status=1

# "<name> <tick> <camera> <simulation digests>" of each saved frame.
frames() {
  local trace="$1"
  paste -d' ' \
    <(grep '^script:frame ' "$trace" | awk '{s = $4; for (i = 7; i <= NF; i++) s = s " " $i; print $2, s}') \
    <(grep '^script:digest-parts:' "$trace" | awk '{printf "%s", substr($1, 21); for (i = 2; i <= NF; i++) if ($i !~ /^(objects|nodes|effects)=/) printf " %s", $i; print ""}')
}
# Pairs the frames of run $1 with those of run $2 and compares them: at
# least $3 tenths of a percent of the pixels agree; with $4 = exact the 2D
# parts equal pixel for pixel.
compare_runs() {
  local run="$1" ref="$2" least="$3" exact2d="$4" pairs=0
  frames "$out/$ref.trace" > "$out/$ref.frames"
  frames "$out/$run.trace" > "$out/$run.frames"
  while read -r name rest; do
    match=$(awk -v rest="$rest" '{n=$1; $1=""; sub(/^ /, ""); if ($0 == rest) {print n; exit}}' "$out/$ref.frames")
    [[ -n "$match" ]] || continue
    pairs=$((pairs + 1))
    local a="$out/${run}_$name.png" b="$out/${run}_${name}_$ref.png"
    convert "$out/$run/shots/$name.ppm" "$a"
    convert "$out/$ref/shots/$match.ppm" "$b"
    total=$(convert "$a" -format '%[fx:w*h]' info:)
    differing=$(compare -fuzz 6% -metric AE "$a" "$b" "$out/diff_${run}_${ref}_$name.png" 2>&1 || true)
    agree=$(( (total - differing) * 1000 / total ))
    echo "$run $name against $ref $match ($rest): $differing of $total pixels differ, $((agree / 10)).$((agree % 10))% agree"
    ((agree >= least)) || status=1
    [[ "$exact2d" == exact ]] || continue
    for part in panel-top:160x152+480+0 panel-bottom:160x304+480+176 bar:200x48+280+0; do
      convert "$a" -crop "${part#*:}" +repage "$out/part_a.png"
      convert "$b" -crop "${part#*:}" +repage "$out/part_b.png"
      exact=$(compare -metric AE "$out/part_a.png" "$out/part_b.png" null: 2>&1 || true)
      echo "  ${part%%:*}: $exact pixels differ"
      [[ "$exact" == "0" ]] || status=1
    done
  done < "$out/$run.frames"
  echo "$run against $ref: $pairs frames paired by tick, camera and world"
  ((pairs > 0)) || status=1
}

compare_runs "$path" soft "$least" exact
if [[ "$path" == d3d ]]; then
  # The two hardware paths against each other: both texture with perspective
  # and bilinear filtering.
  run glide "$start; $game" /GLIDE
  compare_runs d3d glide 950 exact
fi
exit "$status"
