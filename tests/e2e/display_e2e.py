#!/usr/bin/env python3
"""The editor's window on X servers and desktops unlike the tests' usual one, the built program
on a private Xvfb each:

  icewm, openbox   under a window manager: the editor's window is in its full-screen state and
                   covers every row (icewm's taskbar along the bottom included), at 0, 0 with
                   the screen's size
  leave-full-screen  under openbox, a window of the screen's size (the platform's probe) is in
                   the full-screen state; moved to 10, 20 at 300 x 200 it leaves it and has
                   that place and size
  depth-N          a screen N bits deep: where the window can be drawn on (15, 16, 24 and 30
                   bits) the toolbar shows, the program idles instead of spinning, and SIGTERM
                   ends it with status 0; where it cannot (8 bits, a colour-mapped screen), one
                   line on stderr and status 1, promptly
  screen-1         DISPLAY names the server's second screen: the window is on that screen,
                   with its size
  shrunk           the screen shrunk (xrandr --fb) before the editor starts: the editor takes
                   its size, and the popup opens in sight

  display_e2e.py --binary B [--probe P] --cases a,b,... [--cwd DIR] [--workdir DIR]
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (Failure, Program, Screen, is_black, log, main_guard, require_tools,  # noqa: E402
                     run_cases, wait_until)

WIDTH, HEIGHT = 1024, 768
PANEL = 26                 # rows of icewm's taskbar along the bottom
REACT = 5.0                # seconds the program or the window manager may take in a loaded CI run
IDLE_CPU = 0.30            # share of a core an idle editor stays under (a busy loop takes all of it)


def editor_window(screen):
    """(id, width, height, x, y) of the editor's window, or None."""
    found = [w for w in screen.windows() if w[1] == "Cartograph"]
    return (found[0][0],) + tuple(found[0][2:]) if found else None


