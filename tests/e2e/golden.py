"""The golden screens on the real screen: screenshots compared pixel for pixel with the
reference pictures in tests/golden/ that the program test draws offscreen (its table of states
is in tests/editor/golden_program_tests.cpp). The X server has no alpha channel, so the colour
channels are compared; the references are opaque.

On a difference, what the screen showed is written beside the reference as
<state>.xvfb.actual.png, with <state>.xvfb.diff.png (the reference dimmed, the differing
pixels red), and the check names the state and the count of differing pixels.
"""

import glob
import os
import subprocess

from harness import CONVERT, Failure, Image

GOLDEN_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "golden")


def reference_path(name):
    return os.path.join(GOLDEN_DIR, name + ".png")


def editor_references(width, height):
    """Names of the references of the editor's states at this screen size (the intro's states
    are drawn only by the program test: the program never runs the intro)."""
    suffix = "-%dx%d.png" % (width, height)
    names = []
    for path in glob.glob(os.path.join(GOLDEN_DIR, "*" + suffix)):
        name = os.path.basename(path)[:-len(".png")]
        if not name.startswith("intro-") and "." not in name:
            names.append(name)
    return sorted(names)


def read_png(path):
    out = subprocess.run([CONVERT, path, "-depth", "8", "pam:-"], capture_output=True, timeout=20)
    if out.returncode != 0:
        raise Failure("cannot read %s: %s" % (path, out.stderr.decode(errors="replace")))
    return Image.from_netpbm(out.stdout)


def differing_pixels(shot, reference):
    """How many pixels differ in colour (every pixel when the sizes differ)."""
    if (shot.width, shot.height) != (reference.width, reference.height):
        return max(shot.width * shot.height, reference.width * reference.height)
    if shot.rgb == reference.rgb:
        return 0
    a, b = shot.rgb, reference.rgb
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def write_difference(name, shot, reference):
    """Writes what the screen showed and the difference picture beside the reference; returns
    their paths."""
    actual_path = os.path.join(GOLDEN_DIR, name + ".xvfb.actual.png")
    diff_path = os.path.join(GOLDEN_DIR, name + ".xvfb.diff.png")
    shot.save(actual_path)
    if (shot.width, shot.height) == (reference.width, reference.height):
        a, b = shot.rgb, reference.rgb
        out = bytearray(len(b))
        for i in range(0, len(b), 3):
            if a[i:i + 3] != b[i:i + 3]:
                out[i] = 255
            else:
                out[i] = out[i + 1] = out[i + 2] = (b[i] + b[i + 1] + b[i + 2]) // 9
        Image(reference.width, reference.height, bytes(out)).save(diff_path)
    return actual_path, diff_path


def remove_left_over(name):
    for suffix in (".xvfb.actual.png", ".xvfb.diff.png"):
        path = os.path.join(GOLDEN_DIR, name + suffix)
        if os.path.exists(path):
            os.remove(path)
