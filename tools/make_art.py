#!/usr/bin/python3
"""Draws every image TOLVARUN loads from res/ and installs its two fonts.

    /usr/bin/python3 tools/make_art.py           # fonts, images, contact sheet
    /usr/bin/python3 tools/make_art.py --check   # only verify what is committed

The app runs at content scale 2.0, so an image of W x H points is drawn as
2W x 2H pixels. Sizes in ASSETS are in points; the app positions its sprites
from these sizes, so changing one changes the layout.

Everything is vector drawing with cairo; text is drawn from the glyph outlines
of the fonts this script installs under fonts/, so the output depends only on
this file, those fonts and the cairo version. Deterministic: no clock, seeded
randomness only.

The designer draws the board's grid from files written beside
res/base_scale.png; after drawing that image again, run
    build/tools/describe_repeats res/base_scale.png
(a test fails while they no longer match it).

Debian packages: python3-cairo python3-fonttools fonts-liberation2
fonts-manrope (scripts/install-deps lists them). Run it with Debian's
/usr/bin/python3, which is where python3-cairo installs.
"""

import math
import os
import random
import shutil
import struct
import sys

import cairo
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCALE = 2.0  # pixels per point
CONTACT_SHEET = "tools/contact-sheet.png"

# Installed name, Debian's file, licence beside it, Debian's licence text.
FONTS = [
    ("fonts/arial.ttf",
     "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     "fonts/LICENSE-LiberationSans.txt",
     "/usr/share/doc/fonts-liberation2/copyright"),
    ("fonts/Diamante-ExtraBold.ttf",
     "/usr/share/fonts/truetype/manrope/Manrope-ExtraBold.ttf",
     "fonts/LICENSE-Manrope.txt",
     "/usr/share/doc/fonts-manrope/copyright"),
]


# --------------------------------------------------------------------------
# Fonts and text


def install_fonts():
    """Copies the stand-in faces under the names the app asks for. When the
    Debian packages are missing, the committed copies are used as they are."""
    for target, source, licence, licence_source in FONTS:
        for dst, src in ((target, source), (licence, licence_source)):
            dst = os.path.join(ROOT, dst)
            if os.path.exists(src):
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                shutil.copyfile(src, dst)
            elif not os.path.exists(dst):
                sys.exit("make_art: %s is missing and %s is not installed" % (dst, src))


class CairoPen(BasePen):
    """Turns glyph outlines (font units, y up) into a cairo path (y down)."""

    def __init__(self, glyph_set, ctx, x, y, k):
        super().__init__(glyph_set)
        self.ctx, self.x, self.y, self.k = ctx, x, y, k

    def _pt(self, p):
        return self.x + p[0] * self.k, self.y - p[1] * self.k

    def _moveTo(self, p):
        self.ctx.move_to(*self._pt(p))

    def _lineTo(self, p):
        self.ctx.line_to(*self._pt(p))

    def _curveToOne(self, a, b, c):
        self.ctx.curve_to(*self._pt(a), *self._pt(b), *self._pt(c))

    def _closePath(self):
        self.ctx.close_path()


class Face:
    def __init__(self, path):
        self.tt = TTFont(path)
        self.glyph_set = self.tt.getGlyphSet()
        self.cmap = self.tt.getBestCmap()
        self.upem = self.tt["head"].unitsPerEm
        self.hmtx = self.tt["hmtx"]
        self.cap_height = self.tt["OS/2"].sCapHeight / self.upem
        self.kern = {}
        if "kern" in self.tt:
            for table in self.tt["kern"].kernTables:
                self.kern.update(getattr(table, "kernTable", {}))

    def _glyphs(self, text):
        return [self.cmap.get(ord(c), ".notdef") for c in text]

    def _advances(self, names, size, tracking):
        k = size / self.upem
        out = []
        for i, name in enumerate(names):
            adv = self.hmtx[name][0]
            if i + 1 < len(names):
                adv += self.kern.get((name, names[i + 1]), 0)
            out.append(adv * k + tracking)
        return out

    def width(self, text, size, tracking=0.0):
        names = self._glyphs(text)
        return sum(self._advances(names, size, tracking)) - (tracking if names else 0)

    def draw(self, ctx, text, x, y, size, align="left", tracking=0.0):
        """Fills text with the current source; y is the baseline."""
        names = self._glyphs(text)
        w = self.width(text, size, tracking)
        x -= {"left": 0, "center": w / 2, "right": w}[align]
        k = size / self.upem
        for name, adv in zip(names, self._advances(names, size, tracking)):
            self.glyph_set[name].draw(CairoPen(self.glyph_set, ctx, x, y, k))
            x += adv
        ctx.fill()
        return w

    def wrap(self, text, size, max_width):
        lines, line = [], ""
        for word in text.split():
            trial = word if not line else line + " " + word
            if self.width(trial, size) <= max_width or not line:
                line = trial
            else:
                lines.append(line)
                line = word
        if line:
            lines.append(line)
        return lines


SANS = None  # fonts/arial.ttf
DISPLAY = None  # fonts/Diamante-ExtraBold.ttf


# --------------------------------------------------------------------------
# Drawing helpers (points; y down unless a function says otherwise)


def colour(hexcode, alpha=1.0):
    h = hexcode.lstrip("#")
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, alpha)


def src(ctx, hexcode, alpha=1.0):
    ctx.set_source_rgba(*colour(hexcode, alpha))


def canvas(w, h):
    """A transparent surface of w x h points and a context drawing in points."""
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, round(w * SCALE), round(h * SCALE))
    ctx = cairo.Context(surf)
    ctx.scale(SCALE, SCALE)
    return surf, ctx


