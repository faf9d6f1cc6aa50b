#!/usr/bin/env bash
# The GL host's unit tests on an X server of their own (Xvfb with Mesa's
# software GL): the host test program run with the given filter.
#
#     tests/host/xvfb_gl_host.sh <host test program> <gtest filter>
# Exits 77 (skipped) where Xvfb is missing or no GL context can be made.
set -euo pipefail
if ! command -v Xvfb > /dev/null; then
  echo "xvfb_gl_host: Xvfb is not installed" >&2
  exit 77
fi
log="$(mktemp)"
exec {numbers}< <(Xvfb -displayfd 1 -screen 0 640x480x24 -nolisten tcp 2> "$log")
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null || true; rm -f "$log"' EXIT
read -r -t 20 -u "$numbers" number || { echo "xvfb_gl_host: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" VELMORA_HEADLESS=1 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
unset SDL_VIDEODRIVER
out="$("$1" --gtest_filter="$2" 2>&1)" || { echo "$out"; exit 1; }
echo "$out"
# A skipped test: no context could be made.
if grep -q "^\[  SKIPPED \]" <<< "$out"; then exit 77; fi
exit 0
