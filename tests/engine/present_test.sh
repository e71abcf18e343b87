#!/usr/bin/env bash
# Runs present_tests under a private X server: with MIT-SHM (frames presented from the
# platform's own images), or, given "no-shm", a server without it (both windows then present
# SDL's way, which is what the test expects there).
#   present_test.sh <present_tests> [no-shm]
set -u
xvfb=""
cleanup() { [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; }
trap cleanup EXIT
source "$(dirname "$0")/../xvfb.sh"
if [[ ${2:-} == no-shm ]]; then
  start_xvfb 1024x768x24 /dev/null -extension MIT-SHM || { echo "present_test: no X server" >&2; exit 1; }
  export PRESENT_EXPECT_IMAGES=0
else
  start_xvfb 1024x768x24 /dev/null || { echo "present_test: no X server" >&2; exit 1; }
fi
unset SDL_VIDEODRIVER
"$1"