def rrect(ctx, x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def vgradient(y0, y1, stops):
    g = cairo.LinearGradient(0, y0, 0, y1)
    for offset, hexcode, alpha in stops:
        g.add_color_stop_rgba(offset, *colour(hexcode, alpha))
    return g


def soft_shadow(ctx, shape, dx=0.0, dy=2.0, alpha=0.35, spread=3.0, steps=6):
    """A cheap blurred drop shadow: the shape filled a few times, growing."""
    for i in range(steps, 0, -1):
        ctx.save()
        ctx.translate(dx, dy)
        shape(ctx, spread * i / steps)
        ctx.set_source_rgba(0, 0, 0, alpha / steps)
        ctx.fill()
        ctx.restore()


def text(ctx, face, s, x, y, size, hexcode="#ffffff", alpha=1.0, align="left", tracking=0.0):
    src(ctx, hexcode, alpha)
    return face.draw(ctx, s, x, y, size, align, tracking)


def text_mid(ctx, face, s, x, cy, size, hexcode="#ffffff", alpha=1.0, align="center", tracking=0.0):
    """Text whose capitals are vertically centred on cy."""
    return text(ctx, face, s, x, cy + face.cap_height * size / 2, size, hexcode, alpha, align, tracking)


def paint_surface(ctx, surf, x, y, scale=1.0, alpha=1.0, rotation=0.0, tint=None):
    """Paints a drawn image (pixels at SCALE) centred at (x, y) in points,
    scaled and turned clockwise by rotation degrees; tint multiplies its
    colours, as a sprite's colour does in the app."""
    w, h = surf.get_width() / SCALE, surf.get_height() / SCALE
    ctx.save()
    ctx.translate(x, y)
    ctx.rotate(math.radians(rotation))
    ctx.scale(scale / SCALE, scale / SCALE)
    ctx.translate(-w * SCALE / 2, -h * SCALE / 2)
    if tint:
        ctx.push_group()
        ctx.set_source_surface(surf, 0, 0)
        ctx.paint()
        ctx.set_operator(cairo.OPERATOR_MULTIPLY)
        ctx.set_source_rgb(*[c / 255 for c in tint])
        ctx.paint()
        tinted = ctx.pop_group()
        ctx.push_group()
        ctx.set_source(tinted)
        ctx.mask_surface(surf, 0, 0)
        ctx.pop_group_to_source()
        ctx.paint_with_alpha(alpha)
    else:
        ctx.set_source_surface(surf, 0, 0)
        ctx.get_source().set_filter(cairo.FILTER_GOOD)
        ctx.paint_with_alpha(alpha)
    ctx.restore()


# --------------------------------------------------------------------------
# Track parts. Drawn in the part's own node space: origin bottom left, y up,
# in points. A part's content size is its image size in points; the app puts
# its two fit points (the ends that snap) at fixed places derived from that
# size, and every lane, line and kerb runs exactly to those ends with the
# same cross-section, so that snapped parts continue one another.

TRACK_HALF = 22.5  # half the track width: fit points sit on the centreline
KERB = 18.5  # inner edge of the kerbs
EDGE_LINE = 16.6  # the white line beside each kerb
SLOT = 8.6  # guide slot of each lane, either side of the centre
DASH_PERIOD = 12.0
KERB_PERIOD = 8.0
ASPHALT = "#474b53"
KERB_RED = "#d8262e"
KERB_WHITE = "#f3f3f1"
LINE_WHITE = "#f4f4f2"
GROOVE = "#17191c"
RAIL = "#a8afb8"
EXTEND = 0.6  # drawn beyond each end, under the neighbour, to hide the seam

PART_SIZES = {  # points; fit points follow from these
    "start": (60, 45),
    "straight": (60, 45),
    "corner": (65, 58.5),
    "wave": (72, 54),
    "slope": (60, 45),
    "bank": (60, 45),
    "changer": (106, 45),
    "jump": (72, 45),
}
PART_ORDER = ["start", "straight", "corner", "wave", "slope", "bank", "changer", "jump"]


def fit_points(kind):
    """(position, inward direction) of fit A and fit B, as the app sets them."""
    w, h = PART_SIZES[kind]
    if kind == "changer":
        return ((23, h / 2), (1, 0)), ((w - 23, h / 2), (-1, 0))
    if kind == "corner":
        return ((0, 22.5), (1, 0)), ((w - 15.75, h - 15.75), (-1, -1))
    if kind == "wave":
        return ((0, h - 22.5), (1, 0)), ((w, h - 22.5), (-1, 0))
    return ((0, h / 2), (1, 0)), ((w, h / 2), (-1, 0))


class Centreline:
    """Dense samples (x, y, tangent) along a track's centreline, with the
    arc length s measured from the first fit point."""

    def __init__(self):
        self.pts = []

    def line(self, p0, p1, step=0.2):
        n = max(1, int(math.ceil(math.dist(p0, p1) / step)))
        tx, ty = (p1[0] - p0[0]), (p1[1] - p0[1])
        d = math.hypot(tx, ty)
        for i in range(n + 1):
            if i == 0 and self.pts:
                continue
            t = i / n
            self.pts.append((p0[0] + tx * t, p0[1] + ty * t, tx / d, ty / d))

    def arc(self, c, r, a0, a1, step=0.2):
        """Counter-clockwise from angle a0 to a1 (degrees) around c."""
        n = max(1, int(math.ceil(r * math.radians(abs(a1 - a0)) / step)))
        for i in range(n + 1):
            if i == 0 and self.pts:
                continue
            a = math.radians(a0 + (a1 - a0) * i / n)
            self.pts.append((c[0] + r * math.cos(a), c[1] + r * math.sin(a), -math.sin(a), math.cos(a)))

    def finish(self, ext_start, ext_end):
        s, out = 0.0, []
        for i, p in enumerate(self.pts):
            if i:
                s += math.dist(self.pts[i - 1][:2], p[:2])
            out.append(s)
        self.s = [v - ext_start for v in out]
        self.length = out[-1] - ext_start - ext_end
        return self

    def offset(self, i, o):
        x, y, tx, ty = self.pts[i]
        return x - ty * o, y + tx * o

    def edge_lengths(self, o):
        """Arc length along the line offset by o, zero at the first fit point."""
        acc, out = 0.0, [0.0]
        for i in range(1, len(self.pts)):
            acc += math.dist(self.offset(i - 1, o), self.offset(i, o))
            out.append(acc)
        i0 = min(range(len(self.s)), key=lambda i: abs(self.s[i]))
        i1 = min(range(len(self.s)), key=lambda i: abs(self.s[i] - self.length))
        base = out[i0]
        return [v - base for v in out], out[i1] - base


def band(ctx, cl, o1, o2, i0=0, i1=None):
    i1 = len(cl.pts) - 1 if i1 is None else i1
    for i in range(i0, i1 + 1):
        ctx.line_to(*cl.offset(i, o2))
    for i in range(i1, i0 - 1, -1):
        ctx.line_to(*cl.offset(i, o1))
    ctx.close_path()


def runs(cl, keep):
    """Index ranges where keep(s) holds."""
    out, start = [], None
    for i, s in enumerate(cl.s):
        if keep(s):
            start = i if start is None else start
        elif start is not None:
            out.append((start, i - 1))
            start = None
    if start is not None:
        out.append((start, len(cl.s) - 1))
    return out


def stroke_offset(ctx, cl, o, width, hexcode, keep=lambda s: True, alpha=1.0):
    for i0, i1 in runs(cl, keep):
        if i1 <= i0:
            continue
        ctx.new_path()
        for i in range(i0, i1 + 1):
            ctx.line_to(*cl.offset(i, o))
        ctx.set_line_width(width)
        ctx.set_line_cap(cairo.LINE_CAP_BUTT)
        src(ctx, hexcode, alpha)
        ctx.stroke()


def periodic(s, length, period, duty=0.5):
    """True on the marks of a pattern with whole periods over the length and a
    half mark at each end: two parts end to end complete each other's mark."""
    n = max(1, round(length / period))
    p = length / n
    k = round(s / p)
    return abs(s - k * p) < p * duty / 2


def draw_track(ctx, cl, surface=None, dashes=lambda s: True, slots=lambda s: True,
               kerbs=lambda s: True, lines=lambda s: True):
    """The standard cross-section along cl; surface(ctx, cl) paints markings
    on the asphalt before lines, slots and kerbs go over them."""
    ctx.new_path()
    band(ctx, cl, -TRACK_HALF, TRACK_HALF)
    src(ctx, ASPHALT)
    ctx.fill()
    if surface:
        surface(ctx, cl)
    for side in (-1, 1):
        stroke_offset(ctx, cl, side * EDGE_LINE, 0.9, LINE_WHITE, lines)
    L = cl.length
    p = L / max(1, round(L / DASH_PERIOD))
    # whole dashes only: a dash is kept or dropped by where its middle lies
    stroke_offset(ctx, cl, 0, 1.1, LINE_WHITE,
                  lambda s: dashes(round(s / p) * p) and periodic(s, L, DASH_PERIOD))
    for side in (-1, 1):
        stroke_offset(ctx, cl, side * SLOT, 2.6, RAIL, slots)
        stroke_offset(ctx, cl, side * SLOT, 1.1, GROOVE, slots)
    for side in (-1, 1):
        mid = side * (KERB + TRACK_HALF) / 2
        edge_s, edge_len = cl.edge_lengths(mid)
        for i0, i1 in runs(cl, kerbs):
            ctx.new_path()
            band(ctx, cl, side * KERB, side * TRACK_HALF, i0, i1)
            src(ctx, KERB_WHITE)
            ctx.fill()
            red = [i for i in range(i0, i1 + 1) if periodic(edge_s[i], edge_len, KERB_PERIOD)]
            for j0, j1 in _ranges(red):
                ctx.new_path()
                band(ctx, cl, side * KERB, side * TRACK_HALF, j0, min(j1 + 1, i1))
                src(ctx, KERB_RED)
                ctx.fill()
            # a thin shadow line where the kerb meets the asphalt
            stroke_offset(ctx, cl, side * (KERB + 0.2), 0.4, "#000000",
                          lambda s, a=cl.s[i0], b=cl.s[i1]: a <= s <= b, 0.25)


def _ranges(indices):
    out = []
    for i in indices:
        if out and i == out[-1][1] + 1:
            out[-1][1] = i
        else:
            out.append([i, i])
    return out


def part_canvas(kind):
    w, h = PART_SIZES[kind]
    surf, ctx = canvas(w, h)
    ctx.translate(0, h)
    ctx.scale(1, -1)  # node space: y up
    return surf, ctx, w, h


def straight_line(x0, x1, y):
    cl = Centreline()
    cl.line((x0 - EXTEND, y), (x1 + EXTEND, y))
    return cl


def envelope(s, L, margin):
    """0 at both ends, 1 in the middle: lets effects fade out before the
    ends, which must look like every other end."""
    if s <= margin or s >= L - margin:
        return 0.0
    return math.sin(math.pi * (s - margin) / (L - 2 * margin))


def draw_start(kind="start"):
    surf, ctx, w, h = part_canvas(kind)
    cl = straight_line(0, w, h / 2).finish(EXTEND, EXTEND)

    def marks(ctx, cl):
        # chequered finish line across both lanes
        x0, sq = w / 2 + 6, 2.25
        rows = int(round(2 * KERB / sq))
        for col in range(2):
            for r in range(rows):
                y = h / 2 - KERB + r * sq
                src(ctx, "#ffffff" if (r + col) % 2 == 0 else "#15171a")
                ctx.rectangle(x0 + col * sq, y, sq, sq)
                ctx.fill()
        # starting boxes, one per lane
        ctx.set_line_width(1.0)
        src(ctx, "#ffffff", 0.9)
        for cy in (h / 2 + SLOT, h / 2 - SLOT):
            bx = w / 2 - 16
            ctx.move_to(bx + 7, cy + 5.5)
            ctx.line_to(bx, cy + 5.5)
            ctx.line_to(bx, cy - 5.5)
            ctx.line_to(bx + 7, cy - 5.5)
            ctx.stroke()

    draw_track(ctx, cl, surface=marks, dashes=lambda s: not (w / 2 - 24 < s < w / 2 + 12))
    return surf


def draw_straight():
    surf, ctx, w, h = part_canvas("straight")
    draw_track(ctx, straight_line(0, w, h / 2).finish(EXTEND, EXTEND))
    return surf


CORNER_R = 20.25 / (1 - math.cos(math.radians(45)))  # centreline radius
CORNER_LEAD = 65 - 15.75 - CORNER_R * math.sin(math.radians(45))  # short straight before the bend


def draw_corner():
    surf, ctx, w, h = part_canvas("corner")
    cl = Centreline()
    cl.line((-EXTEND, 22.5), (CORNER_LEAD, 22.5))
    cl.arc((CORNER_LEAD, 22.5 + CORNER_R), CORNER_R, -90, -45)
    ex, ey = cl.pts[-1][:2]
    d = math.sqrt(0.5)
    cl.line((ex, ey), (ex + EXTEND * d, ey + EXTEND * d))
    cl.finish(EXTEND, EXTEND)
    # nothing may show beyond the exit cut: clip to the part's outline
    ctx.move_to(0, 0)
    ctx.line_to(0, h)
    ctx.line_to(w - 31.66 - EXTEND * d, h)
    ctx.line_to(w, h - 31.66 - EXTEND * d)
    ctx.line_to(w, 0)
    ctx.close_path()
    ctx.clip()
    draw_track(ctx, cl)
    return surf


def xramp(x0, x1, f, n=72):
    """A horizontal gradient sampled from f(x) -> (r, g, b, a)."""
    g = cairo.LinearGradient(x0, 0, x1, 0)
    for k in range(n + 1):
        g.add_color_stop_rgba(k / n, *f(x0 + (x1 - x0) * k / n))
    return g


def shade(v, lit=0.16, dark=0.28):
    """White for v > 0, black for v < 0, as a translucent colour."""
    return (1, 1, 1, lit * v) if v > 0 else (0, 0, 0, dark * -v)


def draw_wave():
    surf, ctx, w, h = part_canvas("wave")
    y = h - 22.5
    cl = straight_line(0, w, y).finish(EXTEND, EXTEND)
    base = h - 45

    def height(x):  # 0 at both ends and in the middle, two crests between
        if x <= 6 or x >= w - 6:
            return 0.0
        return (1 - math.cos(4 * math.pi * (x - 6) / (w - 12))) / 2

    def rising(x):  # slope of height(), -1 .. 1
        if x <= 6 or x >= w - 6:
            return 0.0
        return math.sin(4 * math.pi * (x - 6) / (w - 12))

    # side wall seen below the raised track, taller under each crest
    ctx.new_path()
    ctx.move_to(0, base)
    for i in range(int(w * 4) + 1):
        ctx.line_to(i / 4, base - 0.8 - 7.5 * height(i / 4))
    ctx.line_to(w, base)
    ctx.close_path()
    ctx.set_source(vgradient(base, 0, [(0, "#7c1b20", 1), (1, "#4e1013", 1)]))
    ctx.fill_preserve()
    ctx.set_source(xramp(0, w, lambda x: shade(-rising(x), 0.10, 0.25)))
    ctx.fill()
    stroke = lambda x: (1, 1, 1, 0.35 * height(x))
    ctx.set_source(xramp(0, w, stroke))
    ctx.rectangle(0, base - 0.8, w, 0.8)
    ctx.fill()

    def shading(ctx, cl):
        # light on the faces climbing to the right, shade on the others
        ctx.rectangle(0, y - TRACK_HALF, w, 2 * TRACK_HALF)
        ctx.set_source(xramp(0, w, lambda x: shade(rising(x))))
        ctx.fill()

    draw_track(ctx, cl, surface=shading)
    ctx.rectangle(0, y - TRACK_HALF, w, 2 * TRACK_HALF)
    ctx.set_source(xramp(0, w, lambda x: shade(rising(x), 0.05, 0.14)))
    ctx.fill()
    return surf


def chevrons(ctx, x0, x1, cy, half, n, hexcode, alpha, thick=1.6):
    step = (x1 - x0) / n
    ctx.set_line_width(thick)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    for k in range(n):
        x = x0 + step * (k + 0.5)
        ctx.move_to(x - half * 0.6, cy + half)
        ctx.line_to(x + half * 0.4, cy)
        ctx.line_to(x - half * 0.6, cy - half)
        src(ctx, hexcode, alpha)
        ctx.stroke()


def draw_slope():
    surf, ctx, w, h = part_canvas("slope")
    cl = straight_line(0, w, h / 2).finish(EXTEND, EXTEND)

    def rise(ctx, cl):
        # brighter towards the top of the climb, back to the common tone at the ends
        ctx.rectangle(0, h / 2 - TRACK_HALF, w, 2 * TRACK_HALF)
        ctx.set_source(xramp(0, w, lambda x: (1, 1, 1, 0.2 * envelope(x, w, 3) * min(1.0, x / (w * 0.65)))))
        ctx.fill()
        for cy in (h / 2 + SLOT + 4.1, h / 2 + SLOT - 4.1, h / 2 - SLOT + 4.1, h / 2 - SLOT - 4.1):
            chevrons(ctx, 10, w - 10, cy, 2.3, 4, "#ffd23f", 0.9, 1.25)

    draw_track(ctx, cl, surface=rise)
    return surf


def draw_bank():
    surf, ctx, w, h = part_canvas("bank")
    cl = straight_line(0, w, h / 2).finish(EXTEND, EXTEND)
    across = vgradient(h / 2 - TRACK_HALF, h / 2 + TRACK_HALF,
                       [(0, "#000000", 0.34), (0.5, "#000000", 0), (0.5, "#ffffff", 0), (1, "#ffffff", 0.22)])
    along = xramp(0, w, lambda x: (0, 0, 0, envelope(x, w, 3)))

    def tilt(ctx, cl):
        # the surface leans: lit on its high (upper) side, shaded on the low side
        ctx.set_source(across)
        ctx.mask(along)
        ctx.set_line_width(1.3)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        for x in (w / 2 - 16, w / 2, w / 2 + 16):
            for cy in (h / 2 - SLOT - 4.2, h / 2 - SLOT + 4.2, h / 2 + SLOT - 4.2, h / 2 + SLOT + 4.2):
                ctx.move_to(x - 2.4, cy - 1.1)
                ctx.line_to(x, cy + 1.4)
                ctx.line_to(x + 2.4, cy - 1.1)
                src(ctx, "#7fd3ff", 0.9)
                ctx.stroke()

    draw_track(ctx, cl, surface=tilt)
    # the raised high side gets a blue safety band where the bank is steepest
    ctx.save()
    ctx.rectangle(0, h / 2 + KERB, w, TRACK_HALF - KERB)
    ctx.clip()
    ctx.new_path()
    for i in range(-8, int(w) + 8, 4):
        ctx.move_to(i, h / 2 + KERB)
        ctx.line_to(i + 4, h / 2 + TRACK_HALF)
        ctx.line_to(i + 6, h / 2 + TRACK_HALF)
        ctx.line_to(i + 2, h / 2 + KERB)
        ctx.close_path()
    ctx.set_source(colour_pattern("#1d6fd1"))
    ctx.mask(xramp(0, w, lambda x: (0, 0, 0, 1.0 if 9 <= x <= w - 9 else 0.0), 2 * int(w)))
    ctx.restore()
    return surf


def colour_pattern(hexcode, alpha=1.0):
    return cairo.SolidPattern(*colour(hexcode, alpha))


def hazard(ctx, x, y0, y1, width):
    ctx.save()
    ctx.rectangle(x, y0, width, y1 - y0)
    ctx.clip()
    src(ctx, "#ffd23f")
    ctx.paint()
    src(ctx, "#15171a")
    for k in range(-2, int((y1 - y0) / 3) + 3):
        yy = y0 + k * 3
        ctx.move_to(x, yy)
        ctx.line_to(x + width, yy + width)
        ctx.line_to(x + width, yy + width + 1.5)
        ctx.line_to(x, yy + 1.5)
        ctx.close_path()
    ctx.fill()
    ctx.restore()


def draw_jump():
    surf, ctx, w, h = part_canvas("jump")
    cl = straight_line(0, w, h / 2).finish(EXTEND, EXTEND)
    gap0, gap1 = w / 2 - 6, w / 2 + 6

    def ramp_light(x):
        if 10 < x < gap0:
            return (1, 1, 1, 0.24 * (x - 10) / (gap0 - 10))
        if gap1 < x < w - 10:
            return (1, 1, 1, 0.24 * (w - 10 - x) / (w - 10 - gap1))
        return (1, 1, 1, 0)

    def ramps(ctx, cl):
        ctx.rectangle(0, h / 2 - TRACK_HALF, w, 2 * TRACK_HALF)
        ctx.set_source(xramp(0, w, ramp_light, 144))
        ctx.fill()

    draw_track(ctx, cl, surface=ramps, dashes=lambda s: not (gap0 - 8 < s < gap1 + 8))
    # cut the gap out: the board shows through, with the shadow of the ramp
    ctx.set_operator(cairo.OPERATOR_CLEAR)
    ctx.rectangle(gap0, -1, gap1 - gap0, h + 2)
    ctx.fill()
    ctx.set_operator(cairo.OPERATOR_OVER)
    g = cairo.LinearGradient(gap0, 0, gap1, 0)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.45)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.05)
    ctx.set_source(g)
    ctx.rectangle(gap0, h / 2 - TRACK_HALF + 2, gap1 - gap0, 2 * TRACK_HALF - 4)
    ctx.fill()
    hazard(ctx, gap0 - 2.2, h / 2 - KERB, h / 2 + KERB, 2.2)
    hazard(ctx, gap1, h / 2 - KERB, h / 2 + KERB, 2.2)
    # lip edges
    ctx.set_line_width(0.6)
    src(ctx, "#000000", 0.5)
    for x in (gap0, gap1):
        ctx.move_to(x, h / 2 - TRACK_HALF)
        ctx.line_to(x, h / 2 + TRACK_HALF)
    ctx.stroke()
    return surf


