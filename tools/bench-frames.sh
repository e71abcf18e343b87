#!/usr/bin/env bash
# The frame benchmark: builds the release benchmark targets, starts a private Xvfb of the size
# given (--size WxH, 1920x1080 by default), and runs the floor (bare SDL clear + present), the
# editor and the peer toolkit (Dear ImGui) in turns on the same settings, on the software path
# and the GL path, then the real program's start, memory and idle measurements.
# Options go to the driver: --rounds N, --frames N, --warmup N, --starts N, --size WxH,
# --markdown FILE, --quick (under two minutes).
# BUILD_DIR chooses the build folder (default build/release); BENCH_DISPLAY an X display to use
# in place of a private one.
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

if [ -n "${BENCH_DISPLAY:-}" ]; then
  export DISPLAY=$BENCH_DISPLAY
else
  xvfb=""
  trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true' EXIT
  trap 'exit 1' INT TERM
  source "$root/tests/xvfb.sh"
  start_xvfb "${size}x24" /dev/null || { echo "bench-frames: Xvfb did not start" >&2; exit 1; }
fi

"$build/benchmarks/frames/bench_frames" "$@"
