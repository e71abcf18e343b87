#!/usr/bin/env bash
# Compiles every source of the system above the platform/engine line (framework/, graphics/,
# world/, gui/, editor/) against the real Win32 headers with the 32-bit MinGW compiler, so
# that platform/win32.h never drifts from the real API and nothing up there needs SDL. Then
# checks that every constant platform/win32.h defines has the value <windows.h> gives it, and
# every function it declares the same type.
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

# The constants: their values as our header has them (native compiler), asserted against
# <windows.h>. Function-like macros and the pointer-valued resource names are left out.
header=$root/platform/win32.h
names=$(sed -nE 's/^#define ([A-Z][A-Z0-9_]*) +([^ ].*)$/\1 \2/p' "$header" |
        grep -v MAKEINTRESOURCE | awk '$1 !~ /^(WINAPI|CALLBACK|APIENTRY)$/ {print $1}')
{
  echo '#include <cstdio>'
  echo '#include "platform/win32.h"'
  echo 'int main() {'
  for name in $names; do echo "  std::printf(\"$name %lld\\n\", (long long)($name));"; done
  echo '}'
} >"$logs/values.cpp"
native=${CXX:-g++}
if ! "$native" -std=c++17 -I"$root" "$logs/values.cpp" -o "$logs/values" 2>"$logs/values.log"; then
  echo "FAILED  constants of platform/win32.h: the native compiler refused them"
  sed 's/^/    /' "$logs/values.log"
  exit 1
fi
{
  echo '#include <windows.h>'
  "$logs/values" | while read -r name value; do
    echo "static_assert((long long)($name) == ${value}LL, \"$name is $value in platform/win32.h\");"
  done
} >"$logs/constants.cpp"
count=$(wc -w <<<"$names")
if "$compiler" -std=c++17 -fsyntax-only "$logs/constants.cpp" >"$logs/constants.log" 2>&1; then
  echo "ok      $count constants of platform/win32.h match <windows.h>"
else
  echo "FAILED  constants of platform/win32.h against <windows.h>"
  grep -E "error" "$logs/constants.log" | sed 's/^/    /'
  failed=$((failed + 1))
fi

# The functions: each declaration's type, asserted against <windows.h>'s.
{
  echo '#include <windows.h>'
  echo '#include <type_traits>'
  sed -n '/^extern "C" {/,/^}  \/\/ extern "C"/p' "$header" | sed '1d;$d;s://.*$::' | tr '\n' ' ' | tr -s ' ' |
    tr ';' '\n' | sed -nE 's/^ *(.+) WINAPI ([A-Za-z_]+)\((.*)\) *$/\1|\2|\3/p' |
    while IFS='|' read -r result name parameters; do
      echo "static_assert(std::is_same<decltype(&$name), $result (WINAPI*)($parameters)>::value,"
      echo "              \"$name is declared otherwise in platform/win32.h\");"
    done
} >"$logs/functions.cpp"
count=$(grep -c static_assert "$logs/functions.cpp")
if "$compiler" -std=c++17 -fsyntax-only "$logs/functions.cpp" >"$logs/functions.log" 2>&1; then
  echo "ok      $count functions of platform/win32.h match <windows.h>"
else
  echo "FAILED  functions of platform/win32.h against <windows.h>"
  grep -E "error" "$logs/functions.log" | sed 's/^/    /'
  failed=$((failed + 1))
fi
(( failed == 0 ))
