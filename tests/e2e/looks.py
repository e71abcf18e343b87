"""What the editor screen should look like, worked out from the program's own GUI images: the
toolbar, its buttons at rest and hovered, the New Map popup's panel and fields. Screenshots are
compared with these expectations by mean colour error over a region, so a fault shows as a model
that fits worse than another one (an untextured toolbar, a button still translucent, an icon
still small), not as a single pixel that happens to differ.

Geometry and colours are the editor's: a black clear colour, the toolbar 64 rows high at offset
0 (shown) or -48 (hidden) drawn with the "field" image at alpha 0.5, buttons 64 x 64 with the
"buttonfield" image at alpha 0.5 and the icon in 16..48 at rest, alpha 1 and the icon in 8..56
while hovered; the popup a 400 x 400 panel centred in the window carrying the "field" image at
alpha 0.25 over a black backdrop at alpha 0.5, with fields at alpha 0.5 (inactive) or 0.75
(active) white.
"""

import os
import struct
import subprocess

from harness import CONVERT, Failure, Image

TOOLBAR_HEIGHT = 64
HIDDEN_OFFSET = -48
BUTTONS = {"Action": 0, "New": 96, "Save": 160, "Open": 224}  # x; Exit sits at W - 64
REST, HOVER = (0.5, 16), (1.0, 8)  # (body alpha, icon inset) of a toolbar button


def load_vnt(path):
    """Decodes a .vnt image (magic "VNT1", little-endian payload length, then the image)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"VNT1":
        raise Failure("%s is not a VNT1 image" % path)
    (size,) = struct.unpack("<I", data[4:8])
    out = subprocess.run([CONVERT, "-", "-depth", "8", "pam:-"], input=data[8:8 + size],
                         capture_output=True, timeout=20)
    if out.returncode != 0:
        raise Failure("cannot decode %s" % path)
    return Image.from_netpbm(out.stdout)


class Texture:
    """An image sampled the way a stretched quad shows it: each screen pixel takes the mean of
    the texels under its footprint (straight alpha, weighted by alpha)."""

    def __init__(self, image):
        self.image = image
        self.w, self.h = image.width, image.height

    def sample(self, u0, v0, u1, v1):
        """Colour and alpha (0..1) over the footprint u0..u1, v0..v1 in 0..1 texture space."""
        x0 = int(u0 * self.w)
        y0 = int(v0 * self.h)
        x1 = max(x0 + 1, int(round(u1 * self.w)))
        y1 = max(y0 + 1, int(round(v1 * self.h)))
        x1, y1 = min(x1, self.w), min(y1, self.h)
        x0, y0 = min(x0, self.w - 1), min(y0, self.h - 1)
        r = g = b = a = 0.0
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                pr, pg, pb = self.image.pixel(x, y)
                pa = self.image.alpha_at(x, y) / 255.0
                r, g, b, a, n = r + pr * pa, g + pg * pa, b + pb * pa, a + pa, n + 1
        if a == 0:
            return (0.0, 0.0, 0.0), 0.0
        return (r / a, g / a, b / a), a / n


def blend(dst, rgb, alpha):
    return tuple(s * alpha + d * (1 - alpha) for s, d in zip(rgb, dst))


def draw_quad(dst, px, py, qx, qy, qw, qh, texture, alpha):
    """Blends pixel (px, py) of a quad at (qx, qy) sized qw x qh, textured (or white when
    texture is None), with the vertex alpha `alpha`."""
    if not (qx <= px < qx + qw and qy <= py < qy + qh):
        return dst
    if texture is None:
        return blend(dst, (255.0, 255.0, 255.0), alpha)
    rgb, a = texture.sample((px - qx) / qw, (py - qy) / qh,
                            (px + 1 - qx) / qw, (py + 1 - qy) / qh)
    return blend(dst, rgb, a * alpha)


class Looks:
    """The expected screen, pixel by pixel, for the states the tests check."""

    def __init__(self, resources, width, height):
        gui = os.path.join(resources, "Gui")
        self.width, self.height = width, height
        self.field = Texture(load_vnt(os.path.join(gui, "field.vnt")))
        self.button = Texture(load_vnt(os.path.join(gui, "buttonfield.vnt")))
        self.icons = {name: Texture(load_vnt(os.path.join(gui, "icon%s.vnt" % name.lower())))
                      for name in ("Action", "New", "Save", "Open", "Exit")}
        self.buttons = dict(BUTTONS, Exit=width - 64)

    def toolbar(self, x, y, offset, textured=True):
        return draw_quad((0.0, 0.0, 0.0), x, y, 0, offset, self.width, TOOLBAR_HEIGHT,
                         self.field if textured else None, 0.5)

    def toolbar_with_buttons(self, x, y, offset, looks=None, textured=True):
        """The toolbar and its five buttons; `looks` maps a button name to (alpha, inset),
        REST for every button not named."""
        colour = self.toolbar(x, y, offset, textured)
        for name, bx in self.buttons.items():
            if bx <= x < bx + 64:
                alpha, inset = (looks or {}).get(name, REST)
                colour = draw_quad(colour, x, y, bx, offset, 64, 64,
                                   self.button if textured else None, alpha)
                if textured:
                    colour = draw_quad(colour, x, y, bx + inset, offset + inset,
                                       64 - 2 * inset, 64 - 2 * inset, self.icons[name], 1.0)
        return colour

    # The New Map popup
    def popup_origin(self):
        # Halves are integer divisions, as the popup's layout takes them.
        return self.width // 2 - 200, self.height // 2 - 200

    def panel(self, x, y):
        # The black backdrop at alpha 0.5 over the black clear colour leaves black.
        px, py = self.popup_origin()
        return draw_quad((0.0, 0.0, 0.0), x, y, px, py, 400, 400, self.field, 0.25)

    def field_rect(self, which):
        """(x, y, w, h) of the Width or Height field."""
        px, py = self.popup_origin()
        return (px + 32, py + 88 if which == "Width" else py + 152, 336, 24)

    def ok_rect(self):
        px, py = self.popup_origin()
        return (px + 168, py + 304, 64, 64)

    def field_body(self, x, y, active):
        """A text field's body where no text covers it."""
        return blend(self.panel(x, y), (255.0, 255.0, 255.0), 0.75 if active else 0.5)


