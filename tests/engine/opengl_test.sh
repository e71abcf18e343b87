#!/usr/bin/env bash
# Runs engine_tests on SDL's OpenGL renderer (Mesa's llvmpipe) under a private X server, so the
# drawing that only hardware renderers take (copies in batches, the batch order) is compared
# with the recorded order there as well as on the software renderer.
#   opengl_test.sh <engine_tests>
set -u
xvfb=""
cleanup() { [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; }
trap cleanup EXIT
source "$(dirname "$0")/../xvfb.sh"
start_xvfb 1024x768x24 /dev/null || { echo "opengl_test: no X server" >&2; exit 1; }
unset SDL_VIDEODRIVER
export SDL_RENDER_DRIVER=opengl ENGINE_TESTS_RENDERER=opengl
"$1"
