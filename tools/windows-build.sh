#!/usr/bin/env bash
# Builds the Windows program on Linux: build/windows-<arch>/ (cartograph.exe, "Vantor Core.dll",
# the SDL DLLs and Resources/, a folder a Windows user unzips and runs) and its .zip in build/.
#   tools/windows-build.sh [i686|x86_64]        (default i686, the system's own 32-bit target)
# On a fresh machine it installs what it needs (as root): the MinGW-w64 compilers, Debian's zlib
# for them, and Wine (wine32 after adding the i386 architecture, for running the program and its
# tests). Debian
# has no SDL2 for Windows, so its source packages (libsdl2, libsdl2-image, libdeflate) are
# fetched through a private apt configuration under the build folder, never the machine's own
# sources, and cross-built once into build/windows-deps/<arch> (CARTOGRAPH_WINDOWS_DEPS moves
# it), reused while the package versions and this recipe stay the same.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
arch=${1:-i686}
case $arch in
  i686) compilerPackage=g++-mingw-w64-i686 wineArch=i386 ;;
  x86_64) compilerPackage=g++-mingw-w64-x86-64 wineArch=amd64 ;;
  *) echo "windows-build: the architecture is i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac
triple=$arch-w64-mingw32
jobs=${JOBS:-$(nproc)}
say() { echo "windows-build: $*"; }

# ---- what the machine needs --------------------------------------------------------------
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]; }
packages=(cmake make python3 dpkg-dev "$compilerPackage" libz-mingw-w64-dev wine)
[[ $arch == i686 ]] && packages+=(wine32:i386) || packages+=(wine64)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  if [[ $(id -u) != 0 ]]; then
    say "these Debian packages are missing: ${missing[*]}" >&2
    [[ " ${missing[*]} " == *":i386 "* ]] && say "  sudo dpkg --add-architecture i386" >&2
    say "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  if [[ $wineArch == i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=1200 "${missing[@]}"
fi

# ---- the dependencies, from Debian's source packages --------------------------------------
deps=${CARTOGRAPH_WINDOWS_DEPS:-$root/build/windows-deps}/$arch
apt=$root/build/windows-apt
aptOptions=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources.list.d"
            -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
            -o APT::Sandbox::User=root)
sourcePackages=(libsdl2 libsdl2-image libdeflate)

privateApt() {   # the private configuration: Debian bookworm's source packages, nothing else
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources"
  cat >"$apt/sources.list.d/debian-sources.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  if [[ ! -e $apt/lists/updated ]] || [[ -n $(find "$apt/lists/updated" -mtime +1) ]]; then
    apt-get "${aptOptions[@]}" -qq update
    touch "$apt/lists/updated"
  fi
}

versionOf() { apt-cache "${aptOptions[@]}" showsrc "$1" | sed -n 's/^Version: //p' | head -1; }

# The cache key: the source versions, this script and the toolchain file, the compiler.
privateApt
key=$( { for p in "${sourcePackages[@]}"; do echo "$p $(versionOf "$p")"; done
         cat "$0" cmake/mingw-w64.cmake; "$triple-gcc" --version | head -1; } | sha256sum | cut -c1-16)

if [[ -e $deps/.key && $(cat "$deps/.key") == "$key" ]]; then
  say "dependencies for $arch from the cache ($deps)"
else
  say "cross-building the dependencies for $arch into $deps"
  started=$SECONDS
  rm -rf "$deps" "$apt/work-$arch"
  mkdir -p "$deps" "$apt/work-$arch"
  (cd "$apt/sources" && apt-get "${aptOptions[@]}" -qq source --download-only "${sourcePackages[@]}" >/dev/null)
  work=$apt/work-$arch
  for p in "${sourcePackages[@]}"; do
    version=$(versionOf "$p")
    upstream=${version%-*}
    tar -xzf "$apt/sources/${p}_${upstream}.orig.tar.gz" -C "$work"
  done
  toolchain=$root/cmake/mingw-$arch.cmake
  common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps"
          -DCMAKE_PREFIX_PATH="$deps")
  # On 32-bit x86 too with SSE2 and SSE arithmetic, as the program itself: SDL's smooth stretch
  # then takes its SSE2 path, as on x86_64, and gives the same pixels.
  [[ $arch == i686 ]] && common+=(-DCMAKE_C_FLAGS="-msse2 -mfpmath=sse" -DSDL_SSEMATH=ON -DSDL_SSE2=ON)
  # SDL2: video (window framebuffer, software and OpenGL renderers) and events; nothing the
  # program does not use (audio, joysticks, haptics, sensors, Direct3D).
  cmake -S "$work"/SDL2-* -B "$work/sdl2-build" "${common[@]}" -DSDL_SHARED=ON -DSDL_STATIC=OFF \
        -DSDL_TEST=OFF -DSDL_CCACHE=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
        -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_DIRECTX=OFF -DSDL_WASAPI=OFF \
        -DSDL_XINPUT=OFF -DSDL_RENDER_D3D=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF >/dev/null
  cmake --build "$work/sdl2-build" -j "$jobs" >/dev/null
  cmake --install "$work/sdl2-build" --strip >/dev/null
  # SDL_image with its own decoders (stb_image for PNG and JPEG, miniz for writing PNG): no
  # image libraries to build or ship.
  cmake -S "$work"/SDL2_image-* -B "$work/image-build" "${common[@]}" -DSDL2IMAGE_SAMPLES=OFF \
        -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON >/dev/null
  cmake --build "$work/image-build" -j "$jobs" >/dev/null
  cmake --install "$work/image-build" --strip >/dev/null
  # libdeflate as a static library (its own Makefile; the program's PNG decoder links it in).
  deflate=$(echo "$work"/libdeflate-*)
  make -C "$deflate" -s -j "$jobs" CC="$triple-gcc" AR="$triple-ar" libdeflatestatic.lib >/dev/null
  mkdir -p "$deps/lib" "$deps/include"
  cp "$deflate/libdeflatestatic.lib" "$deps/lib/libdeflate.a"
  cp "$deflate/libdeflate.h" "$deps/include/"
  for p in "${sourcePackages[@]}"; do echo "$p $(versionOf "$p")"; done >"$deps/VERSIONS"
  rm -rf "$work"
  echo "$key" >"$deps/.key"
  say "dependencies built in $((SECONDS - started)) s"
fi

# ---- the program -------------------------------------------------------------------------
preset=windows-$arch
cmake --preset "$preset" -DCARTOGRAPH_WINDOWS_DEPS="$deps" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
folder=$root/build/windows-$arch
rm -rf "$folder"
cmake --install "build/cmake-$preset" --prefix "$folder" >/dev/null
(cd "build/cmake-$preset" && cpack -G ZIP -B "$root/build" >/dev/null)
rm -rf "$root/build/_CPack_Packages"
say "built $folder and $(ls "$root"/build/cartograph-*-"$arch".zip 2>/dev/null | head -1)"
