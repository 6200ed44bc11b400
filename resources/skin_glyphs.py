"""Line and solid glyphs for the skin, each drawn into a square of side `n` at (x, y).

`back` is the colour under the glyph, used for its cut-outs."""
import math


def home(c, x, y, n, color, back):
    c.polygon([(x + n * 0.5, y + n * 0.08), (x + n * 0.96, y + n * 0.48), (x + n * 0.04, y + n * 0.48)], color)
    c.rect((x + n * 0.18, y + n * 0.44, x + n * 0.82, y + n * 0.92), fill=color)
    c.rect((x + n * 0.42, y + n * 0.62, x + n * 0.58, y + n * 0.92), fill=back)


def person(c, x, y, n, color, back):
    c.ellipse((x + n * 0.32, y + n * 0.06, x + n * 0.68, y + n * 0.42), fill=color)
    c.ellipse((x + n * 0.12, y + n * 0.50, x + n * 0.88, y + n * 1.26), fill=color)
    c.rect((x, y + n * 0.92, x + n, y + n * 1.3), fill=back)  # flat base
    # a small news sheet in front: "my information"
    c.rect((x + n * 0.56, y + n * 0.56, x + n * 0.96, y + n * 0.94), fill=back, radius=n * 0.04)
    c.rect((x + n * 0.60, y + n * 0.60, x + n * 0.92, y + n * 0.90), fill=color, radius=n * 0.03)
    for k in range(3):
        yy = y + n * (0.67 + 0.08 * k)
        c.line([(x + n * 0.65, yy), (x + n * 0.87, yy)], back, width=n * 0.035)


def chart(c, x, y, n, color, back):
    # candlesticks over a rising line
    for i, (top, bottom) in enumerate(((0.55, 0.85), (0.40, 0.75), (0.45, 0.70), (0.20, 0.55))):
        cx = x + n * (0.18 + 0.21 * i)
        c.line([(cx, y + n * (top - 0.08)), (cx, y + n * (bottom + 0.06))], color, width=n * 0.04)
        c.rect((cx - n * 0.07, y + n * top, cx + n * 0.07, y + n * bottom), fill=color)
    c.line([(x + n * 0.04, y + n * 0.96), (x + n * 0.96, y + n * 0.96)], color, width=n * 0.05)


def monitor(c, x, y, n, color, back):
    c.rect((x + n * 0.04, y + n * 0.10, x + n * 0.96, y + n * 0.72), fill=color, radius=n * 0.06)
    c.rect((x + n * 0.12, y + n * 0.18, x + n * 0.88, y + n * 0.64), fill=back)
    c.line([(x + n * 0.18, y + n * 0.56), (x + n * 0.38, y + n * 0.38), (x + n * 0.54, y + n * 0.48),
            (x + n * 0.80, y + n * 0.26)], color, width=n * 0.06)
    c.rect((x + n * 0.44, y + n * 0.72, x + n * 0.56, y + n * 0.86), fill=color)
    c.rect((x + n * 0.26, y + n * 0.86, x + n * 0.74, y + n * 0.94), fill=color, radius=n * 0.03)


def phone(c, x, y, n, color, back):
    c.rect((x + n * 0.24, y + n * 0.02, x + n * 0.76, y + n * 0.98), fill=color, radius=n * 0.09)
    c.rect((x + n * 0.31, y + n * 0.13, x + n * 0.69, y + n * 0.78), fill=back)
    c.ellipse((x + n * 0.45, y + n * 0.83, x + n * 0.55, y + n * 0.93), fill=back)
    # a small rising arrow on the screen: securities on the move
    c.line([(x + n * 0.37, y + n * 0.62), (x + n * 0.48, y + n * 0.48), (x + n * 0.55, y + n * 0.55),
            (x + n * 0.63, y + n * 0.36)], color, width=n * 0.05)


def shield(c, x, y, n, color, back):
    c.polygon([(x + n * 0.5, y + n * 0.02), (x + n * 0.92, y + n * 0.18), (x + n * 0.88, y + n * 0.56),
               (x + n * 0.5, y + n * 0.98), (x + n * 0.12, y + n * 0.56), (x + n * 0.08, y + n * 0.18)], color)
    c.line([(x + n * 0.30, y + n * 0.50), (x + n * 0.45, y + n * 0.65), (x + n * 0.72, y + n * 0.34)],
           back, width=n * 0.09)


def grid(c, x, y, n, color, back):
    g = n * 0.40
    for i in range(2):
        for j in range(2):
            x0, y0 = x + n * 0.06 + i * (g + n * 0.08), y + n * 0.06 + j * (g + n * 0.08)
            if (i, j) == (1, 0):  # one cell turned: "manage"
                c.polygon([(x0 + g / 2, y0 - n * 0.02), (x0 + g + n * 0.02, y0 + g / 2),
                           (x0 + g / 2, y0 + g + n * 0.02), (x0 - n * 0.02, y0 + g / 2)], color)
            else:
                c.rect((x0, y0, x0 + g, y0 + g), fill=color, radius=n * 0.06)


