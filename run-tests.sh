#!/usr/bin/env bash
# Sets everything up and runs every test: unit, program and end-to-end tests on the release
# build (the end-to-end ones also against the Windows build under Wine), then the unit and
# program tests again under the sanitizers, and the unit tests of the build without SSE2 and
# AVX2 (the `plain` preset: every vector path's plain twin).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh release sanitize plain
jobs=$(nproc)
status=0
# The Windows program, which the e2e tier runs under Wine; its cross-built dependencies are kept
# outside the clone, so a fresh clone on the same machine builds them once.
export CARTOGRAPH_WINDOWS_DEPS=${CARTOGRAPH_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/cartograph/windows-deps}
tools/windows-build.sh i686 || status=1
ctest --preset release -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 ctest --preset sanitize -L 'unit|program' -j "$jobs" || status=1
ctest --preset plain -L unit -j "$jobs" || status=1
tools/fuzz.sh --short || status=1
if [[ -x tools/windows-compile-check.sh ]]; then tools/windows-compile-check.sh || status=1; fi
exit $status
