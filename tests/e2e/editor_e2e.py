#!/usr/bin/env python3
"""The editor as a user tries it: the real binary on a private X server, the real pointer and
keyboard (XTEST), and what appears on the screen.

One editor process runs one scenario group, checked step by step:
  session  the toolbar hides and comes back, a hovered button turns opaque with the larger
           icon, New opens the popup where it belongs and the toolbar stops reacting, digits
           typed around the caret, the caret blinks, focus moves to Height, OK closes the popup
           and the toolbar reacts again, a second New, Space shows the "test" box with the
           keyboard (no window manager runs) and Return closes it, the editor takes keys again,
           keys typed faster than the frames arrive in order, on a German layout the minus key
           types a minus, then the program ends (Escape, SIGTERM with the popup open, SIGINT, the
           window manager's close request, or the Exit button, as --ending says) with status 0.
  resources  started from another working directory: the toolbar and its icons are textured,
           then the ending.
  golden   the golden screens: each state of the program test's table (the editor at rest, the
           toolbar shown, each button hovered, the popup opened, -1923 in Width with the caret
           shown and hidden, Height active, after OK) reached with the real pointer and keys,
           and the screen compared pixel for pixel with its reference in tests/golden/; then
           the ending. Only at the sizes that have references (1280x720, 1023x767).
  noresources  the program's folder copied without Resources/ and started from an empty
           directory: it keeps running, the toolbar untextured, the popup opens and closes.

With --wine TEMPLATE the binary is a Windows program run by Wine, in a copy of the template
prefix (made by `wineboot` when it is not there yet); the message box is then Wine's (dark
text on a light face), and the Unix signals are no ending for it.

  editor_e2e.py --binary B --size WxH [--cwd DIR]
                [--scenario session|resources|noresources|golden] [--wine TEMPLATE]
                [--ending escape|sigterm|sigint|close|exit[,...]] [--workdir DIR] [--screenshots DIR]

--screenshots DIR writes the README's three pictures there (editor-at-rest.png,
toolbar-hovered.png, new-map-popup.png).
"""

import argparse
import fcntl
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

import golden
from harness import (Checks, Failure, Program, Screen, is_black, log, main_guard,
                     require_tools, send_close_request, wait_until)
from looks import HIDDEN_OFFSET, HOVER, REST, Looks, best_fit, ink_mask, ink_runs

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# A region fits its expected look when its mean error per channel is at most this many levels
# of 255 (allows for texture filtering and rounding), and the next-best look is off by at least
# FIT_MARGIN times as much.
FIT_LIMIT = 10.0
FIT_MARGIN = 1.5
# How long the program may take to react to one input in a loaded CI run (the toolbar itself
# slides in 0.19 s); checks poll until then.
REACT = 3.0


