#!/usr/bin/env python3
"""The Windows build against the Linux build, screen by screen: both programs in turn on one
private X server of one size, the Windows one under Wine, driven through the same steps as a
user (the toolbar at rest, shown, New hovered, the New Map popup, "1923" typed in Width with the
caret on and off), each step's screenshot compared pixel by pixel. Both draw through the same
software path (the engine composing into the window framebuffer), so the screens must be the
same; the report gives, per step, how many pixels differ and by how much at most.

  compare_e2e.py --linux B --windows EXE --wine TEMPLATE --size WxH [--workdir DIR]
                 [--tolerance LEVELS] [--screenshots DIR]
"""

import argparse
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Checks, Failure, Program, Screen, log, main_guard, require_tools, wait_until
from looks import Looks
from editor_e2e import REACT, SOURCE_DIR, Editor, split_caret, wine_prefix
from looks import ink_runs


def walk(editor):
    """The steps, as {name: screenshot}; each taken once the screen has settled."""
    scr, looks, w = editor.screen, editor.looks, editor.w
    shots = {}

    def settled(name):
        time.sleep(0.4)   # the slide and the hover fade are over well within this
        shots[name] = editor.shot()

    editor.wait_toolbar("hidden", timeout=15)
    settled("at rest")
    scr.move(w // 2, 8)
    editor.wait_toolbar("shown")
    settled("toolbar shown")
    scr.move(looks.buttons["New"] + 32, 32)
    editor.wait_button("New", "hovered")
    settled("New hovered")
    editor.click_at(looks.buttons["New"] + 32, 32)
    editor.wait_popup(True)
    settled("popup")
    rect = looks.field_rect("Width")
    editor.click_at(*editor.centre(rect))
    editor.wait_field("Width", True)
    scr.key("1", "2", "3", "Left", "Left", "9")
    wait_until("four digits in Width",
               lambda: len(split_caret(ink_runs(editor.shot(), rect))[0]) == 4, REACT)
    time.sleep(0.3)
    for _ in range(80):
        image = editor.shot()
        caret = split_caret(ink_runs(image, rect))[1] is not None
        shots.setdefault("1923, caret shown" if caret else "1923, caret hidden", image)
        if len(shots) == 6:
            break
        time.sleep(0.05)
    scr.key("Escape")
    status = editor.program.wait_exit(5)
    if status != 0:
        raise Failure("exit status %s after Escape" % status)
    return shots


def difference(a, b):
    """(pixels that differ, the largest difference of a channel, its first place)."""
    count, largest, first = 0, 0, None
    for i in range(0, len(a.rgb), 3):
        d = max(abs(a.rgb[i] - b.rgb[i]), abs(a.rgb[i + 1] - b.rgb[i + 1]),
                abs(a.rgb[i + 2] - b.rgb[i + 2]))
        if d:
            count += 1
            largest = max(largest, d)
            if first is None:
                first = ((i // 3) % a.width, (i // 3) // a.width)
    return count, largest, first


def run(args):
    require_tools()
    width, height = (int(v) for v in args.size.split("x"))
    workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-compare-")
    os.makedirs(workdir, exist_ok=True)
    exe = os.path.abspath(args.windows)
    if not os.path.exists(exe):
        log("SKIPPED: %s is not built (tools/windows-build.sh i686 builds it)" % exe)
        return 77
    checks = Checks("Windows against Linux at %s" % args.size)
    looks = Looks(os.path.join(SOURCE_DIR, "Resources"), width, height)
    screens = {}
    with Screen(width, height, workdir) as screen:
        linux_env = dict(screen.env)
        prefix = wine_prefix(args.wine, workdir, screen.env)
        # The Windows build first: Wine without a window manager leaves the X focus where it is,
        # and keys reach it while that is the server's initial PointerRoot; the SDL build takes
        # the focus itself (platform/README.md).
        for build, argv in (("Windows", ["wine", exe]), ("Linux", [os.path.abspath(args.linux)])):
            screen.env = dict(linux_env, WINEPREFIX=prefix, WINEDEBUG="-all") \
                if build == "Windows" else dict(linux_env)
            screen.move(width // 2, height // 2)
            with Program(screen, argv, SOURCE_DIR, "cartograph-" + build) as program:
                editor = Editor(screen, program, looks, checks, None, build == "Windows")
                try:
                    screens[build] = walk(editor)
                finally:
                    if build == "Windows":
                        screen.run("wineserver", "-k", check=False, timeout=30)
            log("%s: %d screens" % (build, len(screens[build])))
    for name, linux in screens["Linux"].items():
        windows = screens["Windows"].get(name)
        if windows is None:
            checks.check(False, "%s: the Windows build showed it too" % name, "never seen",
                         fatal=False)
            continue
        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
            for build, image in (("linux", linux), ("windows", windows)):
                image.save(os.path.join(args.screenshots, "%s-%s.png" % (name.replace(", ", "-").replace(" ", "-"), build)))
        count, largest, first = difference(linux, windows)
        checks.check(largest <= args.tolerance,
                     "%s: the same on both" % name,
                     "%d pixels differ, by at most %d levels%s"
                     % (count, largest, " (first at %d, %d)" % first if first else ""),
                     fatal=False)
    return checks.summary()


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--linux", required=True, help="the Linux build's cartograph")
    p.add_argument("--windows", required=True, help="the Windows build's cartograph.exe")
    p.add_argument("--wine", required=True, metavar="TEMPLATE", help="the template Wine prefix")
    p.add_argument("--size", default="1023x767")
    p.add_argument("--tolerance", type=int, default=0,
                   help="largest difference of a channel allowed (levels of 255)")
    p.add_argument("--workdir")
    p.add_argument("--screenshots")
    return p.parse_args()


if __name__ == "__main__":
    main_guard(lambda: run(parse()))