def draw_changer():
    surf, ctx, w, h = part_canvas("changer")
    a, b = 23, w - 23
    cl = straight_line(a, b, h / 2)
    cl.finish(EXTEND, EXTEND)
    cl.s = [s + 0 for s in cl.s]  # s counts from fit A at x = 23
    zone0, zone1 = 14, (b - a) - 14
    cy = h / 2

    def zone(ctx, cl):
        ctx.rectangle(a + zone0 - 4, cy - KERB, zone1 - zone0 + 8, 2 * KERB)
        src(ctx, "#3d4f66", 0.55)
        ctx.fill()

    keep = lambda s: not (zone0 < s < zone1)
    draw_track(ctx, cl, surface=zone, dashes=keep, slots=keep)
    # two guide slots swapping lanes, one over the other
    x0, x1 = a + zone0, a + zone1
    for y_from, y_to in ((cy + SLOT, cy - SLOT), (cy - SLOT, cy + SLOT)):
        for width, hexcode in ((2.6, RAIL), (1.1, GROOVE)):
            ctx.move_to(x0 - 0.3, y_from)
            ctx.curve_to(x0 + (x1 - x0) * 0.45, y_from, x0 + (x1 - x0) * 0.55, y_to, x1 + 0.3, y_to)
            ctx.set_line_width(width)
            src(ctx, hexcode)
            ctx.stroke()
    # a switch plate in the middle
    mx = (x0 + x1) / 2
    rrect(ctx, mx - 3.2, cy - 3.2, 6.4, 6.4, 1.2)
    src(ctx, "#c9ced6")
    ctx.fill()
    ctx.arc(mx, cy, 1.3, 0, 2 * math.pi)
    src(ctx, "#d8262e")
    ctx.fill()
    return surf


PART_DRAWERS = {
    "start": draw_start,
    "straight": draw_straight,
    "corner": draw_corner,
    "wave": draw_wave,
    "slope": draw_slope,
    "bank": draw_bank,
    "changer": draw_changer,
    "jump": draw_jump,
}



# --------------------------------------------------------------------------
# Board

GRASS = "#5a9b48"


def draw_base():
    """One tile of the board's turf; the board repeats it over its content,
    so everything drawn wraps around the tile's edges."""
    size = 128
    surf, ctx = canvas(size, size)
    src(ctx, GRASS)
    ctx.paint()
    rnd = random.Random(31)
    # mown stripes, two per tile
    for k in range(2):
        ctx.rectangle(k * size / 2, 0, size / 4, size)
        ctx.set_source_rgba(1, 1, 1, 0.035)
        ctx.fill()
    for _ in range(900):
        x, y = rnd.uniform(0, size), rnd.uniform(0, size)
        length, angle = rnd.uniform(1.0, 2.6), rnd.uniform(-0.5, 0.5) - math.pi / 2
        light = rnd.random() < 0.5
        a = rnd.uniform(0.05, 0.13)
        for dx in (-size, 0, size):
            for dy in (-size, 0, size):
                ctx.move_to(x + dx, y + dy)
                ctx.line_to(x + dx + length * math.cos(angle), y + dy + length * math.sin(angle))
        ctx.set_line_width(0.6)
        ctx.set_source_rgba(*((1, 1, 0.8) if light else (0, 0.12, 0)), a)
        ctx.stroke()
    return surf


BOARD_W, BOARD_H = 2048, 1536  # the board's content: twice the 1024 x 768 design size
GRID = 32


