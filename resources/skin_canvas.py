"""Drawing primitives for the skin pictures.

Shapes are drawn at SCALE times the final size and reduced, so edges come out
anti-aliased; text is drawn at the final size, where FreeType hints it for 1x.
Coordinates are in final pixels; a box (x0, y0, x1, y1) is given by its edges.
"""
from PIL import Image, ImageDraw, ImageFont

SCALE = 4

CJK_FONT = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
LATIN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LATIN_BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

_fonts = {}


def font(path, size):
    key = (path, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size)
    return _fonts[key]


class Canvas:
    def __init__(self, width, height, fill=None, scale=SCALE):
        self.width, self.height, self.s = width, height, scale
        self.hi = Image.new("RGBA", (width * scale, height * scale),
                            rgba(fill) if fill else (0, 0, 0, 0))
        self.texts = []

    # --- shapes (supersampled) ---------------------------------------------
    def _box(self, box):
        s = self.s
        x0, y0, x1, y1 = box
        return [round(x0 * s), round(y0 * s), round(x1 * s) - 1, round(y1 * s) - 1]

    def _pts(self, points):
        return [(x * self.s, y * self.s) for x, y in points]

    def _compose(self, paint):
        layer = Image.new("RGBA", self.hi.size, (0, 0, 0, 0))
        paint(ImageDraw.Draw(layer))
        self.hi.alpha_composite(layer)

    def rect(self, box, fill=None, outline=None, width=1, radius=0):
        s = self.s
        args = dict(fill=rgba(fill) if fill else None,
                    outline=rgba(outline) if outline else None,
                    width=round(width * s))
        if radius:
            self._compose(lambda d: d.rounded_rectangle(self._box(box), radius=radius * s, **args))
        else:
            self._compose(lambda d: d.rectangle(self._box(box), **args))

    def ellipse(self, box, fill=None, outline=None, width=1):
        self._compose(lambda d: d.ellipse(self._box(box), fill=rgba(fill) if fill else None,
                                          outline=rgba(outline) if outline else None,
                                          width=round(width * self.s)))

    def polygon(self, points, fill):
        self._compose(lambda d: d.polygon(self._pts(points), fill=rgba(fill)))

    def line(self, points, color, width=1):
        pts = self._pts(points)
        w = round(width * self.s)

        def paint(d):
            d.line(pts, fill=rgba(color), width=w, joint="curve")
            r = w / 2  # round caps
            for x, y in (pts[0], pts[-1]):
                d.ellipse([x - r, y - r, x + r, y + r], fill=rgba(color))
        self._compose(paint)

    def arc(self, box, start, end, color, width=1):
        self._compose(lambda d: d.arc(self._box(box), start, end, fill=rgba(color),
                                      width=round(width * self.s)))

    # --- text (final size) ------------------------------------------------
    def text(self, xy, text, color, size=12, path=None, anchor="la"):
        """Draws `text`; without a font path, Latin runs take LATIN_FONT and the rest
        CJK_FONT (which has no Latin letters). `anchor` as Pillow's: 'l' or 'm'
        horizontally, then a vertical anchor."""
        runs = _runs(text, size, path)
        x, y = xy
        if anchor[0] == "m":
            x -= sum(f.getlength(t) for t, f in runs) / 2
        for t, f in runs:
            self.texts.append(((x, y), t, color, f, "l" + anchor[1]))
            x += f.getlength(t)

    def text_width(self, text, size=12, path=None):
        return sum(f.getlength(t) for t, f in _runs(text, size, path))

    # --- result -------------------------------------------------------------
    def image(self):
        # Reduce with premultiplied alpha so edges over transparency keep their colour.
        img = self.hi.convert("RGBa").resize((self.width, self.height), Image.BOX).convert("RGBA")
        for xy, text, color, fnt, anchor in self.texts:
            mask = Image.new("L", img.size, 0)
            ImageDraw.Draw(mask).text(xy, text, fill=255, font=fnt, anchor=anchor)
            layer = Image.new("RGBA", img.size, rgba(color))
            layer.putalpha(mask.point(lambda v, a=rgba(color)[3]: v * a // 255))
            img.alpha_composite(layer)
        return img


def _runs(text, size, path):
    if path:
        return [(text, font(path, size))]
    runs = []
    for ch in text:
        p = LATIN_FONT if ord(ch) < 0x80 else CJK_FONT
        if runs and runs[-1][0] == p:
            runs[-1][1] += ch
        else:
            runs.append([p, ch])
    return [(t, font(p, size)) for p, t in runs]


def rgba(color):
    if isinstance(color, str):
        c = color.lstrip("#")
        vals = [int(c[i:i + 2], 16) for i in range(0, len(c), 2)]
        return tuple(vals) + ((255,) if len(vals) == 3 else ())
    return tuple(color) + ((255,) if len(color) == 3 else ())
