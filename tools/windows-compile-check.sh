#!/usr/bin/env bash
# Compiles every source of the system above the platform/engine line (framework/, graphics/,
# world/, gui/, editor/) against the real Win32 headers with the 32-bit MinGW compiler, so
# that platform/win32.h never drifts from the real API and nothing up there needs SDL.
# Folders that do not exist yet are skipped. Prints each file checked; exits 1 on a failure.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
compiler=${WINDOWS_CXX:-i686-w64-mingw32-g++}
if ! command -v "$compiler" >/dev/null; then
  echo "windows-compile-check: $compiler is not installed (Debian package g++-mingw-w64-i686)" >&2
  exit 1
fi

sources=()
for folder in framework graphics world gui editor; do
  if [[ ! -d $root/$folder ]]; then
    echo "skipped $folder/ (not there yet)"
    continue
  fi
  while IFS= read -r -d '' file; do sources+=("$file"); done \
    < <(find "$root/$folder" -name '*.cpp' -print0 | sort -z)
done
if [[ ${#sources[@]} == 0 ]]; then
  echo "windows-compile-check: no sources to check"
  exit 0
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
check() {   # file index: compiles one source, leaving its messages in the log folder
  local file=$1 log=$logs/$2
  if "$compiler" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$root" "$file" >"$log" 2>&1; then
    rm -f "$log"
  fi
}
jobs=$(nproc 2>/dev/null || echo 4)
index=0
for file in "${sources[@]}"; do
  check "$file" $index &
  index=$((index + 1))
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n; done
done
wait

failed=0
index=0
for file in "${sources[@]}"; do
  name=${file#"$root"/}
  if [[ -e $logs/$index ]]; then
    echo "FAILED  $name"
    sed 's/^/    /' "$logs/$index"
    failed=$((failed + 1))
  else
    echo "ok      $name"
  fi
  index=$((index + 1))
done
echo "windows-compile-check: ${#sources[@]} files checked with $compiler, $failed failed"
(( failed == 0 ))
