#!/usr/bin/env python3
"""Faults: the built editor on a private X server, ended in ways a user or the system ends it.

  sigterm-startup, sigint-startup   the signal as soon as the program catches it, before its window
                                    (with no window to close yet the signal may end it by itself)
  sigterm-window, sigint-window     the signal as soon as the main window exists
  sigterm-popup, sigint-popup       the signal with the New Map popup open
  sigterm-box, sigint-box           the signal while the "test" box is open
  sigint-ignored-box                started with SIGINT ignored (as a background job is): SIGINT
                                    leaves the box and the program alone, then SIGTERM ends both
  close, close-popup                the window manager's close request (idle, popup open)
  x-lost, x-lost-popup, x-lost-box  the X server goes away under the running editor

The signal and close cases must end with exit status 0 within a few seconds, with nothing on
stderr, and without a leak (the program under test is a leak-checking build: a leak makes its
exit status non-zero and prints a report). The box the program shows goes away with it. When
the X server goes away the program must print one clear line on stderr and end with a non-zero
status, promptly.

  faults_e2e.py --binary B [--plain-binary B] --display N --cases a,b,... [--cwd DIR]
                [--workdir DIR] [--suppressions FILE]
"""

import argparse
import os
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from harness import (Checks, Failure, Program, Screen, is_black, log, main_guard,  # noqa: E402
                     require_tools, send_close_request, wait_until)

WIDTH, HEIGHT = 1024, 768
NEW_BUTTON = (128, 8)          # New, in the toolbar's lowest rows (they show wherever it slid)
POPUP_PROBES = ((330, 200), (700, 570))   # inside the 400 x 400 panel centred on the screen
BOX_CAPTION = "Vantor Core Application"
REACT = 5.0                    # seconds the program may take to react in a loaded CI run
ENDS = 5.0                     # seconds it may take to end


def main_window(screen):
    ids = [w for w in screen.windows() if w[1] == "Cartograph" and w[2] == WIDTH and w[3] == HEIGHT]
    return ids[0][0] if ids else None


