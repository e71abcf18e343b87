"""What the end-to-end tests stand on: a private X server (Xvfb), the real pointer and keyboard
through XTEST (xdotool without --window), screenshots by ImageMagick, pixel probes with a stated
tolerance, the program under test as a child process, and the window manager's close request.

Every wait here is bounded, and Screen and Program clean up after themselves even when a check
fails. Python standard library only.
"""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

# ImageMagick by absolute path: another `convert` may come first on PATH.
IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"


class Failure(Exception):
    """A check that did not hold; the message says what was expected and what was seen."""


def log(text):
    print(text, flush=True)


def require_tools():
    """Fails with one clear line when a tool the tests drive is not installed."""
    missing = [t for t in ("Xvfb", "xdotool", "xwininfo", "setxkbmap") if shutil.which(t) is None]
    missing += [t for t in (IMPORT, CONVERT) if not os.access(t, os.X_OK)]
    if missing:
        raise Failure("missing tools: %s (tools/setup.sh installs them)" % " ".join(missing))


def wait_until(what, poll, timeout, interval=0.05):
    """Calls poll() until it returns a true value or timeout seconds pass; returns that value.
    poll may return (value, description): then the value decides and is returned, and the last
    description goes into the failure message."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        result = poll()
        ok, seen = result if isinstance(result, tuple) else (result, result)
        if ok:
            return ok
        last = seen
        if time.monotonic() > deadline:
            raise Failure("%s: not within %.1f s (last seen: %s)" % (what, timeout, last))
        time.sleep(interval)


# ---------------------------------------------------------------------------------------------
# Images and pixel probes

class Image:
    """An RGB image, 8 bits per channel, rows top to bottom; `alpha` holds one byte per pixel
    for images that have an alpha channel (textures), None for screenshots."""

    def __init__(self, width, height, rgb, alpha=None):
        self.width, self.height, self.rgb, self.alpha = width, height, rgb, alpha

    @staticmethod
    def from_netpbm(data):
        """Reads binary PPM (P6) or PAM (P7, RGB or RGB_ALPHA) as produced by ImageMagick.
        PAM with alpha keeps its fourth channel in `alpha` (None otherwise)."""
        if data[:2] == b"P6":
            fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
            width, height, maxval = (int(v) for v in fields.groups())
            if maxval != 255:
                raise Failure("screenshot has %d levels, wanted 8-bit" % maxval)
            return Image(width, height, data[fields.end():fields.end() + width * height * 3])
        if data[:2] == b"P7":
            end = data.index(b"ENDHDR\n") + 7
            header = dict(re.findall(rb"(\w+) (\S+)", data[:end]))
            width, height = int(header[b"WIDTH"]), int(header[b"HEIGHT"])
            depth = int(header[b"DEPTH"])
            raw = data[end:end + width * height * depth]
            if depth == 4:
                rgb = bytearray(width * height * 3)
                for c in range(3):
                    rgb[c::3] = raw[c::4]
                return Image(width, height, bytes(rgb), raw[3::4])
            if depth == 3:
                return Image(width, height, raw)
            raise Failure("unexpected image depth %d" % depth)
        raise Failure("not a PPM/PAM image: %r" % data[:16])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def alpha_at(self, x, y):
        return 255 if self.alpha is None else self.alpha[y * self.width + x]

    def crop(self, x0, y0, x1, y1):
        rows = [self.rgb[(y * self.width + x0) * 3:(y * self.width + x1) * 3]
                for y in range(y0, y1)]
        return Image(x1 - x0, y1 - y0, b"".join(rows))

    def save(self, path):
        """Writes the image as PNG (or whatever the path's extension names)."""
        ppm = b"P6\n%d %d\n255\n" % (self.width, self.height) + self.rgb
        subprocess.run([CONVERT, "ppm:-", path], input=ppm, timeout=30, check=True)


def near(a, b, tolerance):
    """True when every channel of colour a is within tolerance levels (of 255) of colour b."""
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


# The clear colour of the editor is black; a pixel counts as background when no channel is
# above this level (it allows for nothing but rounding: nothing else on screen is that dark
# over a large area).
BLACK_LIMIT = 6


def is_black(rgb):
    return max(rgb) <= BLACK_LIMIT


# ---------------------------------------------------------------------------------------------
# The X server

class Screen:
    """A private Xvfb at the given size and depth (24 bits unless asked), with helpers that act
    on it as a user: pointer moves, clicks and keys go through XTEST like a real device.
    `more_screens` adds X screens 1, 2, ... of the sizes given ((width, height) each)."""

    def __init__(self, width, height, workdir, depth=24, more_screens=()):
        self.display, self.width, self.height = None, width, height
        self.depth, self.more_screens = depth, tuple(more_screens)
        self.workdir = workdir
        self.env = dict(os.environ)
        # The program must find the X server, not a video driver chosen for unit tests.
        self.env.pop("SDL_VIDEODRIVER", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.server = None
        self.last_shot = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        """Starts Xvfb on a display number it picks itself (-displayfd with no number): the
        first one it can really listen on, so tests side by side, or a server this one cannot
        see that holds a number's abstract socket, never share a server. Waits until it is
        ready."""
        ready_r, ready_w = os.pipe()
        log_path = os.path.join(self.workdir, "xvfb-%dx%dx%d.log" % (self.width, self.height,
                                                                      self.depth))
        screens = ["-screen", "0", "%dx%dx%d" % (self.width, self.height, self.depth)]
        for number, (width, height) in enumerate(self.more_screens, 1):
            screens += ["-screen", str(number), "%dx%dx%d" % (width, height, self.depth)]
        with open(log_path, "wb") as xlog:
            self.server = subprocess.Popen(
                ["Xvfb"] + screens + ["-nolisten", "tcp", "-noreset", "-displayfd", str(ready_w)],
                pass_fds=(ready_w,), stdout=xlog, stderr=xlog, start_new_session=True)
        os.close(ready_w)
        # Xvfb writes the display number and then a newline, in two writes, once it is ready;
        # closing the pipe before the newline arrives makes the second write fail, and Xvfb
        # stops with "Cannot write display number". So read up to the newline.
        answer = b""
        deadline = time.monotonic() + 15
        try:
            while not answer.endswith(b"\n"):
                left = deadline - time.monotonic()
                readable, _, _ = select.select([ready_r], [], [], max(left, 0))
                chunk = os.read(ready_r, 32) if readable else b""
                if not chunk:
                    break
                answer += chunk
        finally:
            os.close(ready_r)
        if answer.endswith(b"\n") and answer.strip().isdigit():
            self.display = int(answer)
            self.env["DISPLAY"] = ":%d" % self.display
            log("Xvfb :%d running at %dx%dx%d" % (self.display, self.width, self.height,
                                                 self.depth))
            return
        self.stop()
        with open(log_path, errors="replace") as f:
            raise Failure("Xvfb did not start: %s" % f.read()[-500:])

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(5)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait(5)
        self.server = None

    def run(self, *args, timeout=10, check=True):
        result = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                   result.stderr.strip()))
        return result

    # Input, as a user gives it: no --window, so xdotool uses XTEST.
    def move(self, x, y):
        self.run("xdotool", "mousemove", str(x), str(y))

    def click(self, button=1):
        self.run("xdotool", "click", str(button))

    def key(self, *keys, delay_ms=80):
        """Presses and releases each key in turn (X keysym names: Left, Return, space, 1)."""
        self.run("xdotool", "key", "--delay", str(delay_ms), *keys)

    def pointer(self):
        out = self.run("xdotool", "getmouselocation").stdout
        fields = dict(re.findall(r"(\w+):(\d+)", out))
        return int(fields["x"]), int(fields["y"])

    def shot(self):
        """The whole screen as it is now (also kept as last_shot)."""
        data = subprocess.run([IMPORT, "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=20)
        if data.returncode != 0:
            raise Failure("screenshot failed: %s" % data.stderr.decode(errors="replace"))
        self.last_shot = Image.from_netpbm(data.stdout)
        return self.last_shot

    def windows(self):
        """Every window below the root as (id, name, width, height, x, y), names decoded from
        the UTF-8 that xwininfo prints (it shows _NET_WM_NAME where there is one)."""
        # xwininfo walks the tree one request at a time, so a window destroyed during the walk
        # (the intro's, as the editor starts) makes it fail with BadWindow or BadDrawable; the
        # walk is then taken again.
        for attempt in range(10):
            result = self.run("xwininfo", "-root", "-tree", check=False)
            vanished = "Bad Window" in result.stderr or "Bad Drawable" in result.stderr
            if result.returncode == 0 or not vanished or attempt == 9:
                break
            time.sleep(0.02)
        if result.returncode != 0:
            raise Failure("xwininfo -root -tree failed (%d): %s" % (result.returncode,
                                                                 result.stderr.strip()))
        out = result.stdout
        found = []
        for m in re.finditer(r'^\s*(0x[0-9a-f]+) (?:"(.*?)":|\(has no name\)).*?'
                             r'(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', out, re.M):
            found.append((int(m.group(1), 16), m.group(2) or "",
                          int(m.group(3)), int(m.group(4)), int(m.group(5)), int(m.group(6))))
        return found

    def find_window(self, name):
        """Ids of the windows whose name is exactly `name`."""
        return [w[0] for w in self.windows() if w[1] == name]

    def save_last(self, name):
        """Keeps the latest screenshot in the work folder, for the report of a failure."""
        if self.last_shot is not None:
            path = os.path.join(self.workdir, name)
            self.last_shot.save(path)
            return path
        return None


# ---------------------------------------------------------------------------------------------
# The program under test

class Program:
    """The program as a child process on the given screen, started from `cwd`.

    It is started through `env --default-signal=INT,TERM`: a script started in the background
    inherits SIGINT ignored, and the program only turns signals it finds at their default into
    a clean close. Its output goes to files in the work folder."""

    def __init__(self, screen, argv, cwd, name="program", stderr=None):
        """stderr: a descriptor to give the program instead of its .err file."""
        self.screen = screen
        self.out_path = os.path.join(screen.workdir, name + ".out")
        self.err_path = os.path.join(screen.workdir, name + ".err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(
                ["env", "--default-signal=INT,TERM"] + list(argv), cwd=cwd, env=screen.env,
                stdin=subprocess.DEVNULL, stdout=out, stderr=err if stderr is None else stderr,
                start_new_session=True)
        self.started = time.monotonic()
        log("started %s (pid %d) in %s" % (" ".join(argv), self.process.pid, cwd))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        """The exit status, or raises when the program is still running after timeout s."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("program still running %.1f s later" % timeout)

    def signal(self, number):
        self.process.send_signal(number)

    def kill(self):
        """Ends the program and anything it forked (the message box child) if still there."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait(5)

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def check_alive(self):
        if not self.running():
            raise Failure("program ended early with status %s; stderr: %s"
                          % (self.process.returncode, self.stderr().strip()[-800:]))


# ---------------------------------------------------------------------------------------------
# The window manager's close request, sent directly (no window manager runs in these tests):
# a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, as a window manager sends it when
# the user closes a window.

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_close_request(display, window):
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay((":%d" % display).encode())
    if not dpy:
        raise Failure("cannot open display :%d for the close request" % display)
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event)):
            raise Failure("XSendEvent refused the close request")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


