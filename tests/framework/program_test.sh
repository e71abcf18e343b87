#!/usr/bin/env bash
# Program test: the framework's window program under a virtual X server of its own. The window
# must appear at the place and size its record was given, show the quad its frame callback
# draws, and end the program with exit status 0 when it is closed.
#   program_test.sh <window_program> <x11_probe>
set -u
program=$1
probe=$2

xvfb=""
cleanup() { [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; }
trap cleanup EXIT

source "$(dirname "$0")/../xvfb.sh"
start_xvfb 1024x768x24 /dev/null || { echo "program_test: no X server could be started" >&2; exit 1; }

unset SDL_VIDEODRIVER
"$program" 150 100 320 240 &
pid=$!
"$probe" Cartograph 150 100 320 240
probe_status=$?

for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "program_test: the program still runs 10 s after its window was closed" >&2
  kill "$pid"
  wait "$pid"
  exit 1
fi
wait "$pid"
status=$?
if ((status != 0)); then echo "program_test: exit status $status, expected 0" >&2; exit 1; fi
exit $probe_status