def wait_editor(screen, program):
    """Until the main window covers the screen and the toolbar is drawn at its top."""
    def poll():
        program.check_alive()
        if main_window(screen) is None:
            return False, "no full-screen Cartograph window"
        image = screen.shot()
        return not is_black(image.pixel(WIDTH // 2, 4)), "toolbar rows black"
    wait_until("editor on screen", poll, 15)


def open_popup(screen, program):
    screen.move(*NEW_BUTTON)
    screen.click(1)

    def poll():
        program.check_alive()
        image = screen.shot()
        lit = [not is_black(image.pixel(x, y)) for x, y in POPUP_PROBES]
        return all(lit), "popup probes lit: %s" % lit
    wait_until("popup open", poll, REACT)
    screen.move(WIDTH // 2, HEIGHT - 40)   # off the popup's OK button and the fields


def open_box(screen, program):
    screen.move(WIDTH // 2, HEIGHT // 2)   # keys go to the window under the pointer
    screen.key("space")

    def poll():
        program.check_alive()
        return bool(screen.find_window(BOX_CAPTION)), "no window named %r" % BOX_CAPTION
    wait_until("test box open", poll, REACT)


def catches(pid, number):
    """True once the process has a handler for the signal (its SigCgt mask has the bit): the
    earliest moment a signal can end it cleanly rather than kill it."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (number - 1) & 1)
    except OSError:
        pass
    return False


def children_of(pid):
    """Processes whose parent is pid (the box SDL forks)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def check_clean_end(checks, screen, program, what, box_children=(), killed_by=None):
    """killed_by: a signal that may also end the program by itself (one that came before there
    was a window to close)."""
    started = time.monotonic()
    status = program.wait_exit(ENDS)
    took = time.monotonic() - started
    err = program.stderr().strip()
    ok = status == 0 or (killed_by is not None and status == -killed_by)
    checks.check(ok, "%s: exit status 0%s" % (what, " or ended by the signal" if killed_by else ""),
                 "status %s, %.2f s; stderr: %s" % (status, took, err[-1500:]))
    checks.check(not err, "%s: nothing on stderr (no leak reported)" % what, err[-1500:])
    left = [c for c in box_children if os.path.exists("/proc/%d" % c)]
    checks.check(not left, "%s: the box's process is gone too" % what, "left: %s" % left)
    if screen.server is not None:
        wait_until("%s: box window gone" % what,
                   lambda: (not screen.find_window(BOX_CAPTION), "box still shown"), REACT)
    log("  %s ended in %.2f s" % (what, took))


def run_case(case, args, checks):
    signals = {"sigterm": signal.SIGTERM, "sigint": signal.SIGINT}
    with Screen(args.display, WIDTH, HEIGHT, args.workdir) as screen:
        screen.env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % args.suppressions
        screen.move(WIDTH // 2, HEIGHT // 2)
        lost = case.startswith("x-lost")
        binary = args.plain_binary if lost else args.binary
        if lost:
            # Xlib ends the process from its own handler when the server goes: no leak check.
            screen.env["LSAN_OPTIONS"] += ":detect_leaks=0"
            screen.env["ASAN_OPTIONS"] = "detect_leaks=0"
        argv = [binary]
        if case == "sigint-ignored-box":
            argv = ["env", "--ignore-signal=INT", binary]
        with Program(screen, argv, args.cwd, "cartograph-" + case) as program:
            kind, _, when = case.partition("-")
            if case == "sigint-ignored-box":
                wait_editor(screen, program)
                open_box(screen, program)
                box_children = children_of(program.process.pid)
                log("SIGINT, ignored, to the editor (box)")
                program.signal(signal.SIGINT)
                time.sleep(1.0)
                checks.check(program.running(), "%s: still running after the ignored SIGINT" % case)
                checks.check(bool(screen.find_window(BOX_CAPTION)), "%s: the box still shows" % case)
                log("SIGTERM to the editor (box)")
                program.signal(signal.SIGTERM)
                check_clean_end(checks, screen, program, case, box_children)
            elif kind in signals:
                if when == "startup":
                    wait_until("signal handler installed", lambda: catches(program.process.pid, signals[kind]), 10,
                               interval=0.001)
                elif when == "window":
                    wait_until("main window", lambda: main_window(screen) is not None, 15)
                else:
                    wait_editor(screen, program)
                box_children = ()
                if when == "popup":
                    open_popup(screen, program)
                elif when == "box":
                    open_box(screen, program)
                    box_children = children_of(program.process.pid)
                log("%s to the editor (%s)" % (kind.upper(), when))
                program.signal(signals[kind])
                check_clean_end(checks, screen, program, case, box_children,
                                killed_by=signals[kind] if when == "startup" else None)
            elif kind == "close":
                wait_editor(screen, program)
                if when == "popup":
                    open_popup(screen, program)
                log("the window manager's close request")
                send_close_request(screen.display, main_window(screen))
                check_clean_end(checks, screen, program, case)
            elif lost:
                wait_editor(screen, program)
                if when == "popup":
                    open_popup(screen, program)
                elif when == "box":
                    open_box(screen, program)
                log("the X server goes away")
                screen.server.kill()
                screen.server.wait(5)
                screen.server = None
                started = time.monotonic()
                status = program.wait_exit(ENDS)
                took = time.monotonic() - started
                err = program.stderr().strip()
                lines = err.splitlines()
                checks.check(status not in (0, None) and status > 0,
                             "%s: non-zero exit status" % case, "status %s after %.2f s" % (status, took))
                checks.check(len(lines) == 1, "%s: one line on stderr" % case, repr(err[-800:]))
                log("  %s: %r, status %s, %.2f s" % (case, err, status, took))
            else:
                raise Failure("unknown case %s" % case)


def run(args):
    require_tools()
    os.makedirs(args.workdir, exist_ok=True)
    checks = Checks("faults %s" % args.cases)
    for case in args.cases.split(","):
        log("case %s" % case)
        try:
            run_case(case, args, checks)
        except Failure as failure:
            if not getattr(failure, "counted", False):
                checks.failed += 1
                log("  FAIL  %s: %s" % (case, failure))
    return checks.summary()


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True, help="the program to end (leak-checking build)")
    p.add_argument("--plain-binary", help="the program for the lost X server cases")
    p.add_argument("--display", type=int, required=True)
    p.add_argument("--cases", required=True)
    p.add_argument("--cwd", default=os.path.dirname(os.path.dirname(HERE)))
    p.add_argument("--workdir", default=None)
    p.add_argument("--suppressions", default=os.path.join(HERE, "lsan.supp"))
    args = p.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.plain_binary = os.path.abspath(args.plain_binary or args.binary)
    args.workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-faults-")
    return args


if __name__ == "__main__":
    main_guard(lambda: run(parse()))
