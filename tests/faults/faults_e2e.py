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
  destroyed, destroyed-popup        another client destroys the window (xdotool windowclose):
                                    the program closes as for a close request
  x-lost, x-lost-popup, x-lost-box  the X server goes away under the running editor
  x-lost-pipe                       the same while stderr is a pipe nobody reads any more
  x-lost-start                      the X server goes away 0 to 20 ms after the program
                                    connected to it, in the middle of its start
  sigkill-box, sighup-box,          only the editor's process is killed while the "test" box is
  sigquit-box, sigusr1-box          open (the box's process is not signalled)
  box-no-thread                     Space while the program has no address space left for a
                                    thread: no box, one line on stderr, the editor goes on
  stderr-closed, all-closed         started with descriptor 2 (or 0, 1 and 2) closed and one
                                    image damaged, so that the program writes to stderr

The signal, close and destroyed cases must end with exit status 0 within a few seconds, with
nothing on stderr, and without a leak (the program under test is a leak-checking build: a leak makes its
exit status non-zero and prints a report). The box the program shows goes away with it, also
when the program is killed. When the X server goes away the program must print one line of its
own on stderr and end with status 1, promptly. With closed descriptors the editor must work
and Escape end it with status 0.

  faults_e2e.py --binary B [--plain-binary B] --cases a,b,... [--cwd DIR]
                [--workdir DIR] [--suppressions FILE]
"""

import argparse
import os
import resource
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from harness import (Failure, Program, Screen, is_black, log, main_guard, require_tools,  # noqa: E402
                     run_cases, send_close_request, wait_until)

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


def alive(pid):
    """True while the process exists and is not a zombie (nobody may reap an orphan here)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def has_socket(pid):
    """True once the process holds a socket: its connection to the X server, first of all."""
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:"):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def leak_options(screen, args, check):
    """The leak checker's options for the program: the suppressions of libraries' own leaks, and
    no leak check at all where the server goes away (Xlib ends the process from its handler, or
    the start gives up half way with SDL's helpers still holding what they hold)."""
    screen.env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % args.suppressions
    if not check:
        screen.env["LSAN_OPTIONS"] += ":detect_leaks=0"
        screen.env["ASAN_OPTIONS"] = "detect_leaks=0"


def kill_server(screen):
    screen.server.kill()
    screen.server.wait(5)
    screen.server = None


def check_lost_server(checks, program, what, binary, stderr_read=True):
    """Status 1 promptly, and (when stderr can be read) exactly one line, the program's own."""
    started = time.monotonic()
    status = program.wait_exit(ENDS)
    took = time.monotonic() - started
    checks.check(status == 1, "%s: exit status 1" % what, "status %s after %.2f s" % (status, took))
    if stderr_read:
        lines = program.stderr().strip().splitlines()
        ours = os.path.basename(binary) + ": "
        checks.check(len(lines) == 1 and lines[0].startswith(ours), "%s: one line of its own on stderr" % what,
                     repr(lines[-4:]))
    log("  %s: status %s, %.2f s" % (what, status, took))


def lost_at_start(args, checks):
    """The server killed at several moments after the program connected to it; a fresh server
    each time."""
    for round_ in range(2):
        for delay_ms in (0, 2, 5, 10, 20):
            what = "x-lost-start +%d ms (round %d)" % (delay_ms, round_ + 1)
            with Screen(WIDTH, HEIGHT, args.workdir) as screen:
                leak_options(screen, args, False)
                with Program(screen, [args.plain_binary], args.cwd, "cartograph-x-lost-start") as program:
                    wait_until("connected", lambda: has_socket(program.process.pid), 10, interval=0.0005)
                    time.sleep(delay_ms / 1000.0)
                    kill_server(screen)
                    check_lost_server(checks, program, what, args.plain_binary)


def damaged_resources(args):
    """A copy of the program's Resources/ with the Exit icon cut in half; the folder it is in."""
    folder = os.path.join(args.workdir, "damaged")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.path.join(args.cwd, "Resources"), os.path.join(folder, "Resources"))
    icon = os.path.join(folder, "Resources", "Gui", "iconexit.vnt")
    with open(icon, "r+b") as f:
        f.truncate(os.path.getsize(icon) // 2)
    return folder


def virtual_memory(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise Failure("no VmSize for %d" % pid)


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
    kills = {"sigkill": signal.SIGKILL, "sighup": signal.SIGHUP, "sigquit": signal.SIGQUIT,
             "sigusr1": signal.SIGUSR1}
    closed = {"stderr-closed": "2>&-", "all-closed": "<&- >&- 2>&-"}
    if case == "x-lost-start":
        return lost_at_start(args, checks)
    with Screen(WIDTH, HEIGHT, args.workdir) as screen:
        lost = case.startswith("x-lost")
        leak_options(screen, args, not lost)
        screen.move(WIDTH // 2, HEIGHT // 2)
        binary = args.plain_binary if lost else args.binary
        kind, _, when = case.partition("-")
        argv, cwd, stderr = [binary], args.cwd, None
        if case == "sigint-ignored-box":
            argv = ["env", "--ignore-signal=INT", binary]
        elif kind in kills or case == "box-no-thread":
            binary = args.plain_binary   # killed, or short of memory: no leak check
            argv = ["sh", "-c", 'ulimit -c 0; exec "$0"', binary]   # no core file from SIGQUIT
        elif case in closed:
            argv = ["sh", "-c", 'exec "$0" %s' % closed[case], binary]
            cwd = damaged_resources(args)
        elif case == "x-lost-pipe":
            reader, stderr = os.pipe()
        with Program(screen, argv, cwd, "cartograph-" + case, stderr=stderr) as program:
            if stderr is not None:
                os.close(stderr)
                os.close(reader)   # nobody reads what the program writes there
            if kind in kills:
                wait_editor(screen, program)
                open_box(screen, program)
                box_children = children_of(program.process.pid)
                checks.check(bool(box_children), "%s: the box has a process of its own" % case)
                log("%s to the editor alone (box)" % kind.upper())
                program.signal(kills[kind])
                status = program.wait_exit(ENDS)
                checks.check(status == -kills[kind], "%s: the editor was killed" % case, "status %s" % status)
                wait_until("%s: the box's process gone" % case,
                           lambda: (not any(alive(c) for c in box_children), "left: %s" % box_children), REACT)
                wait_until("%s: box window gone" % case,
                           lambda: (not screen.find_window(BOX_CAPTION), "box still shown"), REACT)
                checks.ok("%s: the box's process and window went with the editor" % case)
            elif case == "box-no-thread":
                wait_editor(screen, program)
                pid = program.process.pid
                soft, hard = resource.prlimit(pid, resource.RLIMIT_AS)
                # Room for small allocations, none for a thread's stack.
                resource.prlimit(pid, resource.RLIMIT_AS, (virtual_memory(pid) + 32 * 1024, hard))
                screen.move(WIDTH // 2, HEIGHT // 2)
                screen.key("space")
                wait_until("a line on stderr", lambda: (program.stderr().strip() != "" or not program.running(),
                                                        "nothing"), REACT)
                time.sleep(0.5)
                resource.prlimit(pid, resource.RLIMIT_AS, (soft, hard))
                err = program.stderr().strip()
                checks.check(program.running(), "%s: the editor goes on" % case,
                             "status %s; stderr %r" % (program.process.returncode, err[-800:]))
                checks.check(len(err.splitlines()) == 1 and "could not be shown" in err,
                             "%s: one line saying the box could not be shown" % case, repr(err[-800:]))
                checks.check(not screen.find_window(BOX_CAPTION), "%s: no box shown" % case)
                screen.key("Escape")
                status = program.wait_exit(ENDS)
                checks.check(status == 0, "%s: Escape ends it with status 0" % case, "status %s" % status)
            elif case in closed:
                wait_editor(screen, program)
                screen.move(WIDTH // 2, HEIGHT // 2)
                screen.key("Escape")
                status = program.wait_exit(ENDS)
                checks.check(status == 0, "%s: Escape ends it with status 0" % case, "status %s" % status)
            elif case == "sigint-ignored-box":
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
            elif kind in ("close", "destroyed"):
                wait_editor(screen, program)
                if when == "popup":
                    open_popup(screen, program)
                if kind == "close":
                    log("the window manager's close request")
                    send_close_request(screen.display, main_window(screen))
                else:
                    log("the window destroyed by another client")
                    screen.run("xdotool", "windowclose", str(main_window(screen)))
                check_clean_end(checks, screen, program, case)
            elif lost:
                wait_editor(screen, program)
                if when == "popup":
                    open_popup(screen, program)
                elif when == "box":
                    open_box(screen, program)
                log("the X server goes away")
                kill_server(screen)
                check_lost_server(checks, program, case, binary, stderr_read=stderr is None)
            else:
                raise Failure("unknown case %s" % case)


def run(args):
    require_tools()
    os.makedirs(args.workdir, exist_ok=True)
    return run_cases("faults %s" % args.cases, args.cases.split(","),
                     lambda case, checks: run_case(case, args, checks))


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True, help="the program to end (leak-checking build)")
    p.add_argument("--plain-binary", help="the program for the lost X server cases")
    p.add_argument("--cases", required=True)
    p.add_argument("--cwd", default=os.path.dirname(os.path.dirname(HERE)))
    p.add_argument("--workdir", default=None)
    p.add_argument("--suppressions", default=os.path.join(HERE, "..", "..", "platform", "lsan.supp"))
    args = p.parse_args()
    args.binary = os.path.abspath(args.binary)
    args.plain_binary = os.path.abspath(args.plain_binary or args.binary)
    args.workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-faults-")
    return args


if __name__ == "__main__":
    main_guard(lambda: run(parse()))
