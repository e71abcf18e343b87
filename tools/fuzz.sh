#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz (whole tree instrumented for coverage,
# address and undefined-behaviour sanitizers on) and runs one of them, or all of them briefly.
#   tools/fuzz.sh <target> [seconds]   one target, 600 s by default; new inputs are kept in
#                                      build/fuzz/corpus/<target>, crashes in build/fuzz/crashes/<target>
#   tools/fuzz.sh --short [seconds]    every target for 20 s (CI), on a scratch copy of the corpus
#   tools/fuzz.sh --list               the targets
# Targets: namedlist gui_messages text_field image_load world. The committed seed corpus of each is
# fuzz/corpus/<target>/; it also holds the regression inputs of every crash found so far.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/fuzz
targets=(namedlist gui_messages text_field image_load world)

usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[[ $# -ge 1 ]] || usage

configure_and_build() {
  local instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  # Warnings are the gcc build's business: a warning only clang gives must not stop fuzzing,
  # so every compile gets -Wno-error last, after the tree's -Werror.
  mkdir -p "$build"
  printf '#!/bin/sh\nexec "$@" -Wno-error\n' >"$build/no-werror.sh"
  chmod +x "$build/no-werror.sh"
  if [[ ! -f $build/CMakeCache.txt ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER_LAUNCHER="$build/no-werror.sh" -DCMAKE_CXX_COMPILER_LAUNCHER="$build/no-werror.sh" \
      -DCARTOGRAPH_FUZZ=ON -DCMAKE_C_FLAGS="$instrument" -DCMAKE_CXX_FLAGS="$instrument" >/dev/null
  else
    cmake "$build" >/dev/null
  fi
  local names=()
  for t in "$@"; do names+=("--target" "fuzz_$t"); done
  mkdir -p "$build/logs"
  if ! cmake --build "$build" -j "$(nproc)" "${names[@]}" >"$build/logs/build.log" 2>&1; then
    grep -E 'error|Error' "$build/logs/build.log" | head -40 >&2
    echo "fuzz: the build failed; see $build/logs/build.log" >&2
    exit 1
  fi
}

# Options every run shares: the size guard on inputs, bounded memory per input, and a time
# limit per input so a hang counts as a failure.
fuzz_options() {
  local target=$1
  local max_len=4096
  [[ $target == image_load ]] && max_len=65536
  echo "-max_len=$max_len -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1"
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}

# run_target <target> <seconds> <work corpus dir>: fuzzes, prints one summary line, returns
# libFuzzer's status.
run_target() {
  local target=$1 seconds=$2 work=$3
  local binary=$build/fuzz/fuzz_$target
  local crashes=$build/crashes/$target
  local log=$build/logs/$target.log
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  local seeds=$root/fuzz/corpus/$target
  mkdir -p "$seeds"
  local status=0
  # shellcheck disable=SC2046
  "$binary" $(fuzz_options "$target") -max_total_time="$seconds" -artifact_prefix="$crashes/" \
    "$work" "$seeds" >"$log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  if ((status == 0)); then
    echo "fuzz $target: clean, ${runs:-?} executions in ${seconds} s"
  else
    echo "fuzz $target: FAILED (status $status) after ${runs:-?} executions; log $log, inputs in $crashes" >&2
    grep -m 20 -E 'ERROR|SUMMARY|runtime error|namedlist fuzz|fuzz:|#[0-9]+ 0x' "$log" >&2 || true
  fi
  return $status
}

case $1 in
  --list) printf '%s\n' "${targets[@]}" ;;
  --short)
    seconds=${2:-20}
    configure_and_build "${targets[@]}"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    status=0
    for t in "${targets[@]}"; do
      if [[ ! -x $build/fuzz/fuzz_$t ]]; then echo "fuzz $t: not built (its library is missing)" >&2; status=1; continue; fi
      run_target "$t" "$seconds" "$scratch/$t" || status=1
    done
    exit $status ;;
  -*) usage ;;
  *)
    target=$1 seconds=${2:-600}
    [[ " ${targets[*]} " == *" $target "* ]] || { echo "fuzz: unknown target $target (have: ${targets[*]})" >&2; exit 2; }
    configure_and_build "$target"
    run_target "$target" "$seconds" "$build/corpus/$target" ;;
esac
