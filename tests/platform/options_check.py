#!/usr/bin/env python3
"""The options the program answers itself (--help, -h, --version, an unknown --option), as a
table of cases, each run with DISPLAY naming a listener that counts connections: an option the
program answers must be answered before anything connects to the display.

  options_check.py PROGRAM VERSION     (the probe, or cartograph itself)
"""
import os
import socket
import subprocess
import sys
import threading

probe, version = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))   # an ephemeral port, far above 6000
listener.listen(8)
connections = []


def refuse_clients():
    """Counts and at once closes every connection, so that a client gives up instead of waiting."""
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return
        connections.append(1)
        client.close()


threading.Thread(target=refuse_clients, daemon=True).start()
env = {"DISPLAY": "127.0.0.1:%d" % (listener.getsockname()[1] - 6000), "PATH": "/usr/bin:/bin"}
name = os.path.basename(probe)
usage = "Usage: %s [OPTION]... [ARGUMENT]...\n" % name
no_display = "%s: cannot open a display" % name

# arguments, exit status, stdout starts with, stderr starts with, connects to the display
cases = [
    (["--help"], 0, usage, "", False),
    (["-h", "print"], 0, usage, "", False),
    (["print", "--version"], 0, "%s %s\n" % (name, version), "", False),
    (["--frobnicate"], 2, "", name + ": unknown option --frobnicate\n" + usage, False),
    (["print", "-x", "--version=2"], 2, "", name + ": unknown option --version=2\n" + usage, False),
    # not the program's: WinMain runs, and the display is tried
    (["print", "-x", "-h2"], 1, "", no_display, True),
    (["print", "--", "--help"], 1, "", no_display, True),
]
failed = 0
for argv, status, out, err, connects in cases:
    before = len(connections)
    run = subprocess.run([probe] + argv, env=env, capture_output=True, text=True, timeout=20)
    connected = len(connections) - before
    seen = (run.returncode, run.stdout.startswith(out), run.stderr.startswith(err), connected > 0)
    if seen != (status, True, True, connects) or (status == 0 and run.stderr):
        failed += 1
        print("FAIL: %s: status %s (wanted %s), %d connections; stdout %r; stderr %r"
              % (argv, run.returncode, status, connected, run.stdout[:200], run.stderr[:300]))
    else:
        print("ok: %s" % argv)
sys.exit(1 if failed else 0)