# ---------------------------------------------------------------------------------------------
# Reporting

class Checks:
    """Counts checks and prints each one with what was expected and what was seen. A failed
    check ends its scenario (raises Failure), since the steps after it build on it, unless it
    is marked fatal=False: then it is counted and the scenario goes on."""

    def __init__(self, name):
        self.name, self.passed, self.failed = name, 0, 0

    def ok(self, text):
        self.passed += 1
        log("  ok    %s" % text)

    def check(self, condition, text, seen="", fatal=True):
        if condition:
            self.ok(text + (" (%s)" % seen if seen else ""))
            return True
        self.failed += 1
        log("  FAIL  %s (%s)" % (text, seen))
        if fatal:
            failure = Failure(text)
            failure.counted = True
            raise failure
        return False

    def summary(self):
        log("%s: %d passed, %d failed" % (self.name, self.passed, self.failed))
        return 0 if self.failed == 0 else 1


def run_cases(title, cases, run_case):
    """Runs each case in turn, run_case(case, checks): a case that fails a check or raises
    Failure is counted, and the next one runs. Returns the exit status."""
    checks = Checks(title)
    for case in cases:
        log("case %s" % case)
        try:
            run_case(case, checks)
        except Failure as failure:
            if not getattr(failure, "counted", False):
                checks.failed += 1
                log("  FAIL  %s: %s" % (case, failure))
    return checks.summary()


def main_guard(run):
    """Runs a scenario function and turns its outcome into the exit status."""
    try:
        status = run()
    except Failure as failure:
        log("FAILED: %s" % failure)
        status = 1
    except subprocess.TimeoutExpired as timeout:
        log("FAILED: a tool did not answer in time: %s" % timeout)
        status = 1
    sys.exit(status)