class Editor:
    """The running editor, its screen and the expected looks."""

    def __init__(self, screen, program, looks, checks, shots, wine=False):
        self.screen, self.program, self.looks, self.checks = screen, program, looks, checks
        self.shots, self.wine = shots, wine
        self.expected_stderr = None   # a pattern every line on stderr must match; None: no line
        self.w, self.h = screen.width, screen.height

    def shot(self):
        self.program.check_alive()
        return self.screen.shot()

    def save(self, image, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            image.save(os.path.join(self.shots, name))
            log("  saved %s" % os.path.join(self.shots, name))

    # Cheap probes for polling, on a column of pure toolbar (no button there).
    def toolbar_state(self, image):
        """'shown' (rows 0..63 lit, 64 black), 'hidden' (rows 0..15 lit, 16 black) or
        'moving'."""
        x = self.w // 2
        lit = [not is_black(image.pixel(x, y)) for y in (0, 15, 16, 63, 64)]
        if lit == [True, True, True, True, False]:
            return "shown"
        if lit == [True, True, False, False, False]:
            return "hidden"
        return "moving"

    def wait_toolbar(self, state, timeout=REACT):
        return wait_until("toolbar %s" % state,
                          lambda: self._toolbar_is(state), timeout)

    def _toolbar_is(self, state):
        image = self.shot()
        seen = self.toolbar_state(image)
        return (seen == state and image), seen

    def fit(self, image, models, expected, rect, what, step=1):
        """Checks that the region fits the expected look best, by a margin."""
        errors = best_fit(image, models, rect, step)
        seen = ", ".join("%s %.1f" % (name, err) for err, name in errors)
        best_err, best = errors[0]
        second = errors[1][0] if len(errors) > 1 else float("inf")
        self.checks.check(best == expected and best_err <= FIT_LIMIT
                          and second >= FIT_MARGIN * best_err, what,
                          "mean error per channel: " + seen)

    def button_rect(self, name, offset=0):
        x = self.looks.buttons[name]
        return (x, max(0, offset), x + 64, offset + 64)

    def button_models(self, name, offset=0):
        """The four looks a button could have: body translucent or opaque, icon small or
        large; the hovered look is opaque with the large icon."""
        looks = self.looks
        variants = {"at rest": REST, "hovered": HOVER, "opaque, small icon": (1.0, 16),
                    "translucent, large icon": (0.5, 8)}
        return {label: (lambda x, y, v=v: looks.toolbar_with_buttons(x, y, offset, {name: v}))
                for label, v in variants.items()}

    def check_button(self, image, name, expected):
        self.fit(image, self.button_models(name), expected, self.button_rect(name),
                 "button %s looks %s" % (name, expected))

    def wait_button(self, name, expected):
        models = self.button_models(name)

        def poll():
            image = self.shot()
            errors = best_fit(image, models, self.button_rect(name), step=2)
            return errors[0][1] == expected and image, errors[0][1]
        image = wait_until("button %s %s" % (name, expected), poll, REACT)
        self.check_button(image, name, expected)
        return image

    # The popup
    def popup_edges(self, image):
        """True inside every corner of the panel, False just outside; None when mixed."""
        px, py = self.looks.popup_origin()
        inside = [(px + 3, py + 3), (px + 396, py + 3), (px + 3, py + 396), (px + 396, py + 396)]
        outside = [(px - 3, py + 200), (px + 403, py + 200), (px + 200, py + 403)]
        lit_in = [not is_black(image.pixel(x, y)) for x, y in inside]
        lit_out = [not is_black(image.pixel(x, y)) for x, y in outside]
        if all(lit_in) and not any(lit_out):
            return True
        if not any(lit_in) and not any(lit_out):
            return False
        return None

    def wait_popup(self, shown):
        def poll():
            image = self.shot()
            state = self.popup_edges(image)
            return state is shown and image, state
        return wait_until("popup %s" % ("open" if shown else "closed"), poll, REACT)

    def field_active(self, image, which):
        """Whether the field's body shows the active look (brighter white), by its right end,
        where no text reaches in these tests."""
        x, y, w, h = self.looks.field_rect(which)
        models = {True: lambda px, py: self.looks.field_body(px, py, True),
                  False: lambda px, py: self.looks.field_body(px, py, False)}
        errors = best_fit(image, models, (x + w - 60, y + 2, x + w - 2, y + h - 2), step=2)
        return errors[0][1], errors

    def wait_field(self, which, active):
        def poll():
            image = self.shot()
            state, errors = self.field_active(image, which)
            return state is active and image, errors
        image = wait_until("%s field %s" % (which, "active" if active else "inactive"), poll,
                           REACT)
        state, errors = self.field_active(image, which)
        self.checks.check(errors[0][0] <= FIT_LIMIT,
                          "%s field looks %s" % (which, "active" if active else "inactive"),
                          "mean error %.1f, other look %.1f" % (errors[0][0], errors[1][0]))
        return image

    def field_text_samples(self, which, seconds, until_blinked=False):
        """Screenshots of the field over `seconds`: [(image, ink runs)]. With until_blinked,
        goes on (up to 4 s more, for a slow machine) until screenshots with and without the
        caret were both taken."""
        samples = []
        rect = self.looks.field_rect(which)
        start = time.monotonic()
        while True:
            elapsed = time.monotonic() - start
            carets = {split_caret(runs)[1] is not None for _, runs in samples}
            if elapsed >= seconds and (not until_blinked or len(carets) == 2
                                       or elapsed >= seconds + 4):
                return samples
            image = self.shot()
            samples.append((image, ink_runs(image, rect)))
            time.sleep(0.08)

    def click_at(self, x, y):
        self.screen.move(x, y)
        self.screen.click(1)

    def centre(self, rect):
        x, y, w, h = rect
        return x + w // 2, y + h // 2


def split_caret(runs):
    """Given the ink runs of a field, the glyph runs and the caret run (None when no caret).
    The caret is the narrowest run, at most 4 columns wide; digits are wider."""
    narrow = [r for r in runs if r[1] - r[0] + 1 <= 4]
    if len(narrow) == 1:
        glyphs = [r for r in runs if r is not narrow[0]]
        return glyphs, narrow[0]
    return runs, None


# A group's frame is a one-pixel line of translucent white over the panel: a line pixel is at
# least this many levels brighter than the panel a few pixels inside the group.
FRAME_CONTRAST = 25


def group_frame(image, looks, group):
    """Which sides of the group's frame show, each probed at its middle. The frame is the ring
    of pixels just inside the group's 368 x 64 rectangle, moved in by one on the left and at the
    bottom."""
    x, y = looks.field_rect(group)[0] - 16, looks.field_rect(group)[1] - 24
    w, h = 368, 64

    def lit(px, py, ix, iy):
        return sum(image.pixel(px, py)) / 3 - sum(image.pixel(ix, iy)) / 3 >= FRAME_CONTRAST
    mx, my = x + w // 2, y + h // 2
    return {"top": lit(mx, y, mx, y + 3),
            "bottom": lit(mx, y + h - 2, mx, y + h - 5),
            "left": lit(x + 1, my, x + 5, my),
            "right": lit(x + w - 1, my, x + w - 5, my)}


def show_toolbar(editor, x):
    """Brings the hidden toolbar down as a user does: the pointer over its visible strip."""
    editor.screen.move(x, 8)
    return editor.wait_toolbar("shown")


def scenario_session(editor, ending):
    c, looks, scr = editor.checks, editor.looks, editor.screen
    w, h = editor.w, editor.h

    log("the toolbar hides to its lowest 16 rows while the pointer is away")
    image = editor.wait_toolbar("hidden", timeout=10)
    strip = (0, 0, w, 16)
    models = {"textured": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET),
              "untextured": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET,
                                                                    textured=False)}
    editor.fit(image, models, "textured", strip, "hidden toolbar: its lowest 16 rows, textured",
               step=3)
    c.check(all(is_black(image.pixel(x, y)) for x in range(0, w, 7) for y in (16, 40, 63, 64)),
            "nothing drawn below the hidden toolbar")
    editor.save(image, "editor-at-rest.png")

    log("the toolbar comes back while the pointer is over it")
    image = show_toolbar(editor, w // 2)
    models = {"shown": lambda x, y: looks.toolbar_with_buttons(x, y, 0),
              "hidden": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET)}
    editor.fit(image, models, "shown", (0, 0, w, 64), "toolbar fully shown", step=3)

    log("a hovered button turns opaque with the larger icon")
    scr.move(looks.buttons["New"] + 32, 32)
    image = editor.wait_button("New", "hovered")
    editor.check_button(image, "Save", "at rest")
    editor.save(image, "toolbar-hovered.png")
    scr.move(looks.buttons["Save"] + 32, 32)
    image = editor.wait_button("Save", "hovered")
    editor.check_button(image, "New", "at rest")

    log("New opens the popup where it belongs")
    editor.click_at(looks.buttons["New"] + 32, 32)
    image = editor.wait_popup(True)
    px, py = looks.popup_origin()
    c.ok("popup panel spans x %d..%d, y %d..%d" % (px, px + 400, py, py + 400))
    panel_models = {"panel": looks.panel, "nothing": lambda x, y: (0.0, 0.0, 0.0)}
    editor.fit(image, panel_models, "panel", (px + 300, py + 220, px + 396, py + 300),
               "popup panel textured", step=2)
    title = image.crop(px, py, px + 7 * 32, py + 32)
    c.check(any(min(title.pixel(x, y)) > 200 for y in range(32) for x in range(title.width)),
            "popup title drawn in white")
    ok_rect = looks.ok_rect()
    c.check(not is_black(image.pixel(ok_rect[0] + 32, ok_rect[1] + 2)), "OK button drawn",
            "at (%d, %d)" % ok_rect[:2])
    for group in ("Width", "Height"):
        edges = group_frame(image, looks, group)
        c.check(all(edges.values()), "the %s group shows its frame on all four sides" % group,
                ", ".join("%s %s" % (side, "drawn" if lit else "MISSING")
                          for side, lit in edges.items()), fatal=False)

    log("while the popup is open the toolbar takes no input")
    scr.move(w // 2, h - 20)
    time.sleep(0.8)
    image = editor.shot()
    c.check(editor.toolbar_state(image) == "shown", "toolbar stays shown with the pointer away",
            editor.toolbar_state(image))
    editor.check_button(image, "New", "hovered")  # keeps the look it had
    scr.move(looks.buttons["Open"] + 32, 32)
    time.sleep(0.5)
    image = editor.shot()
    editor.check_button(image, "Open", "at rest")
    editor.check_button(image, "New", "hovered")

    log("a click in Width, then 1 2 3 Left Left 9")
    width_rect, height_rect = looks.field_rect("Width"), looks.field_rect("Height")
    editor.click_at(*editor.centre(width_rect))
    editor.wait_field("Width", True)
    scr.key("1", "2", "3", "Left", "Left", "9")
    wait_until("four digits in Width",
               lambda: (len(split_caret(ink_runs(editor.shot(), width_rect))[0]) == 4,
                        ink_runs(editor.screen.last_shot, width_rect)), REACT)
    samples = editor.field_text_samples("Width", 1.2, until_blinked=True)
    glyph_counts = {len(split_caret(runs)[0]) for _, runs in samples}
    c.check(glyph_counts == {4}, "Width shows four digits", "glyph runs seen: %s" % glyph_counts)
    with_caret = [(img, runs) for img, runs in samples if split_caret(runs)[1]]
    without = [(img, runs) for img, runs in samples if not split_caret(runs)[1]]
    c.check(with_caret and without, "the caret blinks",
            "%d of %d screenshots show it" % (len(with_caret), len(samples)))
    glyphs, caret = split_caret(with_caret[0][1])
    c.check(glyphs[1][1] < caret[0] and caret[1] < glyphs[2][0],
            "the caret stands after the 9, between the second and third digit",
            "glyphs %s, caret %s" % (glyphs, caret))
    editor.save(with_caret[0][0], "new-map-popup.png")
    width_text = ink_mask(without[0][0], width_rect)

    log("a click in Height takes the focus from Width")
    editor.click_at(*editor.centre(height_rect))
    image = editor.wait_field("Height", True)
    state, _ = editor.field_active(image, "Width")
    c.check(state is False, "Width field looks inactive")
    scr.key("1", "9", "2", "3")
    samples = editor.field_text_samples("Height", 1.2)
    width_runs = {tuple(ink_runs(img, width_rect)) for img, _ in samples}
    c.check(all(split_caret(list(r))[1] is None and len(r) == 4 for r in width_runs),
            "Width keeps its four digits and shows no caret", "runs %s" % width_runs)
    plain = [img for img, runs in samples if len(runs) == 4 and not split_caret(runs)[1]]
    c.check(bool(plain), "Height shows its four digits")
    # The software renderer draws the same text the same anywhere; a GL renderer's filtering
    # may move a few edge pixels across the ink limit (other digits differ by dozens).
    software = os.environ.get("SDL_RENDER_DRIVER", "software") in ("", "software")
    differing = ink_mask(plain[0], height_rect) ^ width_text
    c.check(len(differing) <= (0 if software else len(width_text) // 10),
            "typed 1 9 2 3 in Height looks %s like Width after 1 2 3 Left Left 9" % ("exactly" if software else "just"),
            "%d pixels differ" % len(differing))

    log("OK closes the popup and the toolbar reacts again")
    editor.click_at(*editor.centre(ok_rect))
    editor.wait_popup(False)
    c.ok("popup closed")
    editor.wait_toolbar("hidden")
    c.ok("toolbar hides again with the pointer away")

    log("a second New opens a popup again")
    show_toolbar(editor, looks.buttons["New"] + 32)
    editor.click_at(looks.buttons["New"] + 32, 32)
    editor.wait_popup(True)
    c.ok("second popup open")
    editor.click_at(*editor.centre(width_rect))
    editor.wait_field("Width", True)
    image = editor.shot()
    c.check(not split_caret(ink_runs(image, width_rect))[0], "the new popup's Width is empty",
            "runs %s" % ink_runs(image, width_rect))

    log('Space shows the box "Vantor Core Application" with "test"')
    scr.key("space")
    box = wait_until("message box", lambda: [win for win in scr.windows()
                                             if win[1] == "Vantor Core Application"], REACT)
    wid, _, bw, bh, bx, by = box[0]
    c.ok("message box captioned \"Vantor Core Application\" (%dx%d at %d, %d)" % (bw, bh, bx, by))
    # The text is a short word above the box's button, light on SDL's dark face (dark on
    # Wine's light one): "test" in the box's font is about 24 columns wide; a missing or a
    # longer text falls outside 10..60. Polled: the box may be listed before it is drawn.
    def is_text(rgb):
        level = sum(rgb) / 3
        return level < 100 if editor.wine else level > 150

    def box_text_columns():
        image = scr.shot()
        inner = image.crop(max(bx, 0), max(by, 0), min(bx + bw, w), min(by + bh, h))
        columns = [x for x in range(inner.width)
                   if any(is_text(inner.pixel(x, y)) for y in range(inner.height * 45 // 100))]
        return 10 <= len(columns) <= 60 and len(columns), "%d columns of text" % len(columns)
    columns = wait_until("the box's text", box_text_columns, REACT)
    c.ok("the box shows a short word above its button (%d columns of text)" % columns)
    # No window manager runs here: the box itself must take the keyboard, as on Windows. Wine
    # without one leaves X's focus at PointerRoot and hands keys to its own focus window itself
    # (platform/README.md), so there Return closing the box is what shows the box has the keys.
    def focus():
        return int(scr.run("xdotool", "getwindowfocus").stdout.strip() or 0)
    if not editor.wine:
        wait_until("the box has the keyboard", lambda: (focus() == wid, "focus on %s" % focus()),
                   REACT)
        c.ok("the box has the keyboard")
    scr.key("Return")
    wait_until("message box closed",
               lambda: not [win for win in scr.windows()
                            if win[1] == "Vantor Core Application"], REACT)
    c.ok("Return closes the box")
    if not editor.wine:
        editor_window = scr.find_window("Cartograph")
        wait_until("the editor has the keyboard again",
                   lambda: (focus() in editor_window,
                            "focus on %s, editor %s" % (focus(), editor_window)), REACT)
        c.ok("the editor has the keyboard again")
    scr.key("4")
    wait_until("the editor goes on: a digit typed after the box",
               lambda: (len(split_caret(ink_runs(editor.shot(), width_rect))[0]) == 1,
                        ink_runs(editor.screen.last_shot, width_rect)), REACT)
    c.ok("the editor goes on after the box: the digit typed next shows")

    log("typed faster than the frames: every key arrives, in the order typed")
    typed = "90817263541100"
    scr.key("BackSpace")
    scr.run("xdotool", "type", "--delay", "1", typed)

    def all_typed():
        glyphs = split_caret(ink_runs(editor.shot(), width_rect))[0]
        return len(glyphs) == len(typed) and glyphs, glyphs
    glyphs = wait_until("%d characters in Width" % len(typed), all_typed, REACT)
    # Equal digits draw equal ink: the glyphs fall into classes exactly as the typed text does.
    shapes = [frozenset(ink_mask(editor.screen.last_shot, (width_rect[0] + a, width_rect[1],
                                                            b - a + 1, width_rect[3])))
              for a, b in glyphs]
    def classes(items):
        return [items.index(item) for item in items]
    c.check(classes(shapes) == classes(list(typed)),
            "all %d characters shown, in the order typed (a digit three times among them)" % len(typed),
            "glyph classes %s, typed %s" % (classes(shapes), classes(list(typed))))
    scr.key(*["BackSpace"] * len(typed), delay_ms=1)
    wait_until("Width empty again after as many Backspaces",
               lambda: (not split_caret(ink_runs(editor.shot(), width_rect))[0],
                        ink_runs(editor.screen.last_shot, width_rect)), REACT)
    c.ok("as many Backspaces typed as fast empty it again")

    if editor.wine:
        # Wine reads the X keyboard layout when the program starts and keeps that mapping of
        # keys to virtual keys while it runs (platform/README.md): a layout switched now is not
        # followed. (Started on a German layout, the minus key types the minus there too.)
        log("skipped under Wine: a keyboard layout switched while the program runs")
        finish(editor, ending)
        return
    log('on a German layout, Backspace then "-12": the key labelled "-" types the minus')
    scr.run("setxkbmap", "de")
    try:
        scr.key("BackSpace", "minus", "1", "2")
        def three_characters():
            glyphs = split_caret(ink_runs(editor.shot(), width_rect))[0]
            return len(glyphs) == 3 and glyphs, glyphs
        glyphs = wait_until("three characters in Width", three_characters, REACT)
        first = (width_rect[0] + glyphs[0][0], width_rect[1], glyphs[0][1] - glyphs[0][0] + 1,
                 width_rect[3])
        rows = {y for _, y in ink_mask(editor.screen.last_shot, first)}
        c.check(len(rows) <= 4, "the first character is a minus: a short horizontal stroke",
                "ink in %d rows" % len(rows))
    finally:
        scr.run("setxkbmap", "us")

    finish(editor, ending)


def scenario_resources(editor, ending):
    """Started from a working directory without Resources/: the program still finds them."""
    c, looks = editor.checks, editor.looks
    image = editor.wait_toolbar("hidden", timeout=10)
    models = {"textured": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET),
              "untextured": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET,
                                                                    textured=False)}
    editor.fit(image, models, "textured", (0, 0, editor.w, 16), "hidden toolbar textured",
               step=3)
    image = show_toolbar(editor, editor.w // 2)
    models = {"textured": lambda x, y: looks.toolbar_with_buttons(x, y, 0),
              "untextured": lambda x, y: looks.toolbar_with_buttons(x, y, 0, textured=False)}
    editor.fit(image, models, "textured", (0, 0, editor.w, 64),
               "shown toolbar textured, with its icons", step=2)
    finish(editor, ending)


# How long a golden state may take to show: the input's reaction, the toolbar's slide, and up
# to a whole blink of the caret for the states that show it or not.
GOLDEN_WAIT = REACT + 1.5


def golden_states(editor):
    """The states of the golden screens in the order of the program test's table
    (tests/editor/golden_program_tests.cpp), each with the input that leads to it from the
    state before (None: none, only time)."""
    scr, looks, w, h = editor.screen, editor.looks, editor.w, editor.h

    def over(button):
        return lambda: scr.move(looks.buttons[button] + 32, 32)

    def click_field(which):
        return lambda: editor.click_at(*editor.centre(looks.field_rect(which)))

    def type_in_width():
        click_field("Width")()
        scr.key("minus", "1", "9", "2", "3")

    return [
        ("rest", lambda: scr.move(w // 2, h // 2)),
        ("toolbar-shown", lambda: scr.move(w // 2, 8)),
        ("hover-action", over("Action")),
        ("hover-new", over("New")),
        ("hover-save", over("Save")),
        ("hover-open", over("Open")),
        ("hover-exit", over("Exit")),
        ("popup-opened", lambda: editor.click_at(looks.buttons["New"] + 32, 32)),
        ("width-typed-caret-shown", type_in_width),
        ("width-typed-caret-hidden", None),
        ("height-active", click_field("Height")),
        ("after-ok", lambda: editor.click_at(*editor.centre(looks.ok_rect()))),
    ]


def scenario_golden(editor, ending):
    c = editor.checks
    suffix = "-%dx%d" % (editor.w, editor.h)
    states = golden_states(editor)
    names = sorted(state + suffix for state, _ in states)
    c.check(names == golden.editor_references(editor.w, editor.h),
            "the golden states are the ones the references at %dx%d show" % (editor.w, editor.h),
            "states %s, references %s" % (names, golden.editor_references(editor.w, editor.h)))
    for state, action in states:
        name = state + suffix
        reference = golden.read_png(golden.reference_path(name))
        golden.remove_left_over(name)
        log("golden %s" % name)
        if action:
            action()
        deadline = time.monotonic() + (10 if state == "rest" else GOLDEN_WAIT)   # start-up first
        shot = editor.shot()
        while shot.rgb != reference.rgb and time.monotonic() < deadline:
            time.sleep(0.02)
            shot = editor.shot()
        differing = golden.differing_pixels(shot, reference)
        if differing == 0:
            c.ok("%s: the screen is its reference, pixel for pixel" % name)
            continue
        actual, diff = golden.write_difference(name, shot, reference)
        c.check(False, "%s: the screen is its reference, pixel for pixel" % name,
                "%d pixels differ; screen: %s, difference: %s" % (differing, actual, diff),
                fatal=False)
    finish(editor, ending)


def scenario_noresources(editor, ending):
    """Without Resources/ anywhere the program looks: it runs on, the toolbar untextured."""
    c, looks = editor.checks, editor.looks
    editor.expected_stderr = r"cartograph: cannot load Resources/\S+: no such file"
    image = editor.wait_toolbar("hidden", timeout=10)
    models = {"textured": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET),
              "untextured": lambda x, y: looks.toolbar_with_buttons(x, y, HIDDEN_OFFSET,
                                                                    textured=False)}
    editor.fit(image, models, "untextured", (0, 0, editor.w, 16), "hidden toolbar untextured",
               step=3)
    show_toolbar(editor, looks.buttons["New"] + 32)
    editor.click_at(looks.buttons["New"] + 32, 32)
    editor.wait_popup(True)
    c.ok("the popup opens without its images")
    editor.click_at(*editor.centre(looks.ok_rect()))
    editor.wait_popup(False)
    c.ok("OK closes it")
    finish(editor, ending)


def without_resources(binary, workdir):
    """A copy of the program's folder (its files, no folders) in a new directory; the copy of
    the binary."""
    folder = tempfile.mkdtemp(prefix="no-resources-", dir=workdir)
    source = os.path.dirname(os.path.abspath(binary))
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if os.path.isfile(path):
            shutil.copy2(path, folder)
    return os.path.join(folder, os.path.basename(binary))


def wine_prefix(template, workdir, env):
    """A Wine prefix of this run's own, in the work folder: a hard-linked copy of the template
    prefix, which is made first (by `wineboot`, 10 to 40 s) when it is not there yet. Wine ties
    a prefix's desktop process to the X display it started on, so tests on other screens at
    the same time each need their own."""
    template = os.path.abspath(template)
    os.makedirs(os.path.dirname(template), exist_ok=True)
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(template, "system.reg")):
            log("making the Wine prefix %s" % template)
            quiet = dict(env, WINEPREFIX=template, WINEDEBUG="-all")
            quiet.pop("DISPLAY", None)
            made = subprocess.run(["wineboot", "-i"], env=quiet, capture_output=True, text=True,
                                  timeout=240)
            subprocess.run(["wineserver", "-w"], env=quiet, timeout=120)
            if not os.path.exists(os.path.join(template, "system.reg")):
                raise Failure("wineboot did not make %s: %s" % (template, made.stderr.strip()[-500:]))
    prefix = os.path.join(workdir, "wineprefix")
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(["cp", "-al", template, prefix], check=True, timeout=60)
    return prefix


def finish(editor, ending):
    c, scr, program = editor.checks, editor.screen, editor.program
    if ending == "escape":
        log("Escape ends the program")
        scr.key("Escape")
        started = time.monotonic()
        status = program.wait_exit(5)
        took = time.monotonic() - started
        c.check(status == 0, "exit status 0 after Escape", "status %s" % status)
        # Wine without a window manager waits 2 s for one to withdraw the closing full-screen
        # window (with openbox running it ends in 0.13 s; platform/README.md).
        limit = 3.0 if editor.wine else 1.0
        c.check(took <= limit, "ended within %g s" % limit, "%.2f s" % took)
    elif ending == "sigint":
        log("SIGINT (Ctrl+C in a terminal) ends the program")
        program.signal(signal.SIGINT)
        status = program.wait_exit(5)
        c.check(status == 0, "exit status 0 after SIGINT", "status %s" % status)
    elif ending == "sigterm":
        log("SIGTERM with the popup open ends the program")
        c.check(editor.popup_edges(editor.shot()) is True, "popup open before SIGTERM")
        program.signal(signal.SIGTERM)
        started = time.monotonic()
        status = program.wait_exit(5)
        took = time.monotonic() - started
        c.check(status == 0, "exit status 0 after SIGTERM", "status %s" % status)
        c.check(took <= 1.0, "ended within one second", "%.2f s" % took)
    elif ending == "close" and editor.wine:
        # Under Win32 the window manager's close request is the system command SC_CLOSE (as
        # the taskbar's "Close window" is), which the program's window procedure swallows like
        # Alt+F4: the program runs on. WM_CLOSE from outside, as "End task" sends it (taskkill
        # without /f), ends it.
        log("the window manager's close request is a swallowed system command under Win32")
        ids = scr.find_window("Cartograph")
        c.check(len(ids) == 1, "one window named Cartograph", "ids %s" % ids)
        send_close_request(scr.display, ids[0])
        time.sleep(1.0)
        c.check(program.running(), "the program runs on after the close request")
        editor.wait_toolbar("shown" if editor.toolbar_state(editor.shot()) == "shown" else "hidden")
        log("WM_CLOSE from outside (taskkill) ends the program")
        scr.run("wine", "taskkill", "/im", "cartograph.exe", timeout=30)
        status = program.wait_exit(5)
        c.check(status == 0, "exit status 0 after WM_CLOSE", "status %s" % status)
    elif ending == "close":
        # No window manager runs here: the test sends the close request itself, as the
        # WM_DELETE_WINDOW client message a window manager sends when the user closes a window.
        log("the window manager's close request ends the program")
        ids = scr.find_window("Cartograph")
        c.check(len(ids) == 1, "one window named Cartograph", "ids %s" % ids)
        send_close_request(scr.display, ids[0])
        status = program.wait_exit(5)
        c.check(status == 0, "exit status 0 after the close request", "status %s" % status)
    elif ending == "exit":
        log("the Exit button ends the program")
        x = editor.looks.buttons["Exit"] + 32
        if editor.toolbar_state(editor.shot()) != "shown":
            show_toolbar(editor, x)
        scr.move(x, 32)
        editor.wait_button("Exit", "hovered")
        scr.click(1)
        status = program.wait_exit(5)
        c.check(status == 0, "exit status 0 after Exit", "status %s" % status)
    stderr = program.stderr().strip()
    if editor.expected_stderr:
        lines = stderr.splitlines()
        c.check(lines and all(re.match(editor.expected_stderr, line) for line in lines),
                "stderr says only which images could not be loaded", stderr[-500:])
    else:
        c.check(not stderr, "nothing on stderr", stderr[-500:])


def run(args):
    require_tools()
    width, height = (int(v) for v in args.size.split("x"))
    workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-e2e-")
    os.makedirs(workdir, exist_ok=True)
    checks = Checks("e2e %s %s at %s" % (args.scenario, args.ending, args.size))
    looks = Looks(os.path.join(args.resources, "Resources"), width, height)
    cwd = args.cwd or SOURCE_DIR
    if args.cwd == "empty":
        cwd = tempfile.mkdtemp(prefix="elsewhere-", dir=workdir)
    if args.scenario == "noresources" and not args.cwd:
        cwd = tempfile.mkdtemp(prefix="elsewhere-", dir=workdir)
    scenario = {"session": scenario_session, "resources": scenario_resources,
                "noresources": scenario_noresources, "golden": scenario_golden}[args.scenario]
    binary = os.path.abspath(args.binary)
    if args.wine and not os.path.exists(binary):
        log("SKIPPED: %s is not built (tools/windows-build.sh i686 builds it)" % binary)
        return 77
    if args.scenario == "noresources":
        binary = without_resources(binary, workdir)
    with Screen(width, height, workdir) as screen:
        launcher = []
        if args.wine:
            prefix = wine_prefix(args.wine, workdir, screen.env)
            screen.env.update(WINEPREFIX=prefix, WINEDEBUG="-all")
            launcher = ["wine"]
        if args.scenario == "golden":
            # The references are the software renderer's pictures, whatever driver the
            # environment asks for.
            for variable in ("SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"):
                screen.env.pop(variable, None)
        # One program per ending, one after the other on the same screen.
        for ending in args.ending.split(","):
            # The pointer starts away from the toolbar, in the middle of the screen.
            screen.move(width // 2, height // 2)
            argv = launcher + [binary]
            with Program(screen, argv, cwd, "cartograph-" + ending) as program:
                editor = Editor(screen, program, looks, checks, args.screenshots, bool(args.wine))
                try:
                    scenario(editor, ending)
                except Failure as failure:
                    if not getattr(failure, "counted", False):
                        checks.failed += 1  # a wait that timed out
                    path = screen.save_last("failure-%s-%s.png" % (args.scenario, ending))
                    log("last screenshot: %s; program stderr: %s"
                        % (path, program.stderr().strip()[-800:]))
                    checks.summary()
                    raise
                finally:
                    if args.wine:   # Wine's own processes for the prefix go with the program
                        subprocess.run(["wineserver", "-k"], env=screen.env, timeout=30)
    return checks.summary()


def parse():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--binary", required=True)
    p.add_argument("--size", default="1920x1080")
    p.add_argument("--scenario", default="session",
                   choices=["session", "resources", "noresources", "golden"])
    p.add_argument("--wine", metavar="TEMPLATE",
                   help="run the binary (a Windows program) with Wine, in a copy of this prefix")
    p.add_argument("--ending", default="escape",
                   help="how the program is ended: escape, sigterm, sigint, close or exit; "
                        "several separated by commas run the program once for each")
    p.add_argument("--cwd", help="working directory of the program; 'empty' for a new empty one")
    p.add_argument("--resources", default=SOURCE_DIR, help="folder holding Resources/")
    p.add_argument("--workdir")
    p.add_argument("--screenshots")
    return p.parse_args()


if __name__ == "__main__":
    main_guard(lambda: run(parse()))
