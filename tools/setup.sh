#!/usr/bin/env bash
# One set-up step for a fresh machine: installs the Debian packages the given CMake presets need
# (only those missing), then configures and builds them (default: release).
#   tools/setup.sh [preset...]
# The `editor` preset is the program alone: it needs only the editor's packages and builds only
# the cartograph target. Every other preset builds every target (tests, benchmarks, tools) and
# also needs the test packages, which the test command's other steps use too (the fuzzer's
# clang, the Windows compile check, the end-to-end tests' X server and tools, the package check).
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the editor needs.
editorPackages=(
  cmake g++ make pkg-config
  libsdl2-dev libsdl2-image-dev libdeflate-dev libxcb1-dev zlib1g-dev
)

# What the tests, benchmarks and checks need on top, one group a line.
testPackages=(
  libgtest-dev libgmock-dev libbenchmark-dev              # unit tests and benchmarks
  xvfb xdotool imagemagick x11-utils python3 xfonts-base  # end-to-end tests under a private X server
  x11-xkb-utils                                           # setxkbmap: the e2e keyboard-layout step
  icewm openbox x11-xserver-utils                         # window managers and xrandr: the e2e display tests
  dpkg-dev lintian                                        # the Debian package and its check
  g++-mingw-w64-i686                                      # the Windows compile check
  clang libclang-rt-14-dev                                # the fuzzers
  libimgui-dev                                            # the frame benchmark's peer
  libsdl2-ttf-dev fonts-liberation2                       # the font and logo generators
)
# The Windows build and its tests under Wine: tools/windows-build.sh installs what it needs
# (MinGW-w64 for its architecture, libz-mingw-w64-dev, wine with wine32:i386 or wine64).

presets=("$@")
((${#presets[@]})) || presets=(release)

packages=("${editorPackages[@]}")
for preset in "${presets[@]}"; do
  if [[ $preset != editor ]]; then
    packages+=("${testPackages[@]}")
    break
  fi
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) != 0 ]]; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: install them as root, then run this again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