def draw_base_scale():
    """Grid and rulers laid once over the whole board, origin bottom left."""
    surf, ctx = canvas(BOARD_W, BOARD_H)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    for k in range(1, BOARD_W // GRID):
        major = k % 4 == 0
        ctx.move_to(k * GRID, 0)
        ctx.line_to(k * GRID, BOARD_H)
        ctx.set_line_width(1.0 if major else 0.5)
        ctx.set_source_rgba(1, 1, 1, 0.16 if major else 0.07)
        ctx.stroke()
    for k in range(1, BOARD_H // GRID):
        major = k % 4 == 0
        y = BOARD_H - k * GRID
        ctx.move_to(0, y)
        ctx.line_to(BOARD_W, y)
        ctx.set_line_width(1.0 if major else 0.5)
        ctx.set_source_rgba(1, 1, 1, 0.16 if major else 0.07)
        ctx.stroke()
    # rulers along the four edges, numbered every four squares
    band_w = 22
    for rect in ((0, 0, BOARD_W, band_w), (0, BOARD_H - band_w, BOARD_W, band_w),
                 (0, 0, band_w, BOARD_H), (BOARD_W - band_w, 0, band_w, BOARD_H)):
        ctx.rectangle(*rect)
        ctx.set_source_rgba(0.06, 0.12, 0.06, 0.45)
        ctx.fill()
    ctx.set_line_width(1.0)
    for k in range(0, BOARD_W // 8 + 1):
        x = k * 8
        length = 12 if k % 16 == 0 else 7 if k % 4 == 0 else 3.5
        for y0, d in ((BOARD_H, -1), (0, 1)):
            ctx.move_to(x, y0)
            ctx.line_to(x, y0 + d * length)
        ctx.set_source_rgba(1, 1, 1, 0.7)
        ctx.stroke()
    for k in range(0, BOARD_H // 8 + 1):
        y = BOARD_H - k * 8
        length = 12 if k % 16 == 0 else 7 if k % 4 == 0 else 3.5
        for x0, d in ((0, 1), (BOARD_W, -1)):
            ctx.move_to(x0, y)
            ctx.line_to(x0 + d * length, y)
        ctx.set_source_rgba(1, 1, 1, 0.7)
        ctx.stroke()
    for k in range(1, BOARD_W // 128):
        text(ctx, SANS, str(k), k * 128 + 3, BOARD_H - 12, 9, "#ffffff", 0.85)
        text(ctx, SANS, str(k), k * 128 + 3, 19, 9, "#ffffff", 0.85)
    for k in range(1, BOARD_H // 128):
        y = BOARD_H - k * 128
        text(ctx, SANS, str(k), 13, y - 3, 9, "#ffffff", 0.85)
        text(ctx, SANS, str(k), BOARD_W - 13, y - 3, 9, "#ffffff", 0.85, align="right")
    # a centre mark where the board opens
    cx, cy = BOARD_W / 2, BOARD_H / 2
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(1, 1, 1, 0.35)
    ctx.arc(cx, cy, 14, 0, 2 * math.pi)
    ctx.stroke()
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        ctx.move_to(cx + dx * 8, cy + dy * 8)
        ctx.line_to(cx + dx * 22, cy + dy * 22)
    ctx.stroke()
    return surf


# --------------------------------------------------------------------------
# Side menu

PANEL_TOP = "#2a3039"
PANEL_BOTTOM = "#20252c"
STRIP = "#171a1f"
ACCENT = "#e8412c"  # the app's own red-orange
VITREL_RED = "#be0216"  # the posting service's colour, as in its field names
FIELD = "#11141a"
FIELD_EDGE = "#4b5463"
# The sheet is 100 points taller than the 768-point window: fully open, its
# top edge at the window's top, the palette strip lies wholly below the
# window and nothing on the sheet is cut; at the bar only the strip shows.
MENU_W, MENU_H = 1024, 868


def draw_tab_base():
    """The side menu sheet. The app lays its labels and buttons over it at
    fixed heights (from the bottom): palette strip 0-100, account box
    550-740, help 420-550, credit 100-420, title and version above 740."""
    W, H = MENU_W, MENU_H
    surf, ctx = canvas(W, H)
    yd = lambda y_up: H - y_up
    radius = 18
    shape = lambda c, grow=0: rrect(c, -grow, -radius - grow, W + 2 * grow, H + radius + grow, radius)
    shape(ctx)
    ctx.set_source(vgradient(0, H, [(0, PANEL_TOP, 1), (1, PANEL_BOTTOM, 1)]))
    ctx.fill()
    # header: a chequered flag fading in from both sides behind the title
    ctx.save()
    ctx.rectangle(0, 0, W, yd(740))
    ctx.clip()
    sq = 12
    for col in range(W // sq + 1):
        for row in range(int(yd(740) // sq) + 1):
            if (col + row) % 2:
                continue
            x = col * sq
            centre = abs(x + sq / 2 - W / 2) / (W / 2)
            a = 0.10 * max(0.0, (centre - 0.35) / 0.65) ** 1.5
            if a > 0.002:
                ctx.rectangle(x, row * sq, sq, sq)
                ctx.set_source_rgba(1, 1, 1, a)
                ctx.fill()
    ctx.restore()
    ctx.rectangle(0, 0, W, 4)
    src(ctx, ACCENT)
    ctx.fill()
    # faint section marks at the left of each section
    icon_alpha = 0.16
    person(ctx, 64, yd(645), 22, icon_alpha)
    question(ctx, 64, yd(485), 22, icon_alpha)
    flag(ctx, 64, yd(385) + 40, 22, icon_alpha)
    flag(ctx, W - 64, yd(385) + 40, 22, icon_alpha, mirror=True)
    # palette strip: the darker band the part icons stand on
    ctx.save()
    shape(ctx)
    ctx.clip()
    ctx.rectangle(0, yd(100), W, 100)
    ctx.set_source(vgradient(yd(100), H, [(0, "#1b1f25", 1), (1, STRIP, 1)]))
    ctx.fill()
    ctx.rectangle(0, yd(100), W, 1)
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.fill()
    # a kerb along the sheet's lower edge
    kerb_h = 5
    for i in range(0, W // 16 + 1):
        ctx.rectangle(i * 16, H - kerb_h, 8, kerb_h)
        src(ctx, KERB_RED)
        ctx.fill()
        ctx.rectangle(i * 16 + 8, H - kerb_h, 8, kerb_h)
        src(ctx, KERB_WHITE)
        ctx.fill()
    ctx.restore()
    return surf


def person(ctx, cx, cy, r, alpha):
    src(ctx, "#ffffff", alpha)
    ctx.arc(cx, cy - r * 0.35, r * 0.38, 0, 2 * math.pi)
    ctx.fill()
    ctx.arc(cx, cy + r * 0.75, r * 0.7, math.pi, 2 * math.pi)
    ctx.fill()


def question(ctx, cx, cy, r, alpha):
    ctx.set_line_width(r * 0.16)
    src(ctx, "#ffffff", alpha)
    ctx.arc(cx, cy, r * 0.9, 0, 2 * math.pi)
    ctx.stroke()
    text(ctx, DISPLAY, "?", cx, cy + r * 0.45, r * 1.25, "#ffffff", alpha, align="center")


def flag(ctx, cx, cy, r, alpha, mirror=False):
    ctx.save()
    ctx.translate(cx, cy)
    if mirror:
        ctx.scale(-1, 1)
    ctx.set_line_width(r * 0.12)
    src(ctx, "#ffffff", alpha)
    ctx.move_to(-r * 0.6, r)
    ctx.line_to(-r * 0.6, -r)
    ctx.stroke()
    sq = r * 0.3
    for row in range(4):
        for col in range(5):
            if (row + col) % 2 == 0:
                ctx.rectangle(-r * 0.6 + col * sq, -r + row * sq, sq, sq)
    ctx.fill()
    ctx.restore()


def draw_tab():
    """The handle hanging from the sheet's lower right corner; its top 3
    points lie on the sheet."""
    w, h = 120, 40
    surf, ctx = canvas(w, h)
    shape = lambda c, grow=0: rrect(c, 2 - grow, -14, w - 4 + 2 * grow, h - 2 + 14 + grow, 14)
    ctx.save()
    soft_shadow(ctx, shape, dy=1.5, alpha=0.4, spread=2)
    ctx.restore()
    shape(ctx)
    src(ctx, STRIP)
    ctx.fill()
    ctx.rectangle(2, 0, w - 4, 3)
    src(ctx, STRIP)
    ctx.fill()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(2.2)
    src(ctx, "#aab2bd")
    for k in range(3):
        y = 12 + k * 5
        ctx.move_to(w / 2 - 18, y)
        ctx.line_to(w / 2 + 18, y)
    ctx.stroke()
    # little arrows: this sheet moves up and down
    ctx.set_line_width(1.8)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    src(ctx, ACCENT)
    for x in (18, w - 18):
        ctx.move_to(x - 5, 15)
        ctx.line_to(x, 10)
        ctx.line_to(x + 5, 15)
        ctx.move_to(x - 5, 22)
        ctx.line_to(x, 27)
        ctx.line_to(x + 5, 22)
    ctx.stroke()
    return surf


def gear(ctx, cx, cy, r, teeth=8):
    ctx.new_path()
    for k in range(teeth * 4):
        a = 2 * math.pi * k / (teeth * 4)
        rr = r if (k % 4) in (0, 1) else r * 0.78
        ctx.line_to(cx + rr * math.cos(a - math.pi / (teeth * 4)), cy + rr * math.sin(a - math.pi / (teeth * 4)))
    ctx.close_path()
    ctx.new_sub_path()
    ctx.arc_negative(cx, cy, r * 0.36, 2 * math.pi, 0)
    ctx.fill()


def round_button(ctx, cx, cy, r, fill, alpha=1.0):
    soft_shadow(ctx, lambda c, g=0: c.arc(cx, cy, r + g, 0, 2 * math.pi), dy=1.5, alpha=0.35, spread=2.5)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source(vgradient(cy - r, cy + r, [(0, fill, alpha), (1, darker(fill, 0.82), alpha)]))
    ctx.fill()
    ctx.arc(cx, cy, r - 0.5, 0, 2 * math.pi)
    ctx.set_line_width(1)
    ctx.set_source_rgba(1, 1, 1, 0.12)
    ctx.stroke()


def darker(hexcode, k):
    r, g, b, _ = colour(hexcode)
    return "#%02x%02x%02x" % (int(r * 255 * k), int(g * 255 * k), int(b * 255 * k))


def draw_other_setting():
    s = 56
    surf, ctx = canvas(s, s)
    round_button(ctx, s / 2, s / 2, 24, "#3a414d")
    src(ctx, "#e3e7ec")
    gear(ctx, s / 2, s / 2, 14)
    return surf


def draw_common_line():
    w, h = 960, 2
    surf, ctx = canvas(w, h)
    g = cairo.LinearGradient(0, 0, w, 0)
    g.add_color_stop_rgba(0, 1, 1, 1, 0)
    g.add_color_stop_rgba(0.12, 1, 1, 1, 0.22)
    g.add_color_stop_rgba(0.88, 1, 1, 1, 0.22)
    g.add_color_stop_rgba(1, 1, 1, 1, 0)
    ctx.rectangle(0, 0, w, 1)
    ctx.set_source(g)
    ctx.fill()
    g2 = cairo.LinearGradient(0, 0, w, 0)
    g2.add_color_stop_rgba(0, 0, 0, 0, 0)
    g2.add_color_stop_rgba(0.12, 0, 0, 0, 0.35)
    g2.add_color_stop_rgba(0.88, 0, 0, 0, 0.35)
    g2.add_color_stop_rgba(1, 0, 0, 0, 0)
    ctx.rectangle(0, 1, w, 1)
    ctx.set_source(g2)
    ctx.fill()
    return surf


def field(w, h, r=8):
    """An input box; the text the app types into it is white."""
    surf, ctx = canvas(w, h)
    rrect(ctx, 0.5, 0.5, w - 1, h - 1, r)
    src(ctx, FIELD)
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    src(ctx, FIELD_EDGE)
    ctx.stroke()
    # inner shadow along the top
    ctx.save()
    rrect(ctx, 1, 1, w - 2, h - 2, r - 0.5)
    ctx.clip()
    ctx.rectangle(0, 0, w, 6)
    ctx.set_source(vgradient(0, 6, [(0, "#000000", 0.45), (1, "#000000", 0)]))
    ctx.fill()
    ctx.restore()
    return surf


def pill_button(w, h, fill, label, icon=None, text_hex="#ffffff", size=None):
    surf, ctx = canvas(w, h)
    r = (h - 6) / 2
    shape = lambda c, g=0: rrect(c, 3 - g, 2 - g, w - 6 + 2 * g, h - 6 + 2 * g, r + g)
    soft_shadow(ctx, shape, dy=1.5, alpha=0.45, spread=2.5)
    shape(ctx)
    ctx.set_source(vgradient(2, h - 4, [(0, fill, 1), (1, darker(fill, 0.80), 1)]))
    ctx.fill()
    rrect(ctx, 3.5, 2.5, w - 7, h - 7, r - 0.5)
    ctx.set_line_width(1)
    ctx.set_source_rgba(1, 1, 1, 0.18)
    ctx.stroke()
    size = size or (h - 6) * 0.46
    cy = 2 + (h - 6) / 2
    tw = DISPLAY.width(label, size, 1.2)
    iw = (size * 1.25 + 8) if icon else 0
    x = w / 2 - (tw + iw) / 2
    if icon:
        icon(ctx, x + size * 0.62, cy, size * 0.62)
        x += iw
    text_mid(ctx, DISPLAY, label, x, cy, size, text_hex, align="left", tracking=1.2)
    return surf


def icon_question(ctx, cx, cy, r):
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill()
    text_mid(ctx, DISPLAY, "?", cx, cy, r * 1.45, "#2d6cdf")


def icon_upload(ctx, cx, cy, r, hexcode="#ffffff"):
    src(ctx, hexcode)
    ctx.set_line_width(r * 0.26)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.move_to(cx, cy + r * 0.35)
    ctx.line_to(cx, cy - r * 0.85)
    ctx.move_to(cx - r * 0.5, cy - r * 0.35)
    ctx.line_to(cx, cy - r * 0.85)
    ctx.line_to(cx + r * 0.5, cy - r * 0.35)
    ctx.move_to(cx - r * 0.85, cy + 0.2 * r)
    ctx.line_to(cx - r * 0.85, cy + r * 0.85)
    ctx.line_to(cx + r * 0.85, cy + r * 0.85)
    ctx.line_to(cx + r * 0.85, cy + 0.2 * r)
    ctx.stroke()


def draw_other_code():
    return field(260, 40)


def draw_other_ok():
    return pill_button(160, 44, ACCENT, "OK")


def draw_other_help():
    return pill_button(260, 56, "#2d6cdf", "HOW TO PLAY", icon=icon_question)


def vitrel_mark(ctx, cx, cy, r, ring="#ffffff", mark=VITREL_RED):
    """The Vitrel emblem: a V of two lanes over a disc."""
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    src(ctx, ring)
    ctx.fill()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_width(r * 0.26)
    src(ctx, mark)
    ctx.move_to(cx - r * 0.5, cy - r * 0.42)
    ctx.line_to(cx, cy + r * 0.5)
    ctx.line_to(cx + r * 0.5, cy - r * 0.42)
    ctx.stroke()
    ctx.arc(cx + r * 0.5, cy - r * 0.42, r * 0.13, 0, 2 * math.pi)
    src(ctx, "#ffd23f")
    ctx.fill()


def logo_card(w, h, fill, edge):
    surf, ctx = canvas(w, h)
    shape = lambda c, g=0: rrect(c, 4 - g, 3 - g, w - 8 + 2 * g, h - 9 + 2 * g, 16 + g)
    soft_shadow(ctx, shape, dy=2, alpha=0.45, spread=3)
    shape(ctx)
    ctx.set_source(fill)
    ctx.fill()
    rrect(ctx, 4.5, 3.5, w - 9, h - 10, 15.5)
    ctx.set_line_width(1)
    src(ctx, edge, 0.35)
    ctx.stroke()
    return surf, ctx


def draw_other_vitrel():
    w, h = 240, 120
    surf, ctx = logo_card(w, h, vgradient(3, h - 6, [(0, "#d4061c", 1), (1, "#9e0112", 1)]), "#ffffff")
    vitrel_mark(ctx, 58, h / 2 - 2, 28)
    text_mid(ctx, DISPLAY, "Vitrel", 98, h / 2 - 10, 34, "#ffffff", align="left")
    text_mid(ctx, SANS, "circuit sharing", 100, h / 2 + 20, 13, "#ffffff", 0.85, align="left")
    return surf


def draw_other_qo():
    w, h = 240, 120
    surf, ctx = logo_card(w, h, vgradient(3, h - 6, [(0, "#f7f7f5", 1), (1, "#dcdcd8", 1)]), "#000000")
    text_mid(ctx, DISPLAY, "qo", w / 2, h / 2 - 10, 52, "#1d2026")
    # an underline in the app's colours, like a kerb
    for k in range(8):
        ctx.rectangle(w / 2 - 40 + k * 10, h / 2 + 22, 10, 4)
        src(ctx, KERB_RED if k % 2 == 0 else "#1d2026")
        ctx.fill()
    text_mid(ctx, SANS, "made by qo", w / 2, h / 2 + 38, 11, "#1d2026", 0.75)
    return surf


# --------------------------------------------------------------------------
# Trash and its vanishing frames

TRASH = 96


def bin_icon(ctx, cx, cy, s, lid_angle=0.0, body="#ffffff", lid_lift=0.0):
    """A bin of height about 1.6 s centred on (cx, cy)."""
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    # body: a tapered can with ribs
    top, bottom = cy - s * 0.35, cy + s * 0.85
    ctx.move_to(cx - s * 0.62, top)
    ctx.line_to(cx + s * 0.62, top)
    ctx.line_to(cx + s * 0.5, bottom)
    ctx.line_to(cx - s * 0.5, bottom)
    ctx.close_path()
    src(ctx, body)
    ctx.fill()
    ctx.set_line_width(s * 0.1)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_source_rgba(0, 0, 0, 0.28)
    for k in (-1, 0, 1):
        ctx.move_to(cx + k * s * 0.28, top + s * 0.22)
        ctx.line_to(cx + k * s * 0.23, bottom - s * 0.2)
    ctx.stroke()
    # lid with its handle, turned about its left end when open
    ctx.save()
    pivot_x, pivot_y = cx - s * 0.72, top - s * 0.12 - lid_lift
    ctx.translate(pivot_x, pivot_y)
    ctx.rotate(-lid_angle)
    rrect(ctx, 0, -s * 0.14, s * 1.44, s * 0.2, s * 0.06)
    src(ctx, body)
    ctx.fill()
    rrect(ctx, s * 0.5, -s * 0.34, s * 0.44, s * 0.24, s * 0.08)
    ctx.set_line_width(s * 0.09)
    src(ctx, body)
    ctx.stroke()
    ctx.restore()


def trash_disc(ctx, hexcode):
    c = TRASH / 2
    soft_shadow(ctx, lambda k, g=0: k.arc(c, c, 40 + g, 0, 2 * math.pi), dy=2, alpha=0.5, spread=4)
    ctx.arc(c, c, 40, 0, 2 * math.pi)
    ctx.set_source(vgradient(8, 88, [(0, hexcode, 0.92), (1, darker(hexcode, 0.75), 0.92)]))
    ctx.fill()
    ctx.arc(c, c, 39, 0, 2 * math.pi)
    ctx.set_line_width(2)
    ctx.set_source_rgba(1, 1, 1, 0.5)
    ctx.stroke()


def draw_deleat_close():
    surf, ctx = canvas(TRASH, TRASH)
    trash_disc(ctx, "#2b3038")
    bin_icon(ctx, TRASH / 2, TRASH / 2 + 2, 22)
    return surf


def draw_deleat_open():
    surf, ctx = canvas(TRASH, TRASH)
    trash_disc(ctx, ACCENT)
    bin_icon(ctx, TRASH / 2, TRASH / 2 + 4, 22, lid_angle=0.55, lid_lift=3)
    return surf


def draw_deleat_frame(n):
    """Frame n of 4 of the puff a deleted part turns into."""
    surf, ctx = canvas(TRASH, TRASH)
    c = TRASH / 2
    rnd = random.Random(400 + n)
    t = (n - 1) / 3  # 0 .. 1
    # expanding ring
    ctx.arc(c, c, 14 + 26 * t, 0, 2 * math.pi)
    ctx.set_line_width(6 * (1 - t) + 1)
    ctx.set_source_rgba(1, 1, 1, 0.85 * (1 - t) + 0.08)
    ctx.stroke()
    # smoke puffs drifting outwards
    for k in range(9):
        a = 2 * math.pi * k / 9 + rnd.uniform(-0.2, 0.2)
        d = 8 + 28 * t + rnd.uniform(0, 4)
        r = (9 + rnd.uniform(0, 4)) * (1 - 0.6 * t)
        ctx.arc(c + d * math.cos(a), c + d * math.sin(a), r, 0, 2 * math.pi)
        ctx.set_source_rgba(0.92, 0.93, 0.95, 0.9 * (1 - t) + 0.12)
        ctx.fill()
    # sparks
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for k in range(8):
        a = 2 * math.pi * (k + 0.5) / 8
        d0, d1 = 18 + 20 * t, 26 + 20 * t
        ctx.move_to(c + d0 * math.cos(a), c + d0 * math.sin(a))
        ctx.line_to(c + d1 * math.cos(a), c + d1 * math.sin(a))
        ctx.set_line_width(3 * (1 - t) + 0.8)
        src(ctx, "#ffd23f", 1 - 0.7 * t)
        ctx.stroke()
    if n == 1:
        ctx.arc(c, c, 12, 0, 2 * math.pi)
        ctx.set_source_rgba(1, 1, 1, 0.95)
        ctx.fill()
    return surf


# --------------------------------------------------------------------------
# Saved-circuit list

def icon_pencil(ctx, cx, cy, r):
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(math.radians(-45))
    src(ctx, "#ffffff")
    rrect(ctx, -r * 0.7, -r * 0.2, r * 1.2, r * 0.4, r * 0.06)
    ctx.fill()
    ctx.move_to(r * 0.56, -r * 0.2)
    ctx.line_to(r * 0.95, 0)
    ctx.line_to(r * 0.56, r * 0.2)
    ctx.close_path()
    ctx.fill()
    rrect(ctx, -r * 0.98, -r * 0.2, r * 0.22, r * 0.4, r * 0.06)
    ctx.fill()
    ctx.restore()
    src(ctx, "#ffffff", 0.85)
    ctx.move_to(cx - r * 0.9, cy + r * 0.92)
    ctx.line_to(cx + r * 0.3, cy + r * 0.92)
    ctx.set_line_width(r * 0.14)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def icon_copy(ctx, cx, cy, r):
    src(ctx, "#ffffff")
    ctx.set_line_width(r * 0.16)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    rrect(ctx, cx - r * 0.75, cy - r * 0.75, r * 1.05, r * 1.2, r * 0.15)
    ctx.stroke()
    rrect(ctx, cx - r * 0.3, cy - r * 0.35, r * 1.05, r * 1.2, r * 0.15)
    ctx.fill()
    ctx.set_source_rgba(0.18, 0.61, 0.86, 1)
    ctx.set_line_width(r * 0.12)
    for dy in (0.0, 0.3):
        ctx.move_to(cx - r * 0.1, cy + r * (0.05 + dy))
        ctx.line_to(cx + r * 0.55, cy + r * (0.05 + dy))
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def list_button(fill, icon):
    s = 80
    surf, ctx = canvas(s, s)
    round_button(ctx, s / 2, s / 2, 33, fill)
    icon(ctx, s / 2, s / 2, 17)
    return surf


def draw_list_edit():
    return list_button("#f0a202", icon_pencil)


def draw_list_copy():
    return list_button("#2d9cdb", icon_copy)


def draw_list_vitrel():
    surf = list_button(VITREL_RED, lambda c, x, y, r: icon_upload(c, x, y - 1, r))
    return surf


def draw_save_new():
    w, h = 200, 240
    surf, ctx = canvas(w, h)
    rrect(ctx, 3, 3, w - 6, h - 6, 16)
    src(ctx, "#1b1f26")
    ctx.fill_preserve()
    ctx.set_dash([10, 6])
    ctx.set_line_width(2.5)
    src(ctx, "#59616e")
    ctx.stroke()
    ctx.set_dash([])
    cx, cy = w / 2, h / 2 - 18
    round_button(ctx, cx, cy, 44, ACCENT)
    ctx.set_line_width(9)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    src(ctx, "#ffffff")
    ctx.move_to(cx - 20, cy)
    ctx.line_to(cx + 20, cy)
    ctx.move_to(cx, cy - 20)
    ctx.line_to(cx, cy + 20)
    ctx.stroke()
    text_mid(ctx, DISPLAY, "NEW", cx, cy + 72, 20, "#ffffff", tracking=2)
    text_mid(ctx, SANS, "circuit", cx, cy + 96, 15, "#aab2bd")
    return surf


ENTRY_W, ENTRY_H = 320, 240  # a thumbnail in the list, in points


def draw_frame640():
    """Drawn over the thumbnail of the selected circuit: square outside, so
    no corner of the picture shows past it, rounded inside."""
    w, h = ENTRY_W, ENTRY_H
    surf, ctx = canvas(w, h)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    ctx.rectangle(0, 0, w, h)
    rrect(ctx, 6, 6, w - 12, h - 12, 8)
    src(ctx, "#ffc21a")
    ctx.fill()
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    rrect(ctx, 6.5, 6.5, w - 13, h - 13, 7.5)
    ctx.set_line_width(1)
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.stroke()
    # corner brackets
    ctx.set_line_width(4)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    src(ctx, "#ffffff")
    L = 26
    for x, y, dx, dy in ((14, 14, 1, 1), (w - 14, 14, -1, 1), (14, h - 14, 1, -1), (w - 14, h - 14, -1, -1)):
        ctx.move_to(x, y + dy * L)
        ctx.line_to(x, y)
        ctx.line_to(x + dx * L, y)
    ctx.stroke()
    return surf


def draw_noimage640():
    """Shown for a circuit that has no thumbnail yet."""
    w, h = ENTRY_W, ENTRY_H
    surf, ctx = canvas(w, h)
    ctx.rectangle(0, 0, w, h)
    ctx.set_source(vgradient(0, h, [(0, "#3f5e3a", 1), (1, "#2f4a2c", 1)]))
    ctx.fill()
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(1, 1, 1, 0.08)
    for x in range(0, w + 1, 20):
        ctx.move_to(x, 0)
        ctx.line_to(x, h)
    for y in range(0, h + 1, 20):
        ctx.move_to(0, y)
        ctx.line_to(w, y)
    ctx.stroke()
    # the outline of a circuit, drawn as a dashed lane
    ctx.set_line_width(16)
    ctx.set_source_rgba(0.1, 0.1, 0.12, 0.45)
    rrect(ctx, 70, 62, 180, 96, 48)
    ctx.stroke()
    ctx.set_line_width(1.5)
    ctx.set_dash([6, 6])
    ctx.set_source_rgba(1, 1, 1, 0.55)
    rrect(ctx, 70, 62, 180, 96, 48)
    ctx.stroke()
    ctx.set_dash([])
    text_mid(ctx, DISPLAY, "NO PREVIEW", w / 2, 196, 16, "#ffffff", 0.7, tracking=2)
    return surf


# --------------------------------------------------------------------------
# Posting dialog, close button, help controls, spinner

def draw_vitrel_name():
    return field(400, 44.5, 10)


def draw_vitrel_description():
    return field(400, 150.5, 10)


def draw_vitrel_header():
    w, h = 1024, 110
    surf, ctx = canvas(w, h)
    ctx.rectangle(0, 0, w, h)
    ctx.set_source(vgradient(0, h, [(0, "#d4061c", 1), (1, "#9a0111", 1)]))
    ctx.fill()
    # speed streaks towards the right; the middle stays clear for the title
    rnd = random.Random(126)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for _ in range(26):
        y = rnd.uniform(10, h - 10)
        x0 = rnd.uniform(640, 900)
        ctx.move_to(x0, y)
        ctx.line_to(x0 + rnd.uniform(40, 140), y)
        ctx.set_line_width(rnd.uniform(1, 3))
        ctx.set_source_rgba(1, 1, 1, rnd.uniform(0.05, 0.14))
        ctx.stroke()
    vitrel_mark(ctx, 62, h / 2, 30)
    text_mid(ctx, DISPLAY, "Vitrel", 104, h / 2, 28, "#ffffff", align="left")
    ctx.rectangle(0, h - 3, w, 3)
    ctx.set_source_rgba(0, 0, 0, 0.25)
    ctx.fill()
    return surf


def draw_vitrel_post():
    return pill_button(240, 64, VITREL_RED, "POST", icon=lambda c, x, y, r: icon_upload(c, x, y, r))


def draw_common_close():
    """A 64-point disc in a 99-point square: the app places it by its centre
    99 points (help) or 49.5 points (posting dialog) from the corner."""
    s = 99
    surf, ctx = canvas(s, s)
    c = s / 2
    soft_shadow(ctx, lambda k, g=0: k.arc(c, c, 30 + g, 0, 2 * math.pi), dy=2, alpha=0.45, spread=3)
    ctx.arc(c, c, 30, 0, 2 * math.pi)
    src(ctx, "#16191e", 0.85)
    ctx.fill()
    ctx.arc(c, c, 29, 0, 2 * math.pi)
    ctx.set_line_width(2.5)
    src(ctx, "#ffffff", 0.9)
    ctx.stroke()
    ctx.set_line_width(5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for dx in (-1, 1):
        ctx.move_to(c - 11, c - 11 * dx)
        ctx.line_to(c + 11, c + 11 * dx)
    ctx.stroke()
    return surf


def draw_pager(on):
    s = 20
    surf, ctx = canvas(s, s)
    if on:
        ctx.arc(s / 2, s / 2, 7, 0, 2 * math.pi)
        src(ctx, ACCENT)
        ctx.fill_preserve()
        ctx.set_line_width(1.5)
        src(ctx, "#ffffff")
        ctx.stroke()
    else:
        ctx.arc(s / 2, s / 2, 5.5, 0, 2 * math.pi)
        src(ctx, "#6b7380")
        ctx.fill()
    return surf


def draw_arrow(direction):
    w, h = 44, 88
    surf, ctx = canvas(w, h)
    ctx.save()
    if direction < 0:
        ctx.translate(w, 0)
        ctx.scale(-1, 1)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    for width, alpha, col in ((10, 0.35, "#000000"), (6, 0.9, "#ffffff")):
        ctx.move_to(14, 18)
        ctx.line_to(32, h / 2)
        ctx.line_to(14, h - 18)
        ctx.set_line_width(width)
        src(ctx, col, alpha)
        ctx.stroke()
    ctx.restore()
    return surf


def draw_loading():
    """Turned a whole turn every half second by the app."""
    s = 80
    surf, ctx = canvas(s, s)
    c = s / 2
    ctx.arc(c, c, 34, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.fill()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    n = 12
    for k in range(n):
        a = 2 * math.pi * k / n - math.pi / 2
        ctx.move_to(c + 15 * math.cos(a), c + 15 * math.sin(a))
        ctx.line_to(c + 27 * math.cos(a), c + 27 * math.sin(a))
        ctx.set_line_width(5)
        t = k / (n - 1)
        if k == n - 1:
            src(ctx, ACCENT)
        else:
            ctx.set_source_rgba(1, 1, 1, 0.15 + 0.8 * t)
        ctx.stroke()
    return surf


# --------------------------------------------------------------------------
# Snapping parts together, as the app does: used by the help pictures and
# by the contact sheet to show that the ends meet.


def _unit(v):
    d = math.hypot(*v)
    return v[0] / d, v[1] / d


def _rot(v, theta):
    c, s = math.cos(theta), math.sin(theta)
    return v[0] * c - v[1] * s, v[0] * s + v[1] * c


def chain_layout(kinds, first_pos=(0.0, 0.0), first_rotation=0.0):
    """Places each part's fit A on the previous part's fit B, facing it.
    Returns (kind, centre x, centre y, clockwise rotation in degrees) in a
    y-up board space."""
    out = []
    pos, rot = first_pos, first_rotation
    prev_end = None
    for kind in kinds:
        w, h = PART_SIZES[kind]
        (a_pos, a_dir), (b_pos, b_dir) = fit_points(kind)
        centre = (w / 2, h / 2)
        if prev_end is not None:
            end_pos, end_dir = prev_end
            want = math.atan2(-end_dir[1], -end_dir[0])
            theta = want - math.atan2(a_dir[1], a_dir[0])
            rot = -math.degrees(theta)
            off = _rot((a_pos[0] - centre[0], a_pos[1] - centre[1]), theta)
            pos = (end_pos[0] - off[0], end_pos[1] - off[1])
        theta = -math.radians(rot)
        bp = _rot((b_pos[0] - centre[0], b_pos[1] - centre[1]), theta)
        prev_end = ((pos[0] + bp[0], pos[1] + bp[1]), _unit(_rot(b_dir, theta)))
        out.append((kind, pos[0], pos[1], rot))
    return out


def paint_chain(ctx, layout, ox, oy, k=1.0, alpha=1.0, tint=None):
    """Paints a layout with board point (0, 0) at (ox, oy) of a y-down canvas."""
    for kind, x, y, rot in layout:
        paint_surface(ctx, PART_IMAGES[kind], ox + x * k, oy - y * k, k, alpha, rot)


def chain_bounds(layout):
    xs, ys = [], []
    for kind, x, y, rot in layout:
        w, h = PART_SIZES[kind]
        for cx, cy in ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2)):
            px, py = _rot((cx, cy), -math.radians(rot))
            xs.append(x + px)
            ys.append(y + py)
    return min(xs), min(ys), max(xs), max(ys)


LOOP = ["start", "straight", "changer", "corner", "corner", "wave", "corner", "corner",
        "bank", "slope", "straight", "corner", "corner", "jump", "corner", "corner"]


def paint_chain_fit(ctx, layout, x, y, w, h, alpha=1.0):
    """Paints a layout scaled and centred into a y-down rectangle."""
    x0, y0, x1, y1 = chain_bounds(layout)
    k = min(w / (x1 - x0), h / (y1 - y0))
    ox = x + w / 2 - (x0 + x1) / 2 * k
    oy = y + h / 2 + (y0 + y1) / 2 * k
    paint_chain(ctx, layout, ox, oy, k, alpha)
    return k, ox, oy


# --------------------------------------------------------------------------
# Help pages: five full-screen pictures of 1024 x 768 points. The app lays
# over them a close button at the top right (99 points in from the corner),
# five dots at 80 points from the bottom and arrows at 70 points from the
# sides, so those places stay plain background.

HELP_W, HELP_H = 1024, 768
PANEL = (132, 166, 760, 310)  # the picture area of each page, y down


def help_page(title, subtitle, bullets, picture):
    surf, ctx = canvas(HELP_W, HELP_H)
    ctx.rectangle(0, 0, HELP_W, HELP_H)
    ctx.set_source(vgradient(0, HELP_H, [(0, "#202a36", 1), (1, "#0e1319", 1)]))
    ctx.fill()
    ctx.rectangle(0, 0, HELP_W, 5)
    src(ctx, ACCENT)
    ctx.fill()
    text(ctx, DISPLAY, title, HELP_W / 2, 112, 38, "#ffffff", align="center")
    text(ctx, SANS, subtitle, HELP_W / 2, 142, 18, "#9aa4b1", align="center")
    x, y, w, h = PANEL
    shape = lambda c, g=0: rrect(c, x - g, y - g, w + 2 * g, h + 2 * g, 20 + g)
    soft_shadow(ctx, shape, dy=4, alpha=0.6, spread=8)
    shape(ctx)
    pattern = cairo.SurfacePattern(PART_IMAGES["_base"])
    pattern.set_extend(cairo.EXTEND_REPEAT)
    m = cairo.Matrix()
    m.scale(SCALE, SCALE)
    pattern.set_matrix(m)
    ctx.set_source(pattern)
    ctx.fill()
    ctx.save()
    shape(ctx)
    ctx.clip()
    ctx.set_line_width(0.5)
    ctx.set_source_rgba(1, 1, 1, 0.08)
    for gx in range(x, x + w + 1, 32):
        ctx.move_to(gx, y)
        ctx.line_to(gx, y + h)
    for gy in range(y, y + h + 1, 32):
        ctx.move_to(x, gy)
        ctx.line_to(x + w, gy)
    ctx.stroke()
    picture(ctx, x, y, w, h)
    ctx.restore()
    shape(ctx)
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(1, 1, 1, 0.18)
    ctx.stroke()
    by = 524
    for line in bullets:
        ctx.arc(150, by - 7, 5, 0, 2 * math.pi)
        src(ctx, ACCENT)
        ctx.fill()
        for part in SANS.wrap(line, 20, 724):
            text(ctx, SANS, part, 166, by, 20, "#e8ebef")
            by += 26
        by += 10
    if by > 670:
        sys.exit("make_art: help text of '%s' runs into the page dots" % title)
    return surf


def cursor(ctx, x, y, k=1.0):
    """A mouse pointer with its tip at (x, y)."""
    pts = [(0, 0), (0, 22), (5.5, 17), (9.5, 26), (13, 24.5), (9, 15.8), (16, 15.8)]
    ctx.new_path()
    for px, py in pts:
        ctx.line_to(x + px * k, y + py * k)
    ctx.close_path()
    src(ctx, "#ffffff")
    ctx.fill_preserve()
    ctx.set_line_width(1.6 * k)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    src(ctx, "#111111")
    ctx.stroke()


def ripple(ctx, x, y, n=2):
    ctx.set_line_width(2.5)
    for i in range(n):
        ctx.arc(x, y, 10 + 9 * i, 0, 2 * math.pi)
        ctx.set_source_rgba(1, 0.85, 0.25, 0.9 - 0.35 * i)
        ctx.stroke()


def hold_clock(ctx, x, y, r=13, fraction=0.7):
    ctx.arc(x, y, r, 0, 2 * math.pi)
    src(ctx, "#111418", 0.85)
    ctx.fill()
    ctx.move_to(x, y)
    ctx.arc(x, y, r - 3, -math.pi / 2, -math.pi / 2 + 2 * math.pi * fraction)
    ctx.close_path()
    src(ctx, "#ffc21a")
    ctx.fill()


def motion(ctx, pts, hexcode="#ffffff", alpha=0.95, width=3.0, dashed=True):
    """A curved arrow through the points (the last is the head)."""
    ctx.new_path()
    ctx.move_to(*pts[0])
    if len(pts) == 3:
        ctx.curve_to(*pts[1], *pts[1], *pts[2])
    else:
        for p in pts[1:]:
            ctx.line_to(*p)
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    if dashed:
        ctx.set_dash([8, 6])
    src(ctx, hexcode, alpha)
    ctx.stroke()
    ctx.set_dash([])
    (ax, ay), (bx, by) = pts[-2], pts[-1]
    a = math.atan2(by - ay, bx - ax)
    ctx.move_to(bx, by)
    ctx.line_to(bx - 14 * math.cos(a - 0.45), by - 14 * math.sin(a - 0.45))
    ctx.line_to(bx - 14 * math.cos(a + 0.45), by - 14 * math.sin(a + 0.45))
    ctx.close_path()
    ctx.fill()


def chip(ctx, label, x, y, fill="#111418", alpha=0.85, size=15, align="center"):
    w = SANS.width(label, size) + 22
    x0 = {"center": x - w / 2, "left": x, "right": x - w}[align]
    rrect(ctx, x0, y - 14, w, 28, 14)
    src(ctx, fill, alpha)
    ctx.fill()
    text_mid(ctx, SANS, label, x0 + w / 2, y, size, "#ffffff")


def glow(ctx, x, y, r=16):
    g = cairo.RadialGradient(x, y, 0, x, y, r)
    g.add_color_stop_rgba(0, 1, 0.86, 0.25, 0.9)
    g.add_color_stop_rgba(1, 1, 0.86, 0.25, 0)
    ctx.set_source(g)
    ctx.arc(x, y, r, 0, 2 * math.pi)
    ctx.fill()


def board_point(layout_entry, local, ox, oy, k):
    """Where a point of a placed part's node space lands on a y-down canvas."""
    kind, x, y, rot = layout_entry
    w, h = PART_SIZES[kind]
    px, py = _rot((local[0] - w / 2, local[1] - h / 2), -math.radians(rot))
    return ox + (x + px) * k, oy - (y + py) * k


def picture_build(ctx, x, y, w, h):
    k = 1.5
    # the palette strip of the menu along the top of the picture
    ctx.rectangle(x, y, w, 64)
    src(ctx, STRIP, 0.96)
    ctx.fill()
    px = x + 22
    icon_pos = {}
    for i, kind in enumerate(PART_ORDER):
        iw, ih = PART_SIZES[kind]
        s = 0.72
        paint_surface(ctx, PART_IMAGES[kind], px + iw * s / 2, y + 32, s)
        icon_pos[kind] = (px + iw * s / 2, y + 32)
        text_mid(ctx, DISPLAY, "1" if kind in ("straight", "corner") else "0",
                 px + iw * s + 10, y + 30, 15, "#8a929e")
        px += iw * s + 30
    # a straight and a corner already on the board
    layout = chain_layout(["straight", "corner"], (0, 0), 0)
    ox, oy = x + 190, y + 225
    paint_chain(ctx, layout, ox, oy, k)
    end = board_point(layout[-1], fit_points("corner")[1][0], ox, oy, k)
    glow(ctx, *end, 26)
    # a new straight dragged from the palette towards the free end
    gx, gy = end[0] + 56, end[1] - 44
    paint_surface(ctx, PART_IMAGES["straight"], gx, gy, k, 0.59, -45)
    sx, sy = icon_pos["straight"]
    motion(ctx, [(sx, sy + 24), (sx + 250, sy + 60), (gx - 8, gy - 22)])
    cursor(ctx, gx + 4, gy - 2, 1.2)
    chip(ctx, "snaps onto the free end", end[0] + 120, end[1] + 56)
    chip(ctx, "drag from the palette", sx + 150, y + 92)


def picture_turn_move_delete(ctx, x, y, w, h):
    k = 1.4
    cols = [x + w / 6, x + w / 2, x + 5 * w / 6]
    cy = y + h / 2 + 10
    for cx in cols[1:]:
        ctx.move_to(cx - w / 6, y + 20)
        ctx.line_to(cx - w / 6, y + h - 20)
    ctx.set_line_width(1)
    ctx.set_source_rgba(1, 1, 1, 0.2)
    ctx.stroke()
    # click: a quarter of a right angle clockwise
    paint_surface(ctx, PART_IMAGES["corner"], cols[0], cy, k, 0.2)
    paint_surface(ctx, PART_IMAGES["corner"], cols[0], cy, k, 1.0, 45)
    ctx.arc(cols[0], cy, 70, math.radians(-150), math.radians(-105))
    ctx.set_line_width(4)
    src(ctx, "#ffc21a")
    ctx.stroke()
    a = math.radians(-105)
    hx, hy = cols[0] + 70 * math.cos(a), cy + 70 * math.sin(a)
    ctx.move_to(hx + 9, hy)
    ctx.line_to(hx - 5, hy - 8)
    ctx.line_to(hx - 5, hy + 8)
    ctx.close_path()
    ctx.fill()
    ripple(ctx, cols[0] + 6, cy + 6)
    cursor(ctx, cols[0] + 6, cy + 6, 1.2)
    chip(ctx, "click: turn 45°", cols[0], y + 36)
    # hold, then drag
    paint_surface(ctx, PART_IMAGES["straight"], cols[1] - 50, cy + 40, k, 0.25)
    paint_surface(ctx, PART_IMAGES["straight"], cols[1] + 30, cy - 20, k, 0.6)
    motion(ctx, [(cols[1] - 50, cy + 40), (cols[1] - 20, cy - 10), (cols[1] + 10, cy - 18)])
    cursor(ctx, cols[1] + 36, cy - 16, 1.2)
    hold_clock(ctx, cols[1] + 72, cy - 46)
    chip(ctx, "hold, then drag", cols[1], y + 36)
    # drop on the trash
    tx, ty = cols[2], cy + 64
    paint_surface(ctx, PART_IMAGES["_trash_open"], tx, ty, 1.0)
    paint_surface(ctx, PART_IMAGES["slope"], tx - 10, ty - 66, k, 0.6, tint=(0, 30, 70))
    cursor(ctx, tx - 4, ty - 58, 1.2)
    motion(ctx, [(tx - 80, ty - 150), (tx - 40, ty - 120), (tx - 16, ty - 92)])
    chip(ctx, "drop on the trash", cols[2], y + 36)


def picture_chain(ctx, x, y, w, h):
    k = 1.3
    layout = chain_layout(["start", "straight", "corner", "corner", "straight", "straight"], (0, 0), 90)
    bx0, by0, bx1, by1 = chain_bounds(layout)
    ox, oy = x + 90 - bx0 * k, y + 26 + by1 * k
    paint_chain(ctx, layout, ox, oy, k, 0.55)
    # the part that was held
    hx, hy = board_point(layout[1], (30, 22.5), ox, oy, k)
    hold_clock(ctx, hx + 40, hy - 30, 15, 0.9)
    cursor(ctx, hx, hy, 1.25)
    chip(ctx, "keep holding: the whole chain comes along", hx + 60, hy + 30, align="left")
    # another part lying on the board, and where the chain's free end goes
    free_end = board_point(layout[-1], fit_points("straight")[1][0], ox, oy, k)
    other = chain_layout(["corner", "straight"], (0, 0), 0)
    ax, ay = free_end[0] + 200, free_end[1] - 24
    paint_chain(ctx, other, ax, ay, k)
    target = board_point(other[0], fit_points("corner")[0][0], ax, ay, k)
    glow(ctx, *target, 26)
    motion(ctx, [(free_end[0] + 14, free_end[1]), (free_end[0] + 100, free_end[1] - 40), (target[0] - 16, target[1] - 4)])
    chip(ctx, "a free end snaps on", target[0] + 150, target[1] + 40)


def mouse_icon(ctx, cx, cy, s=1.0):
    rrect(ctx, cx - 16 * s, cy - 24 * s, 32 * s, 48 * s, 16 * s)
    src(ctx, "#f2f3f5")
    ctx.fill()
    ctx.move_to(cx, cy - 24 * s)
    ctx.line_to(cx, cy - 6 * s)
    ctx.set_line_width(1.5 * s)
    src(ctx, "#7b8390")
    ctx.stroke()
    rrect(ctx, cx - 3 * s, cy - 17 * s, 6 * s, 11 * s, 3 * s)
    src(ctx, ACCENT)
    ctx.fill()


def picture_look_around(ctx, x, y, w, h):
    layout = chain_layout(LOOP, (0, 0), 0)
    paint_chain_fit(ctx, layout, x + 190, y + 45, 230, 220)
    # scroll
    motion(ctx, [(x + 100, y + 250), (x + 100, y + 160), (x + 50, y + 110)], dashed=False)
    cursor(ctx, x + 100, y + 252, 1.2)
    chip(ctx, "drag the board", x + 100, y + 40)
    # double click zooms in
    ripple(ctx, x + 495, y + 140, 3)
    cursor(ctx, x + 495, y + 140, 1.2)
    chip(ctx, "double-click: zoom in", x + 495, y + 40)
    # wheel zooms
    mx, my = x + 640, y + 140
    mouse_icon(ctx, mx, my, 1.1)
    for d in (-1, 1):
        ctx.move_to(mx + 30, my + d * 6)
        ctx.line_to(mx + 38, my + d * 18)
        ctx.line_to(mx + 46, my + d * 6)
    ctx.set_line_width(3)
    src(ctx, "#ffffff")
    ctx.stroke()
    chip(ctx, "wheel: zoom", mx + 10, y + 40)
    # far out: frames shrinking into the list
    fx, fy = x + 690, y + 240
    for i, s in enumerate((1.0, 0.7, 0.45)):
        rrect(ctx, fx - 28 * s, fy - 20 * s, 56 * s, 40 * s, 4)
        ctx.set_line_width(2)
        ctx.set_source_rgba(1, 1, 1, 0.9 - 0.25 * i)
        ctx.stroke()
    chip(ctx, "far out: your circuits", fx - 50, fy + 44)


def mini_thumb(ctx, x, y, w, h, kinds):
    rrect(ctx, x, y, w, h, 6)
    ctx.set_source(vgradient(y, y + h, [(0, "#5a9b48", 1), (1, "#4d8a3d", 1)]))
    ctx.fill()
    layout = chain_layout(kinds, (0, 0), 0)
    paint_chain_fit(ctx, layout, x + 10, y + 10, w - 20, h - 20)


def picture_list(ctx, x, y, w, h):
    ctx.rectangle(x, y, w, h)
    src(ctx, "#000000")
    ctx.fill()
    # the new-circuit card and three saved circuits
    rrect(ctx, x + 30, y + 120, 80, 96, 10)
    ctx.set_dash([6, 4])
    ctx.set_line_width(1.5)
    src(ctx, "#59616e")
    ctx.stroke()
    ctx.set_dash([])
    ctx.arc(x + 70, y + 160, 18, 0, 2 * math.pi)
    src(ctx, ACCENT)
    ctx.fill()
    ctx.set_line_width(4)
    src(ctx, "#ffffff")
    ctx.move_to(x + 61, y + 160)
    ctx.line_to(x + 79, y + 160)
    ctx.move_to(x + 70, y + 151)
    ctx.line_to(x + 70, y + 169)
    ctx.stroke()
    text_mid(ctx, SANS, "new", x + 70, y + 196, 13, "#aab2bd")
    loops = [LOOP, ["start", "corner", "corner", "corner", "corner", "straight", "corner", "corner", "corner", "corner"],
             ["start", "jump", "corner", "corner", "straight", "corner", "corner", "jump", "straight",
              "corner", "corner", "straight", "corner", "corner"]]
    for i, kinds in enumerate(loops):
        tx = x + 170 + i * 195
        ty = y + (70 if i == 1 else 110)
        mini_thumb(ctx, tx, ty, 150, 112, kinds)
        if i == 1:
            rrect(ctx, tx - 2, ty - 2, 154, 116, 8)
            ctx.set_line_width(3)
            src(ctx, "#ffc21a")
            ctx.stroke()
        text_mid(ctx, SANS, ["Oval", "Hairpins", "Big jump"][i], tx + 75, ty + 130, 13, "#ffffff")
    # the lifted one: its buttons and the trash above
    cx = x + 170 + 195 + 75
    for dx, name in ((-58, "_list_edit"), (0, "_list_copy"), (58, "_list_vitrel")):
        paint_surface(ctx, PART_IMAGES[name], cx + dx, y + 250, 0.6)
    paint_surface(ctx, PART_IMAGES["_trash_close"], cx, y + 30, 0.55)
    motion(ctx, [(cx + 110, y + 160), (cx + 110, y + 90), (cx + 40, y + 40)])
    chip(ctx, "pull up: rename, copy, post", x + w - 20, y + 284, align="right")
    chip(ctx, "throw on the trash: delete", x + w - 20, y + 40, align="right")
    cursor(ctx, cx + 20, y + 150, 1.1)


HELP_PAGES = {
    "help_01": ("Build a circuit", "Parts come from the palette at the bottom of the menu",
                ["Drag a part from the palette onto the board.",
                 "Bring one of its ends near a free end of another part: it snaps on and turns to fit.",
                 "The number beside each part in the palette counts how many lie on the board."],
                picture_build),
    "help_02": ("Turn, move, delete", "Every change is saved at once",
                ["Click a part to turn it by 45 degrees.",
                 "Hold a part still for a moment to pick it up, then drag it.",
                 "Drop it on the trash at the bottom of the window to delete it."],
                picture_turn_move_delete),
    "help_03": ("Move whole chains", "Parts that are snapped together move together",
                ["Keep holding a part a little longer: the whole chain joined to it is picked up.",
                 "Bring a free end of the chain near a free end of another part: the chain snaps on.",
                 "Drop the chain on the trash to delete all of its parts."],
                picture_chain),
    "help_06": ("Look around the board", "Scroll and zoom",
                ["Drag the empty board to scroll it.",
                 "Double-click to zoom in step by step; at the closest zoom it goes back to normal.",
                 "Turn the mouse wheel to zoom; zoom far out to leave the circuit for the list of circuits."],
                picture_look_around),
    "help_04": ("Your circuits", "Saved by themselves, newest first",
                ["Click a circuit to open it, or the + card to start a new one.",
                 "Pull a circuit up to rename, copy or post it; throw it onto the trash to delete it.",
                 "Pull the menu's handle down to open it; sign in to Vitrel there to post circuits."],
                picture_list),
}


def draw_help(name):
    title, subtitle, bullets, picture = HELP_PAGES[name]
    return help_page(title, subtitle, bullets, picture)


# --------------------------------------------------------------------------
# The list of everything the app loads: path, size in points, drawer, what
# it shows. Pixel size = SCALE x points.

def _part(kind):
    return lambda: PART_IMAGES[kind]


ASSETS = [
    ("res/circuit_start.png", PART_SIZES["start"], _part("start"), "start part: chequered line, starting boxes"),
    ("res/circuit_straight.png", PART_SIZES["straight"], _part("straight"), "straight part"),
    ("res/circuit_corner.png", PART_SIZES["corner"], _part("corner"), "corner part turning 45 degrees"),
    ("res/circuit_wave.png", PART_SIZES["wave"], _part("wave"), "wave part: two crests, side wall below"),
    ("res/circuit_slope.png", PART_SIZES["slope"], _part("slope"), "slope part: climbing chevrons"),
    ("res/circuit_bank.png", PART_SIZES["bank"], _part("bank"), "bank part: tilted surface, raised side"),
    ("res/circuit_changer.png", PART_SIZES["changer"], _part("changer"), "lane changer: crossing slots, 23-point margins"),
    ("res/circuit_jump.png", PART_SIZES["jump"], _part("jump"), "jump part: ramp, gap, landing"),
    ("res/base.png", (128, 128), lambda: PART_IMAGES["_base"], "board turf tile, repeats seamlessly"),
    ("res/base_scale.png", (BOARD_W, BOARD_H), draw_base_scale, "grid and edge rulers over the whole board"),
    ("res/tab_base.png", (MENU_W, MENU_H), draw_tab_base, "side menu sheet with palette strip"),
    ("res/tab.png", (120, 40), draw_tab, "menu handle"),
    ("res/other_setting.png", (56, 56), draw_other_setting, "settings icon (closes the menu)"),
    ("res/common_line.png", (960, 2), draw_common_line, "section rule"),
    ("res/other_code.png", (260, 40), draw_other_code, "account input box"),
    ("res/other_ok.png", (160, 44), draw_other_ok, "OK button"),
    ("res/other_help.png", (260, 56), draw_other_help, "help button"),
    ("res/other_vitrel.png", (240, 120), draw_other_vitrel, "Vitrel logo button"),
    ("res/other_qo.png", (240, 120), draw_other_qo, "maker logo button"),
    ("res/common_deleat_close.png", (TRASH, TRASH), lambda: PART_IMAGES["_trash_close"], "trash, closed"),
    ("res/common_deleat_open.png", (TRASH, TRASH), lambda: PART_IMAGES["_trash_open"], "trash, open"),
    ("res/common_deleat1.png", (TRASH, TRASH), lambda: draw_deleat_frame(1), "vanishing puff, frame 1"),
    ("res/common_deleat2.png", (TRASH, TRASH), lambda: draw_deleat_frame(2), "vanishing puff, frame 2"),
    ("res/common_deleat3.png", (TRASH, TRASH), lambda: draw_deleat_frame(3), "vanishing puff, frame 3"),
    ("res/common_deleat4.png", (TRASH, TRASH), lambda: draw_deleat_frame(4), "vanishing puff, frame 4"),
    ("res/save_new.png", (200, 240), draw_save_new, "new-circuit card in the list"),
    ("res/list_edit.png", (80, 80), lambda: PART_IMAGES["_list_edit"], "rename button"),
    ("res/list_copy.png", (80, 80), lambda: PART_IMAGES["_list_copy"], "copy button"),
    ("res/list_vitrel.png", (80, 80), lambda: PART_IMAGES["_list_vitrel"], "post button"),
    ("res/frame640.png", (ENTRY_W, ENTRY_H), draw_frame640, "selection frame over a thumbnail"),
    ("res/noimage640.png", (ENTRY_W, ENTRY_H), draw_noimage640, "placeholder thumbnail"),
    ("res/vitrel_header.png", (1024, 110), draw_vitrel_header, "posting dialog header band"),
    ("res/vitrel_name.png", (400, 44.5), draw_vitrel_name, "name box background (also the list's rename box)"),
    ("res/vitrel_description.png", (400, 150.5), draw_vitrel_description, "description box background"),
    ("res/vitrel_post.png", (240, 64), draw_vitrel_post, "post button of the dialog"),
    ("res/common_close.png", (99, 99), draw_common_close, "close button"),
    ("res/help_01.png", (HELP_W, HELP_H), lambda: draw_help("help_01"), "help 1: building from the palette, snapping"),
    ("res/help_02.png", (HELP_W, HELP_H), lambda: draw_help("help_02"), "help 2: turning, moving, deleting"),
    ("res/help_03.png", (HELP_W, HELP_H), lambda: draw_help("help_03"), "help 3: chains"),
    ("res/help_06.png", (HELP_W, HELP_H), lambda: draw_help("help_06"), "help 4: scrolling and zooming"),
    ("res/help_04.png", (HELP_W, HELP_H), lambda: draw_help("help_04"), "help 5: saved circuits, menu, posting"),
    ("res/help_pager_on.png", (20, 20), lambda: draw_pager(True), "page dot, current"),
    ("res/help_pager_off.png", (20, 20), lambda: draw_pager(False), "page dot"),
    ("res/help_arrow_l.png", (44, 88), lambda: draw_arrow(-1), "more pages to the left"),
    ("res/help_arrow_r.png", (44, 88), lambda: draw_arrow(1), "more pages to the right"),
    ("res/loading.png", (80, 80), draw_loading, "busy spinner"),
]

PART_IMAGES = {}


def prepare_shared():
    """Images that other images are made from, drawn once."""
    for kind in PART_ORDER:
        PART_IMAGES[kind] = PART_DRAWERS[kind]()
    PART_IMAGES["_base"] = draw_base()
    PART_IMAGES["_trash_close"] = draw_deleat_close()
    PART_IMAGES["_trash_open"] = draw_deleat_open()
    PART_IMAGES["_list_edit"] = draw_list_edit()
    PART_IMAGES["_list_copy"] = draw_list_copy()
    PART_IMAGES["_list_vitrel"] = draw_list_vitrel()


def pixel_size(size):
    return round(size[0] * SCALE), round(size[1] * SCALE)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


# --------------------------------------------------------------------------
# Contact sheet for review (not shipped)

def menu_mockup(images):
    """The side menu as the app assembles it, labels included, to check that
    everything fits; only for the contact sheet."""
    get = dict(images)
    W, H = MENU_W, MENU_H
    surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, int(W * SCALE), int((H + 60) * SCALE))
    ctx = cairo.Context(surf)
    ctx.scale(SCALE, SCALE)
    src(ctx, GRASS)
    ctx.paint()
    at = lambda name, x, y_up: paint_surface(ctx, get[name], x, H - y_up)
    tab = get["res/tab.png"]
    at("res/tab_base.png", W / 2, H / 2)
    at("res/tab.png", W - tab.get_width() / SCALE / 2, 3 - tab.get_height() / SCALE / 2)
    label = lambda face, s, size, x, y_up, hexcode: text_mid(ctx, face, s, x, H - y_up, size, hexcode)
    label(DISPLAY, "TOLVARUN", 27, W / 2, 810, "#ffffff")
    label(DISPLAY, "Version 1.0", 16, W / 2, 790, "#808080")
    gear_h = get["res/other_setting.png"].get_height() / SCALE
    at("res/other_setting.png", W - gear_h / 2, gear_h / 2 + 100)
    for y in (100, 740, 550, 420):
        at("res/common_line.png", W / 2, y)
    label(SANS, "Enter the Vitrel-Name and Account-Code issued by \"Vitrel\".", 15, W / 2, 705, "#ffffff")
    for x in (369, 655):
        at("res/other_code.png", x, 665)
    label(SANS, "Vitrel-Name(UserID)", 15, 369, 665, "#7f7f7f")
    label(SANS, "Account-Code(Password)", 15, 655, 665, "#7f7f7f")
    at("res/other_ok.png", 512, 605)
    label(DISPLAY, "HELP", 27, W / 2, 515, "#ffffff")
    at("res/other_help.png", W / 2, 470)
    label(DISPLAY, "CREDIT", 27, W / 2, 385, "#ffffff")
    at("res/other_vitrel.png", W / 2 - 150, 280)
    at("res/other_qo.png", W / 2 + 150, 280)
    x = 10
    for i, kind in enumerate(PART_ORDER):
        w, h = PART_SIZES[kind]
        at("res/circuit_%s.png" % kind, x + w / 2, h / 2 + 5)
        label(DISPLAY, str(i % 3), 27, x + w + 20, 80, "#808080")
        x += w + 55
    return surf


def screen_mockups(images):
    """The posting dialog and the first help page as the app lays them out
    on a 1024 x 768 window; only for the contact sheet."""
    get = dict(images)
    W, H = 1024, 768
    out = []
    for which in ("dialog", "help"):
        surf = cairo.ImageSurface(cairo.FORMAT_ARGB32, int(W * SCALE), int(H * SCALE))
        ctx = cairo.Context(surf)
        ctx.scale(SCALE, SCALE)
        at = lambda name, x, y_up: paint_surface(ctx, get[name], x, H - y_up)
        label = lambda face, s, size, x, y_up, hexcode: text_mid(ctx, face, s, x, H - y_up, size, hexcode)
        if which == "dialog":
            ctx.set_source_rgb(34 / 255, 34 / 255, 34 / 255)
            ctx.paint()
            header = get["res/vitrel_header.png"]
            at("res/vitrel_header.png", W / 2, H - header.get_height() / SCALE / 2)
            label(DISPLAY, "Post to Vitrel", 27, W / 2, H - 55, "#ffffff")
            at("res/common_line.png", W / 2, 640)
            at("res/common_line.png", W / 2, 110)
            text(ctx, SANS, "*Required", W / 2 + 200, H - 354, 16, "#be0216", align="right")
            at("res/vitrel_name.png", W / 2, 325)
            label(SANS, "Oval", 20, W / 2, 325, "#ffffff")
            at("res/vitrel_description.png", W / 2, 210)
            text(ctx, SANS, "Description", W / 2 - 190, H - 272, 18, "#7f7f7f")
            at("res/noimage640.png", W / 2, 500)
            at("res/frame640.png", W / 2, 500)
            at("res/vitrel_post.png", W / 2, 55)
            at("res/common_close.png", W - 49.5, H - 49.5)
        else:
            at("res/help_01.png", W / 2, H / 2)
            for i in range(5):
                at("res/help_pager_on.png" if i == 0 else "res/help_pager_off.png", W / 2 - 71 + 35.5 * i, 80)
            at("res/help_arrow_r.png", W - 70, H / 2)
            at("res/common_close.png", W - 99, H - 99)
        out.append(surf)
    return out


def contact_sheet(images):
    cell_w, cell_h, cols = 300, 250, 7
    rows = (len(images) + cols - 1) // cols
    demo_h = 760
    W = cols * cell_w + 40
    H = 90 + demo_h + rows * cell_h + 20 + int((W - 40) * (MENU_H + 60) / MENU_W) + 20
    H += int((W - 60) / 2 * 768 / 1024) + 20
    sheet = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
    ctx = cairo.Context(sheet)
    src(ctx, "#30343b")
    ctx.paint()
    text(ctx, DISPLAY, "TOLVARUN art", 20, 50, 34, "#ffffff")
    text(ctx, SANS, "%d images drawn by tools/make_art.py at content scale 2.0 (sizes in pixels)" % len(images),
         330, 48, 18, "#c9ced6")
    # the parts snapped into a loop, at their real size on the board turf
    y0 = 80
    pattern = cairo.SurfacePattern(PART_IMAGES["_base"])
    pattern.set_extend(cairo.EXTEND_REPEAT)
    ctx.rectangle(20, y0, W - 40, demo_h - 20)
    ctx.set_source(pattern)
    ctx.fill()
    k = SCALE  # one image pixel to one sheet pixel
    x = 50
    for kinds in (LOOP, ["slope", "corner", "jump", "corner", "corner", "wave", "corner", "changer", "corner", "bank"]):
        layout = chain_layout(kinds, (0, 0), 0)
        bx0, by0, bx1, by1 = chain_bounds(layout)
        paint_chain(ctx, layout, x - bx0 * k, y0 + 30 + by1 * k, k)
        x += (bx1 - bx0) * k + 80
    text(ctx, SANS, "every part snapped onto the previous one's fit point, as the app snaps them (1 point = 2 pixels)",
         40, y0 + demo_h - 34, 16, "#ffffff")
    y = y0 + demo_h
    if len(images) == len(ASSETS):
        mock = menu_mockup(images)
        s = (W - 40) / mock.get_width()
        ctx.save()
        ctx.translate(20, y)
        ctx.scale(s, s)
        ctx.set_source_surface(mock, 0, 0)
        ctx.paint()
        ctx.restore()
        y += mock.get_height() * s + 20
        half = (W - 60) / 2
        for i, screen in enumerate(screen_mockups(images)):
            s = half / screen.get_width()
            ctx.save()
            ctx.translate(20 + i * (half + 20), y)
            ctx.scale(s, s)
            ctx.set_source_surface(screen, 0, 0)
            ctx.paint()
            ctx.restore()
        y += 768 * SCALE * s + 20
    for i, (path, surf) in enumerate(images):
        cx = 20 + (i % cols) * cell_w
        cy = y + (i // cols) * cell_h
        box_w, box_h = cell_w - 20, cell_h - 60
        for ty in range(0, box_h, 10):  # transparency checkerboard
            for tx in range(0, box_w, 10):
                ctx.rectangle(cx + tx, cy + ty, min(10, box_w - tx), min(10, box_h - ty))
                ctx.set_source_rgb(*(((0.42,) * 3) if (tx + ty) // 10 % 2 else ((0.5,) * 3)))
                ctx.fill()
        sw, sh = surf.get_width(), surf.get_height()
        s = min(box_w / sw, box_h / sh, 1.0)
        ctx.save()
        ctx.translate(cx + (box_w - sw * s) / 2, cy + (box_h - sh * s) / 2)
        ctx.scale(s, s)
        ctx.set_source_surface(surf, 0, 0)
        ctx.get_source().set_filter(cairo.FILTER_GOOD)
        ctx.paint()
        ctx.restore()
        text(ctx, SANS, path[4:] if path.startswith("res/") else path, cx, cy + box_h + 20, 15, "#ffffff")
        text(ctx, SANS, "%d x %d px" % (sw, sh), cx, cy + box_h + 40, 13, "#aab2bd")
    return sheet


# --------------------------------------------------------------------------

def check():
    problems = []
    for path, size, _, _ in ASSETS:
        full = os.path.join(ROOT, path)
        if not os.path.exists(full):
            problems.append("%s: missing" % path)
        elif png_size(full) != pixel_size(size):
            problems.append("%s: %s pixels, expected %s" % (path, png_size(full), pixel_size(size)))
    for target, _, licence, _ in FONTS:
        for path in (target, licence):
            if not os.path.exists(os.path.join(ROOT, path)):
                problems.append("%s: missing" % path)
    for p in problems:
        print("make_art: " + p)
    print("%d passed, %d failed" % (len(ASSETS) + 2 * len(FONTS) - len(problems), len(problems)))
    return not problems


def main():
    if "--check" in sys.argv:
        return 0 if check() else 1
    global SANS, DISPLAY
    install_fonts()
    SANS = Face(os.path.join(ROOT, "fonts/arial.ttf"))
    DISPLAY = Face(os.path.join(ROOT, "fonts/Diamante-ExtraBold.ttf"))
    prepare_shared()
    only = [a for a in sys.argv[1:] if not a.startswith("--")]
    drawn = []
    for path, size, draw, _ in ASSETS:
        if only and not any(o in path for o in only):
            continue
        surf = draw()
        if (surf.get_width(), surf.get_height()) != pixel_size(size):
            sys.exit("make_art: %s drawn at %dx%d, expected %s" % (path, surf.get_width(), surf.get_height(), pixel_size(size)))
        full = os.path.join(ROOT, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        surf.write_to_png(full)
        drawn.append((path, surf))
    if not only:
        contact_sheet(drawn).write_to_png(os.path.join(ROOT, CONTACT_SHEET))
    return 0 if check() else 1


if __name__ == "__main__":
    sys.exit(main())
