#!/usr/bin/env bash
# Sets up what the editor needs (its packages, the program alone in build/editor) and runs it.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh editor
exec build/editor/editor/cartograph "$@"