def wait_editor(screen, program, width, height):
    """Until the editor's window has the screen's size and its toolbar is drawn at the top."""
    def poll():
        program.check_alive()
        window = editor_window(screen)
        if not window or window[1:3] != (width, height):
            return False, "editor window %s" % (window,)
        return not is_black(screen.shot().pixel(width // 2, 4)), "toolbar rows black"
    wait_until("editor on screen", poll, 15)


def end_with_sigterm(checks, program, case):
    program.signal(signal.SIGTERM)
    status = program.wait_exit(REACT)
    checks.check(status == 0, "%s: SIGTERM ends it with status 0" % case,
                 "status %s; stderr: %s" % (status, program.stderr().strip()[-800:]))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def bottom_rows_black(image, rows):
    """True when the lowest `rows` rows are the editor's black background at five columns."""
    columns = [image.width * i // 6 for i in range(1, 6)]
    return all(is_black(image.pixel(x, y)) for y in range(image.height - rows, image.height) for x in columns)


def start_window_manager(screen, name):
    """The window manager, once it has taken the screen (it names itself on the root window)."""
    if shutil.which(name) is None:
        raise Failure("%s is not installed (tools/setup.sh installs it)" % name)
    out = open(os.path.join(screen.workdir, name + ".log"), "wb")
    manager = subprocess.Popen([name], env=screen.env, stdout=out, stderr=out, start_new_session=True)
    out.close()

    def running():
        if manager.poll() is not None:
            raise Failure("%s ended with status %s" % (name, manager.returncode))
        result = screen.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False)
        return "window id" in result.stdout, result.stdout.strip()
    wait_until("%s running" % name, running, 15)
    return manager


def run_window_manager(case, args, checks):
    with Screen(WIDTH, HEIGHT, args.workdir) as screen:
        manager = start_window_manager(screen, case)
        try:
            if case == "icewm":
                # Its taskbar shows before the editor starts: without the full-screen state it
                # stays over the editor's bottom rows.
                wait_until("icewm taskbar shown", lambda: not bottom_rows_black(screen.shot(), PANEL), REACT)
            with Program(screen, [args.binary], args.cwd, "cartograph-" + case) as program:
                wait_editor(screen, program, WIDTH, HEIGHT)
                window = editor_window(screen)

                def state():
                    found = screen.run("xprop", "-id", str(window[0]), "_NET_WM_STATE", check=False).stdout
                    return "_NET_WM_STATE_FULLSCREEN" in found, found.strip()
                wait_until("%s: the window manager's full-screen state" % case, state, REACT)
                checks.ok("%s: the window is in the window manager's full-screen state" % case)
                wait_until("%s: the window covers the bottom rows" % case,
                           lambda: (bottom_rows_black(screen.shot(), PANEL + 4), "bottom rows not black"), REACT)
                checks.ok("%s: every row is the editor's, a panel's included" % case)
                window = editor_window(screen)
                checks.check(window[1:] == (WIDTH, HEIGHT, 0, 0),
                             "%s: the window at 0, 0 with the screen's size" % case, str(window))
                end_with_sigterm(checks, program, case)
        finally:
            manager.terminate()
            manager.wait(5)


def run_leaving_full_screen(case, args, checks):
    """A window that covers the screen, then is moved off it (the platform's probe program)."""
    with Screen(WIDTH, HEIGHT, args.workdir) as screen:
        manager = start_window_manager(screen, "openbox")
        try:
            argv = [args.probe, "window", "0", "0", str(WIDTH), str(HEIGHT)]
            with Program(screen, argv, args.cwd, "probe-" + case) as program:
                def window():
                    program.check_alive()
                    found = [w for w in screen.windows() if w[1] == "Platform Probe"]
                    return (found[0] if found else None), found

                def state():
                    found = screen.run("xprop", "-id", str(window()[0][0]), "_NET_WM_STATE", check=False).stdout
                    return "_NET_WM_STATE_FULLSCREEN" in found
                wait_until("probe window", window, 15)
                wait_until("%s: full-screen state while it covers the screen" % case, state, REACT)
                checks.ok("%s: in the full-screen state while it covers the screen" % case)
                screen.key("m")

                def geometry():   # width, height and the place on the screen (in a frame or not)
                    info = screen.run("xwininfo", "-id", str(window()[0][0])).stdout
                    return tuple(int(re.search(r"%s: *(-?\d+)" % name, info).group(1)) for name in
                                 ("Width", "Height", "Absolute upper-left X", "Absolute upper-left Y"))
                wait_until("%s: out of the full-screen state at 300 x 200" % case, lambda: (
                    not state() and geometry() == (300, 200, 10, 20), str(geometry())), REACT)
                checks.ok("%s: out of the full-screen state once moved off, at 10, 20 with 300 x 200" % case)
        finally:
            manager.terminate()
            manager.wait(5)


def run_depth(case, args, checks):
    depth = int(case.split("-")[1])
    with Screen(640, 480, args.workdir, depth=depth) as screen:
        with Program(screen, [args.binary], args.cwd, "cartograph-" + case) as program:
            if depth == 8:
                status = program.wait_exit(10)
                lines = program.stderr().strip().splitlines()
                checks.check(status == 1, "%s: exit status 1" % case, "status %s" % status)
                checks.check(len(lines) == 1, "%s: one line on stderr" % case, repr(lines))
                return
            wait_editor(screen, program, 640, 480)
            pid = program.process.pid   # env execs the program
            before, started = cpu_seconds(pid), time.monotonic()
            time.sleep(2.0)
            share = (cpu_seconds(pid) - before) / (time.monotonic() - started)
            checks.check(share < IDLE_CPU, "%s: idle, not spinning" % case, "%.0f %% of a core" % (share * 100))
            end_with_sigterm(checks, program, case)


def run_second_screen(case, args, checks):
    with Screen(WIDTH, HEIGHT, args.workdir, more_screens=[(800, 600)]) as screen:
        # Everything from here on (the program, screenshots, window lists) is on screen 1.
        screen.env["DISPLAY"] = ":%d.1" % screen.display
        with Program(screen, [args.binary], args.cwd, "cartograph-" + case) as program:
            wait_editor(screen, program, 800, 600)
            checks.ok("%s: the window is on screen 1 with its size, the toolbar drawn" % case)
            screen.key("Escape")
            status = program.wait_exit(REACT)
            checks.check(status == 0, "%s: Escape ends it with status 0" % case,
                         "status %s; stderr: %s" % (status, program.stderr().strip()[-800:]))


def shrink(screen, width, height):
    """The screen's framebuffer shrunk under its one output's mode, as `xrandr --fb` does on a
    virtual server (xrandr then fails to fit the output, but the screen has shrunk)."""
    screen.run("xrandr", "--fb", "%dx%d" % (width, height), check=False)
    root = screen.run("xwininfo", "-root").stdout
    size = tuple(int(v) for v in re.findall(r"(?:Width|Height): (\d+)", root))
    if size != (width, height):
        raise Failure("the screen did not shrink to %dx%d (it is %s)" % (width, height, size))
    screen.width, screen.height = width, height


def run_shrunk(case, args, checks):
    with Screen(1920, 1080, args.workdir) as screen:
        # Shrunk before the start: the editor takes the screen's new size.
        shrink(screen, 640, 480)
        with Program(screen, [args.binary], args.cwd, "cartograph-" + case) as program:
            wait_editor(screen, program, 640, 480)
            checks.ok("%s: started on the shrunk screen, the window has its size" % case)
            screen.move(128, 8)   # New
            screen.click(1)
            wait_until("popup open", lambda: (all(not is_black(screen.shot().pixel(x, y))
                                                  for x, y in ((130, 60), (510, 430))), "popup probes black"), REACT)
            checks.ok("%s: the popup opens in sight" % case)
            screen.key("Escape")
            status = program.wait_exit(REACT)
            checks.check(status == 0, "%s: Escape ends it with status 0" % case, "status %s" % status)


def run(args):
    require_tools()
    os.makedirs(args.workdir, exist_ok=True)
    runs = {"icewm": run_window_manager, "openbox": run_window_manager, "screen-1": run_second_screen,
            "shrunk": run_shrunk, "leave-full-screen": run_leaving_full_screen}

    def run_case(case, checks):
        if case not in runs and not case.startswith("depth-"):
            raise Failure("unknown case %s" % case)
        runs.get(case, run_depth)(case, args, checks)
    return run_cases("display %s" % args.cases, args.cases.split(","), run_case)


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True)
    p.add_argument("--probe", help="the platform's probe program (leave-full-screen)")
    p.add_argument("--cases", required=True)
    p.add_argument("--cwd", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    p.add_argument("--workdir", default=None)
    args = p.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.probe = os.path.abspath(args.probe) if args.probe else None
    args.workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-display-")
    return args


if __name__ == "__main__":
    main_guard(lambda: run(parse()))