def gear(c, x, y, n, color, back):
    cx, cy = x + n / 2, y + n / 2
    pts = []
    for k in range(16):
        a = math.pi * 2 * k / 16
        r = n * (0.50 if k % 2 == 0 else 0.36)
        for da in (-0.12, 0.12):
            pts.append((cx + r * math.cos(a + da), cy + r * math.sin(a + da)))
    c.polygon(pts, color)
    c.ellipse((cx - n * 0.16, cy - n * 0.16, cx + n * 0.16, cy + n * 0.16), fill=back)


def globe(c, x, y, n, color, back):
    w = n * 0.09
    c.ellipse((x + n * 0.04, y + n * 0.04, x + n * 0.96, y + n * 0.96), outline=color, width=w)
    c.ellipse((x + n * 0.30, y + n * 0.04, x + n * 0.70, y + n * 0.96), outline=color, width=w)
    c.line([(x + n * 0.06, y + n * 0.5), (x + n * 0.94, y + n * 0.5)], color, width=w)


def handset(c, x, y, n, color, back):
    c.line([(x + n * 0.22, y + n * 0.14), (x + n * 0.12, y + n * 0.34), (x + n * 0.30, y + n * 0.66),
            (x + n * 0.62, y + n * 0.88), (x + n * 0.84, y + n * 0.80)], color, width=n * 0.20)


def box(c, x, y, n, color, back):
    """A parcel: the software manager's mark."""
    c.polygon([(x + n * 0.5, y + n * 0.04), (x + n * 0.94, y + n * 0.26), (x + n * 0.5, y + n * 0.48),
               (x + n * 0.06, y + n * 0.26)], color)
    c.polygon([(x + n * 0.06, y + n * 0.34), (x + n * 0.46, y + n * 0.56), (x + n * 0.46, y + n * 0.98),
               (x + n * 0.06, y + n * 0.76)], color)
    c.polygon([(x + n * 0.94, y + n * 0.34), (x + n * 0.54, y + n * 0.56), (x + n * 0.54, y + n * 0.98),
               (x + n * 0.94, y + n * 0.76)], color)


def minimize(c, x, y, n, color, back=None):
    c.rect((x + n * 0.15, y + n * 0.62, x + n * 0.85, y + n * 0.74), fill=color)


def maximize(c, x, y, n, color, back=None):
    c.rect((x + n * 0.15, y + n * 0.15, x + n * 0.85, y + n * 0.85), outline=color, width=max(1, n * 0.1))
    c.rect((x + n * 0.15, y + n * 0.15, x + n * 0.85, y + n * 0.30), fill=color)


def restore(c, x, y, n, color, back):
    c.rect((x + n * 0.32, y + n * 0.10, x + n * 0.90, y + n * 0.68), outline=color, width=max(1, n * 0.1))
    c.rect((x + n * 0.10, y + n * 0.32, x + n * 0.68, y + n * 0.90), fill=back)
    c.rect((x + n * 0.10, y + n * 0.32, x + n * 0.68, y + n * 0.90), outline=color, width=max(1, n * 0.1))
    c.rect((x + n * 0.10, y + n * 0.32, x + n * 0.68, y + n * 0.44), fill=color)


def cross(c, x, y, n, color, back=None, width=None):
    w = width or n * 0.13
    c.line([(x + n * 0.2, y + n * 0.2), (x + n * 0.8, y + n * 0.8)], color, width=w)
    c.line([(x + n * 0.8, y + n * 0.2), (x + n * 0.2, y + n * 0.8)], color, width=w)


def chevron(c, x, y, n, color, direction, width=None):
    """An open arrow head pointing 'left', 'right', 'up' or 'down'."""
    w = width or n * 0.16
    pts = {
        "left": [(0.62, 0.2), (0.32, 0.5), (0.62, 0.8)],
        "right": [(0.38, 0.2), (0.68, 0.5), (0.38, 0.8)],
        "up": [(0.2, 0.62), (0.5, 0.32), (0.8, 0.62)],
        "down": [(0.2, 0.38), (0.5, 0.68), (0.8, 0.38)],
    }[direction]
    c.line([(x + n * px, y + n * py) for px, py in pts], color, width=w)


def download(c, x, y, n, color, back=None):
    w = n * 0.14
    c.line([(x + n * 0.5, y + n * 0.08), (x + n * 0.5, y + n * 0.62)], color, width=w)
    c.line([(x + n * 0.24, y + n * 0.40), (x + n * 0.5, y + n * 0.66), (x + n * 0.76, y + n * 0.40)], color, width=w)
    c.line([(x + n * 0.12, y + n * 0.90), (x + n * 0.88, y + n * 0.90)], color, width=w)


def quill_mark(c, x, y, n, color, back):
    """The program's mark: a 'Q' whose tail is a quill stroke, on a rounded square."""
    c.rect((x, y, x + n, y + n), fill=back, radius=n * 0.22)
    w = n * 0.12
    c.ellipse((x + n * 0.18, y + n * 0.16, x + n * 0.78, y + n * 0.76), outline=color, width=w)
    c.line([(x + n * 0.56, y + n * 0.58), (x + n * 0.84, y + n * 0.86)], color, width=w * 1.1)
