#!/bin/sh
# The frame benchmark: builds the release benchmark targets, starts a private Xvfb at
# 1920 x 1080, and runs the floor (bare SDL clear + present), the editor and the peer toolkit
# (Dear ImGui) in turns on the same renderer and settings, then the idle measurements.
# Options go to the driver: --rounds N, --frames N, --warmup N, --markdown FILE, --quick.
# BUILD_DIR chooses the build folder (default build/release); BENCH_DISPLAY the X display.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target frame_benchmarks -j"$(nproc)" >/dev/null

display=${BENCH_DISPLAY:-}
if [ -z "$display" ]; then
  for n in 19 29 39 49; do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
fi
[ -n "$display" ] || { echo "bench-frames: no free X display among :19 :29 :39 :49" >&2; exit 1; }

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
tries=0
until xdpyinfo -display "$display" >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { echo "bench-frames: Xvfb on $display did not start" >&2; exit 1; }
  sleep 0.1
done

DISPLAY=$display "$build/benchmarks/frames/bench_frames" "$@"