def region_error(image, model, x0, y0, x1, y1, step=1):
    """Mean absolute difference per channel (0..255) between the screenshot and model(x, y)
    over the rectangle, taking every `step`-th pixel in both directions."""
    total, count = 0.0, 0
    for y in range(y0, y1, step):
        for x in range(x0, x1, step):
            seen = image.pixel(x, y)
            want = model(x, y)
            total += sum(abs(s - w) for s, w in zip(seen, want))
            count += 3
    return total / count


def best_fit(image, models, rect, step=1):
    """Errors of each named model over rect, sorted best first: [(error, name), ...]."""
    x0, y0, x1, y1 = rect
    return sorted((region_error(image, m, x0, y0, x1, y1, step), name)
                  for name, m in models.items())


# Text: black glyphs on a light field. A column is ink when a pixel in it is darker than this
# (the field body is at least ~150 bright; antialiased glyph edges in between are not counted).
INK_LIMIT = 90


def ink_columns(image, rect):
    x, y, w, h = rect
    return [any(sum(image.pixel(cx, cy)) / 3 < INK_LIMIT for cy in range(y + 1, y + h - 1))
            for cx in range(x, x + w)]


def ink_runs(image, rect):
    """Runs of ink columns in the field as (first, last) x relative to the field: one run per
    digit glyph, and one for the caret bar when it shows."""
    runs, start = [], None
    columns = ink_columns(image, rect)
    for i, ink in enumerate(columns + [False]):
        if ink and start is None:
            start = i
        elif not ink and start is not None:
            runs.append((start, i - 1))
            start = None
    return runs


def ink_mask(image, rect):
    """The set of dark pixels in the field, relative to its corner."""
    x, y, w, h = rect
    return {(cx - x, cy - y) for cy in range(y, y + h) for cx in range(x, x + w)
            if sum(image.pixel(cx, cy)) / 3 < INK_LIMIT}
