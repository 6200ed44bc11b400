#!/usr/bin/python3
"""Draws the skin: every picture, the program icon, both style sheets and the .qrc.

Run from anywhere with Debian's python3-pil and fonts-droid-fallback installed:
    /usr/bin/python3 resources/make_skin.py
The results land in resources/skin/ and resources/skin.qrc and are committed, so
the build never needs this script. Change a colour, a label or a size here, run it
again, and commit what changed.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import skin_glyphs as g  # noqa: E402
from skin_canvas import LATIN_BOLD_FONT, Canvas  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "skin")

# One palette. BLUE is the window colour of the sheets: every picture that sits on
# a window's header is drawn on it, so it blends with the buttons' background colour.
BLUE = "#0067ae"
DEEP = "#005590"
SKY = "#2c90d5"
TILE = "#1a7fc4"
MIST = "#9ccbec"
ICE = "#e4f1fb"
PAPER = "#f4f9fd"
WHITE = "#ffffff"
AMBER = "#ffc84a"
RED = "#e04b3c"
RED_DARK = "#b8352a"
RED_SOFT = "#f27a6a"
RED_PALE = "#f7a092"
GRAY_1 = "#e9ecef"
GRAY_2 = "#c3cad0"
GRAY_3 = "#8e99a3"
GRAY_4 = "#5f6b75"


# --- the program's mark -----------------------------------------------------

def program_icon():
    c = Canvas(32, 32)
    g.quill_mark(c, 0, 0, 32, WHITE, BLUE)
    return c.image()


def main_background():
    c = Canvas(2000, 1000, fill=BLUE, scale=1)
    img = c.image()
    logo = Canvas(158, 92, fill=BLUE)
    g.quill_mark(logo, 14, 22, 44, WHITE, SKY)
    logo.text((68, 42), "Quillon", WHITE, size=20, path=LATIN_BOLD_FONT, anchor="ls")
    logo.text((69, 60), "Zarvane 证券", MIST, size=12, anchor="ls")
    img.paste(logo.image(), (0, 0))
    return img


def window_background(w, h, band):
    """A window or dialog: the blue header band the close button sits on, a light body."""
    c = Canvas(w, h, fill=PAPER, scale=1)
    c.rect((0, 0, w, band), fill=BLUE)
    c.rect((0, band, w, band + 1), fill=SKY)
    return c.image()


def logo_block():  # "amb_zi.png"
    c = Canvas(142, 103)
    c.rect((0, 0, 142, 103), fill=BLUE, radius=8)
    g.quill_mark(c, 45, 10, 52, WHITE, SKY)
    c.text((71, 92), "Quillon", WHITE, size=18, path=LATIN_BOLD_FONT, anchor="ms")
    return c.image()


def logo_wordmark():  # "ambquil_zi.png"
    c = Canvas(214, 29)
    g.quill_mark(c, 2, 2, 25, WHITE, SKY)
    c.text((34, 21), "Zarvane Quillon", WHITE, size=15, path=LATIN_BOLD_FONT, anchor="ls")
    return c.image()


def software_manager_mark():  # "rjgj_ico.png"
    c = Canvas(91, 30, fill=BLUE)
    g.box(c, 4, 4, 22, WHITE, BLUE)
    c.text((32, 15), "软件管家", WHITE, size=14, anchor="lm")
    return c.image()


# --- main window header -------------------------------------------------------

NAV = {  # file stem: glyph, label
    "qlsy": (g.home, "首页"),
    "wdzx": (g.person, "我的资讯"),
    "hqjy": (g.chart, "行情交易"),
    "jyrj": (g.monitor, "交易软件"),
    "ydzj": (g.phone, "移动证券"),
    "aqzs": (g.shield, "安全助手"),
    "rjgl": (g.grid, "软件管理"),
}


def nav_button(glyph, label, lit):
    """70 by 79: the glyph over its label; lit (hover, pressed, selected) on a tile."""
    c = Canvas(70, 79, fill=BLUE)
    back = BLUE
    if lit:
        back = TILE
        c.rect((2, 2, 68, 77), fill=TILE, outline="#5aaee6", radius=5)
        c.rect((12, 73, 58, 76), fill=AMBER, radius=1.5)
    glyph(c, 18, 10, 34, WHITE, back)
    c.text((35, 63), label, WHITE, size=12, anchor="mm")
    return c.image()


def title_button(glyph, w, lit, close=False):
    """Minimise, restore, maximise, close: a white glyph; lit: a lighter or red cell."""
    c = Canvas(w, 22, fill=BLUE)
    back = BLUE
    if lit:
        back = RED if close else SKY
        c.rect((0, 0, w, 22), fill=back)
    n = 10
    glyph(c, (w - n) / 2, (22 - n) / 2, n, WHITE, back)
    return c.image()


def title_link(w, glyph, label, lit):
    c = Canvas(w, 18, fill=BLUE)
    color = AMBER if lit else WHITE
    glyph(c, 1, 3, 12, color, BLUE)
    c.text((16, 9), label, color, size=12, anchor="lm")
    if lit:
        c.rect((16, 16, 16 + c.text_width(label), 17), fill=AMBER)
    return c.image()


# --- icon bar -------------------------------------------------------------------

CLIENTS = {  # stem: badge letter, label
    "ka": ("A", "客户端 A"),
    "kb": ("B", "快速交易"),
    "kc1": ("C", "客户端 C"),
    "kd": ("D", "客户端 D"),
    "ke": ("E", "客户端 E"),
    "kf": ("F", "客户端 F"),
}

CLIENT_LOOKS = {  # state: pill, border, border width, badge, text
    "normal": (WHITE, "#cfe3f3", 1, BLUE, DEEP),
    "hover": (ICE, SKY, 2, SKY, BLUE),
    "gray": (GRAY_1, GRAY_2, 1, GRAY_2, GRAY_3),
    "grayhover": ("#f6f7f8", SKY, 2, GRAY_3, GRAY_4),
}


def client_logo(w, h, letter, label, state):
    """A client of the firm: a lettered badge and a label on a pill; gray ones carry a
    download arrow, since clicking them offers the download."""
    pill, border, bw, badge, text = CLIENT_LOOKS[state]
    c = Canvas(w, h, fill=BLUE)
    c.rect((1, 1, w - 1, h - 1), fill=pill, outline=border, width=bw, radius=(h - 2) / 2)
    d = h - 12
    c.ellipse((7, 6, 7 + d, 6 + d), fill=badge)
    c.text((7 + d / 2, h / 2 + 0.5), letter, WHITE, size=13, path=LATIN_BOLD_FONT, anchor="mm")
    c.text((13 + d, h / 2), label, text, size=13, anchor="lm")
    if state.startswith("gray"):
        g.download(c, w - 23, (h - 12) / 2, 12, SKY if state == "grayhover" else GRAY_3)
    return c.image()


def separator():  # "fg_line.png": a groove between the icon bar's groups
    c = Canvas(2, 38, scale=1)
    c.rect((0, 0, 1, 38), fill="#00508a")
    c.rect((1, 0, 2, 38), fill="#2a86c9")
    return c.image()


# --- buttons ----------------------------------------------------------------------

BUTTON_LOOKS = {
    "plain": (PAPER, "#7fb0d6"),
    "hover": ("#d9ecfa", SKY),
    "red": (RED_SOFT, "#d0503f"),
    "redhover": (RED_PALE, RED),
}


def button(w, h, look):
    fill, border = BUTTON_LOOKS[look]
    c = Canvas(w, h, fill=fill, scale=1)
    c.rect((0, 0, w, h), outline=border, width=1)
    return c.image()


def button_strip(w, look):
    fill, border = BUTTON_LOOKS[look]
    c = Canvas(w, 22, fill=fill, scale=1)
    c.rect((0, 0, w, 1), fill=border)
    c.rect((0, 21, w, 22), fill=border)
    return c.image()


# --- tab bar, scroll bar, menu ------------------------------------------------

def solid(w, h, color, line=None, line_at=None):
    c = Canvas(w, h, fill=color, scale=1)
    if line:
        c.rect((0, line_at, w, line_at + 1), fill=line)
    return c.image()


def tab_close(look):
    c = Canvas(16, 16)
    if look == "normal":
        g.cross(c, 4, 4, 8, "#7a9bb5", width=1.6)
    else:
        c.ellipse((1, 1, 15, 15), fill=RED if look == "hover" else RED_DARK)
        g.cross(c, 4, 4, 8, WHITE, width=1.6)
    return c.image()


def tab_more(direction, look):
    c = Canvas(16, 16)
    if look == "hover":
        c.ellipse((0, 0, 16, 16), fill=SKY)
    color = {"normal": BLUE, "hover": WHITE, "gray": GRAY_2}[look]
    g.chevron(c, 2, 2, 12, color, direction, width=2)
    return c.image()


def scroll_arrow(direction):
    c = Canvas(17, 17, fill=ICE)
    c.rect((0, 0, 17, 17), outline="#b9d7ee", width=1)
    g.chevron(c, 3, 3, 11, BLUE, direction, width=1.8)
    return c.image()


def scroll_thumb():
    c = Canvas(17, 270)
    c.rect((3, 0, 14, 270), fill=MIST, outline="#7fb7e0", width=1, radius=5)
    for k in range(3):  # grip in the middle
        y = 131 + 4 * k
        c.rect((6, y, 11, y + 1), fill=WHITE)
    return c.image()


# --- small pictures ---------------------------------------------------------------

def blue_line():
    c = Canvas(242, 2, scale=1)
    c.rect((0, 0, 242, 1), fill=SKY)
    c.rect((0, 1, 242, 2), fill=WHITE)
    return c.image()


def single_close(lit):
    c = Canvas(21, 17, fill=RED if lit else BLUE)
    g.cross(c, 6, 4, 9, WHITE, width=1.6)
    return c.image()


def bottom_button(lit):
    c = Canvas(42, 42)
    c.ellipse((1, 1, 41, 41), fill=SKY if lit else BLUE, outline=WHITE, width=2)
    g.chevron(c, 9, 8, 24, WHITE, "up", width=3.5)
    return c.image()


# --- the catalogue --------------------------------------------------------------------

def catalogue():
    """Every picture by file name; the sizes are those of the widgets that show them."""
    p = {
        "bg.png": main_background,
        "setting_bg.png": lambda: window_background(490, 290, 30),
        "popupdlg.png": lambda: window_background(262, 170, 26),
        "rjgj_bg.png": lambda: window_background(681, 484, 40),
        "statusbar.png": lambda: solid(640, 20, ICE, "#b9d7ee", 0),
    }
    for stem, (glyph, label) in NAV.items():
        p[stem + "2_ico.png"] = lambda glyph=glyph, label=label: nav_button(glyph, label, False)
        p[stem + "_ico.png"] = lambda glyph=glyph, label=label: nav_button(glyph, label, True)
    for stem, (letter, label) in CLIENTS.items():
        w, h = (127, 33) if stem == "ka" else (130, 35)
        for suffix, state in (("_ico", "normal"), ("hover_ico", "hover"),
                              ("gray_ico", "gray"), ("gray_hoverico", "grayhover")):
            p[stem + suffix + ".png"] = (
                lambda w=w, h=h, letter=letter, label=label, state=state:
                client_logo(w, h, letter, label, state))
    for stem, glyph, w in (("min", g.minimize, 28), ("res", g.restore, 28),
                           ("max", g.maximize, 28), ("clo", g.cross, 32)):
        for k, lit in (("1", False), ("2", True)):
            p["ico_%s%s.png" % (stem, k)] = (
                lambda glyph=glyph, w=w, lit=lit, stem=stem:
                title_button(glyph, w, lit, close=stem == "clo"))
    p["fwrx.png"] = lambda: title_link(120, g.handset, "服务热线", False)
    p["sz_ico.png"] = lambda: title_link(42, g.gear, "设置", False)
    p["sz2_ico.png"] = lambda: title_link(42, g.gear, "设置", True)
    p["gfwz_ico.png"] = lambda: title_link(72, g.globe, "官方网站", False)
    p["gfwz2_ico.png"] = lambda: title_link(72, g.globe, "官方网站", True)
    for stem, w, h in (("normal", 70, 21), ("long", 100, 21), ("short", 48, 20)):
        p[stem + "_btn.png"] = lambda w=w, h=h: button(w, h, "plain")
        p[stem + "hover_btn.png"] = lambda w=w, h=h: button(w, h, "hover")
        p[stem + "red_btn.png"] = lambda w=w, h=h: button(w, h, "red")
    p["normalredhover_btn.png"] = lambda: button(70, 21, "redhover")
    p["button_bg.png"] = lambda: button_strip(5, "plain")
    p["button_hover.png"] = lambda: button_strip(2, "hover")
    p["tab-bg.png"] = lambda: solid(100, 38, ICE, SKY, 37)
    p["tab_select.png"] = lambda: solid(1, 20, WHITE)
    p["tab_noselect.png"] = lambda: solid(1, 20, "#dcecf8")
    p["tabhover_select.png"] = lambda: solid(1, 23, "#eef6fc")
    p["tabclose_normal.png"] = lambda: tab_close("normal")
    p["tabclose_hover.png"] = lambda: tab_close("hover")
    p["tabclose_passed.png"] = lambda: tab_close("pressed")
    for side in ("left", "right"):
        p["tabmore_%s.png" % side] = lambda side=side: tab_more(side, "normal")
        p["tabmore_%shover.png" % side] = lambda side=side: tab_more(side, "hover")
        p["tabmore_%sgray.png" % side] = lambda side=side: tab_more(side, "gray")
    p["up_arrow.png"] = lambda: scroll_arrow("up")
    p["down_arrow.png"] = lambda: scroll_arrow("down")
    p["thumb.png"] = scroll_thumb
    p["track_bg.png"] = lambda: solid(17, 1, "#eef5fb")
    p["QMenuItem_bg.png"] = lambda: solid(1, 24, SKY)
    p["QMenuItem_bg_enabled.png"] = lambda: solid(1, 24, "#f2f2f2")
    p["fg_line.png"] = separator
    p["blue_line.png"] = blue_line
    p["single_close.png"] = lambda: single_close(False)
    p["single_close2.png"] = lambda: single_close(True)
    p["bottomtu.png"] = lambda: bottom_button(False)
    p["bottomtu2.png"] = lambda: bottom_button(True)
    p["amb_zi.png"] = logo_block
    p["ambquil_zi.png"] = logo_wordmark
    p["rjgj_ico.png"] = software_manager_mark
    return p


# --- style sheets and resource list ---------------------------------------------------

SHEETS = {  # file: the font declaration of the first rule (none: the system's font)
    "YaHei_app.css": '  font-family: "Microsoft YaHei";\n',
    "SongTi_app.css": "",
}
FONT_PLACEHOLDER = "  @FONT_FAMILY@\n"


def write_sheets():
    with open(os.path.join(HERE, "app.css.in"), encoding="utf-8") as f:
        template = f.read()
    if template.count(FONT_PLACEHOLDER) != 1:
        sys.exit("app.css.in must hold the font placeholder line exactly once")
    for name, declaration in SHEETS.items():
        with open(os.path.join(OUT, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(template.replace(FONT_PLACEHOLDER, declaration))


def write_qrc(names):
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '  <qresource prefix="/skin/Resources">']
    lines += ['    <file alias="%s">skin/%s</file>' % (n, n) for n in names]
    lines += ['  </qresource>', '</RCC>', '']
    with open(os.path.join(HERE, "skin.qrc"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines))


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = catalogue()
    for name, draw in pictures.items():
        draw().save(os.path.join(OUT, name), optimize=True)
    program_icon().save(os.path.join(OUT, "logo.ico"), sizes=[(32, 32)], bitmap_format="bmp")
    write_sheets()
    names = sorted(SHEETS) + ["logo.ico"] + sorted(pictures)
    write_qrc(names)
    print("%d files in %s" % (len(names), OUT))


if __name__ == "__main__":
    main()
