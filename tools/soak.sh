#!/usr/bin/env bash
# The full soak: the editor in-process for 100,000 frames of seeded random input in the
# sanitizer build (address, undefined behaviour, leaks at exit).
#   tools/soak.sh [frames] [seed]     defaults: 100000 frames, a fresh seed (printed)
# Replay a failure with the seed it printed: tools/soak.sh 100000 <seed>
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-100000}
seed=${2:-}
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)" --target soak_tests
export SDL_VIDEODRIVER=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=4}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SOAK_FRAMES=$frames
[[ -n $seed ]] && export SOAK_SEED=$seed
exec build/sanitize/tests/soak/soak_tests
