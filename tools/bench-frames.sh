#!/bin/sh
# The frame benchmark: builds the release benchmark targets, starts a private Xvfb of the size
# given (--size WxH, 1920x1080 by default), and runs the floor (bare SDL clear + present), the
# editor and the peer toolkit (Dear ImGui) in turns on the same settings, on the software path
# and the GL path, then the real program's start, memory and idle measurements.
# Options go to the driver: --rounds N, --frames N, --warmup N, --starts N, --size WxH,
# --markdown FILE, --quick (under two minutes).
# BUILD_DIR chooses the build folder (default build/release); BENCH_DISPLAY the X display.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/release}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target frame_benchmarks -j"$(nproc)" >/dev/null

size=1920x1080
previous=
for a in "$@"; do
  [ "$previous" = --size ] && size=$a
  previous=$a
done
case $size in
  [0-9]*x[0-9]*) ;;
  *) echo "bench-frames: --size takes WxH, such as 3840x2160" >&2; exit 2 ;;
esac

display=${BENCH_DISPLAY:-}
if [ -z "$display" ]; then
  for n in 19 29 39 49; do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
fi
[ -n "$display" ] || { echo "bench-frames: no free X display among :19 :29 :39 :49" >&2; exit 1; }

Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
tries=0
until xdpyinfo -display "$display" >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || { echo "bench-frames: Xvfb on $display did not start" >&2; exit 1; }
  sleep 0.1
done

DISPLAY=$display "$build/benchmarks/frames/bench_frames" "$@"
