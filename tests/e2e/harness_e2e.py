#!/usr/bin/env python3
"""The harness on a trivial X program (xmessage), so that a fault of the tools or of the harness
(Xvfb, XTEST input, screenshots, window lookup, the close request) shows apart from a fault of
the editor.

  harness_e2e.py [--workdir DIR]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Checks, Program, Screen, is_black, main_guard, near, require_tools,
                     send_close_request, wait_until)


def vanishing_window_lookup(screen, workdir):
    """find_window("xmessage") with a stand-in xwininfo that first fails as the real one does
    when a window is destroyed during its walk (BadWindow), then runs the real one."""
    folder = os.path.join(workdir, "vanishing-window")
    os.makedirs(folder, exist_ok=True)
    failed = os.path.join(folder, "failed-once")
    if os.path.exists(failed):
        os.remove(failed)
    stand_in = os.path.join(folder, "xwininfo")
    with open(stand_in, "w") as f:
        f.write('#!/bin/sh\nif [ ! -e "%s" ]; then\n  : >"%s"\n'
                '  echo "X Error: 3: Bad Window: 0x200004" >&2\n  exit 1\nfi\nexec "%s" "$@"\n'
                % (failed, failed, shutil.which("xwininfo")))
    os.chmod(stand_in, 0o755)
    path = screen.env.get("PATH", os.defpath)
    screen.env["PATH"] = folder + os.pathsep + path
    try:
        return screen.find_window("xmessage")
    finally:
        screen.env["PATH"] = path


def run(args):
    require_tools()
    workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-e2e-")
    os.makedirs(workdir, exist_ok=True)
    c = Checks("e2e harness")
    with Screen(640, 480, workdir) as screen:
        screen.move(70, 75)
        c.check(screen.pointer() == (70, 75), "the pointer moves through XTEST",
                "at %s" % (screen.pointer(),))
        image = screen.shot()
        c.check((image.width, image.height) == (640, 480) and is_black(image.pixel(320, 240)),
                "a screenshot of the empty 640x480 screen is black")

        argv = ["xmessage", "-geometry", "+50+60", "-default", "okay", "harness"]
        with Program(screen, argv, workdir, "xmessage") as program:
            ids = wait_until("xmessage window", lambda: screen.find_window("xmessage"), 10)
            c.ok("window found by name")
            # xmessage draws its default white background; within 10 levels of (255, 255, 255).
            image = wait_until("xmessage drawn", lambda: (
                not is_black(screen.shot().pixel(60, 70)) and screen.last_shot,
                screen.last_shot.pixel(60, 70)), 10)
            c.check(near(image.pixel(60, 70), (255, 255, 255), 10), "its window shows white",
                    "(60, 70) is %s" % (image.pixel(60, 70),))
            c.check(is_black(image.pixel(400, 300)), "the root stays black beside it")
            screen.key("Return")
            status = program.wait_exit(5)
            c.check(status == 0, "Return through XTEST presses its default button",
                    "status %s" % status)

        argv = ["xmessage", "-geometry", "+50+60", "harness"]
        with Program(screen, argv, workdir, "xmessage2") as program:
            ids = wait_until("xmessage window", lambda: screen.find_window("xmessage"), 10)
            c.check(vanishing_window_lookup(screen, workdir) == ids,
                    "a window lookup survives a window destroyed while xwininfo walks the tree")
            send_close_request(screen.display, ids[0])
            program.wait_exit(5)
            c.ok("the close request ends it")
    return c.summary()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir")
    main_guard(lambda: run(parser.parse_args()))
