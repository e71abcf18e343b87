#!/usr/bin/env bash
# Writes the reference pictures of the golden screen tests (tests/golden/*.png) anew: builds the
# release program tests and runs the golden tests with CARTOGRAPH_UPDATE_GOLDEN=1, which write
# every picture that differs from its reference (or has none) in its place. A changed
# reference is a reviewed change: look at it (git diff --stat tests/golden, then the PNGs) and
# say in the commit why the picture changed.
#   tools/update-golden.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-6}" --target editor_program_tests >/dev/null
rm -f tests/golden/*.actual.png tests/golden/*.diff.png
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! SDL_VIDEODRIVER=offscreen CARTOGRAPH_UPDATE_GOLDEN=1 \
    build/release/tests/editor/editor_program_tests --gtest_filter='Screens/GoldenScreens.*' >"$log" 2>&1; then
  cat "$log"
  echo "update-golden: the golden tests failed (above); references may be partly written" >&2
  exit 1
fi
grep '^golden: wrote' "$log" || echo "golden: every reference already matches"
git status --short tests/golden
