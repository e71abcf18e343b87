#!/usr/bin/env bash
# The full soak: the editor in-process for 100,000 frames of seeded random input, first in the
# sanitizer build (address and undefined-behaviour errors, leaks at exit, the heap it holds),
# then with the same seed in the release build (resident memory).
#   tools/soak.sh [frames] [seed]     defaults: 100000 frames, a fresh seed (printed)
# Replay a failure with the seed it printed: tools/soak.sh 100000 <seed>
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-100000}
seed=${2:-$(( (RANDOM << 15 | RANDOM) ))}
export SDL_VIDEODRIVER=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=4}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SOAK_FRAMES=$frames SOAK_SEED=$seed
status=0
for preset in sanitize release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target soak_tests >/dev/null
  echo "soak: $preset build"
  "build/$preset/tests/soak/soak_tests" || status=1
done
exit $status
