#!/usr/bin/env bash
# Sets everything up and runs every test: unit, program and end-to-end tests on the release
# build, then the unit and program tests again under the sanitizers, and the unit tests of the
# build without SSE2 and AVX2 (the `plain` preset: every vector path's plain twin).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh release sanitize plain
jobs=$(nproc)
status=0
ctest --preset release -j "$jobs" || status=1
ASAN_OPTIONS=detect_leaks=1 ctest --preset sanitize -L 'unit|program' -j "$jobs" || status=1
ctest --preset plain -L unit -j "$jobs" || status=1
tools/fuzz.sh --short || status=1
if [[ -x tools/windows-compile-check.sh ]]; then tools/windows-compile-check.sh || status=1; fi
exit $status
