#!/usr/bin/env python3
"""Runs a Windows console program under Wine, in a Wine prefix of its own (a copy of the
template, made first when it is not there), and exits with its status; 77 (skipped) when the
program is not built.
  wine_run.py --wine TEMPLATE --workdir DIR PROGRAM.exe [ARG...]
Arguments that are Linux paths of existing files or folders are handed over as Wine's Z: paths."""

import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from editor_e2e import wine_prefix
from harness import log


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--wine", required=True, metavar="TEMPLATE")
    p.add_argument("--workdir", required=True)
    p.add_argument("program")
    p.add_argument("arguments", nargs="*")
    args = p.parse_args()
    if not os.path.exists(args.program):
        log("SKIPPED: %s is not built (tools/windows-build.sh i686 builds it)" % args.program)
        return 77
    os.makedirs(args.workdir, exist_ok=True)
    env = dict(os.environ)
    env.pop("DISPLAY", None)   # console programs need no X server
    prefix = wine_prefix(args.wine, args.workdir, env)
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all")
    arguments = ["Z:" + os.path.abspath(a).replace("/", "\\") if os.path.exists(a) else a
                 for a in args.arguments]
    try:
        return subprocess.run(["wine", os.path.abspath(args.program)] + arguments, env=env,
                              timeout=120).returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30)


if __name__ == "__main__":
    sys.exit(main())
