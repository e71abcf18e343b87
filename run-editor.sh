#!/usr/bin/env bash
# Sets everything up, builds the release binary and runs the editor.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh release
exec build/release/editor/cartograph "$@"
