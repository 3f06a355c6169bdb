#!/usr/bin/env python3
"""Draws the program's small pictures as pixel art and writes them as .bmp/.ico.

Run from anywhere: python3 res/tools/draw_images.py. Writes res/commandbuttons.bmp,
res/treeimages.bmp and res/rillcaster.ico. Only the standard library is used.
"""
import math
import os
import struct

RES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

SILVER = (0xC0, 0xC0, 0xC0)
MAGENTA = (0xFF, 0x00, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)
BLACK = (0x00, 0x00, 0x00)
GREY = (0x80, 0x80, 0x80)
LIGHTGREY = (0xE0, 0xE0, 0xE0)
LINE = (0x40, 0x40, 0x60)
GREEN = (0x00, 0x99, 0x00)
DARKGREEN = (0x00, 0x55, 0x00)
NAVY = (0x00, 0x00, 0x80)
SEA = (0x30, 0x70, 0xE0)
DEEPSEA = (0x10, 0x40, 0xA0)
LAND = (0x30, 0xA0, 0x30)
ORANGE = (0xF0, 0x80, 0x20)
DARKORANGE = (0xC0, 0x58, 0x00)


class Canvas:
    def __init__(self, width, height, ground):
        self.w, self.h = width, height
        self.px = [[ground] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)


def page(c, ox, lines=True):
    """A sheet with a folded top-right corner, optionally with lines of text."""
    c.rect(ox + 3, 1, ox + 12, 14, WHITE)
    c.frame(ox + 2, 0, ox + 13, 15, GREY)
    # folded corner: cut the ground back in and draw the fold
    for i in range(4):
        c.put(ox + 10 + i, i, GREY)          # diagonal edge
        for x in range(ox + 11 + i, ox + 14):
            c.put(x, i, c.ground)
    c.rect(ox + 10, 1, ox + 10, 3, GREY)
    c.rect(ox + 10, 3, ox + 12, 3, GREY)
    c.rect(ox + 11, 2, ox + 11, 2, LIGHTGREY)
    if lines:
        for y in (5, 7, 9, 11, 13):
            c.rect(ox + 4, y, ox + (11 if y != 13 else 8), y, LINE)


ARROW = [
    "..ooo..",
    "..ogo..",
    "..ogo..",
    "ooogooo",
    "oggggGo",
    ".oggGo.",
    "..oGo..",
    "...o...",
]


def arrow_down(c, x, y):
    """A green down arrow, outlined in dark green, its top-left corner at (x, y)."""
    colours = {"o": DARKGREEN, "g": GREEN, "G": (0x00, 0x77, 0x00)}
    for dy, row in enumerate(ARROW):
        for dx, ch in enumerate(row):
            if ch in colours:
                c.put(x + dx, y + dy, colours[ch])


def command_buttons():
    c = Canvas(48, 16, SILVER)
    c.ground = SILVER
    # 0: a page with green arrows (Download All)
    page(c, 0, lines=False)
    for y in (5, 7):
        c.rect(4, y, 9, y, LINE)
    arrow_down(c, 1, 8)
    arrow_down(c, 8, 7)
    # 1: a window with a dark-blue title bar (Site Manager)
    ox = 16
    c.rect(ox + 1, 2, ox + 14, 13, WHITE)
    c.frame(ox + 0, 1, ox + 15, 14, GREY)
    c.rect(ox + 1, 2, ox + 14, 4, NAVY)
    c.rect(ox + 12, 3, ox + 13, 3, WHITE)
    for y in (7, 9, 11):
        c.rect(ox + 3, y, ox + 11, y, LINE)
    c.frame(ox + 0, 1, ox + 15, 14, BLACK)
    # 2: a page with lines (Options)
    page(c, 32)
    return c


def folder(c, ox):
    """A yellow folder with its tab on the top left. The tree's image list has
    the 16 colours of the VGA palette, so only those: yellow edged in olive."""
    YELLOW = (0xFF, 0xFF, 0x00)
    OLIVE = (0x80, 0x80, 0x00)
    c.rect(ox + 1, 3, ox + 6, 4, YELLOW)          # the tab
    c.frame(ox + 1, 2, ox + 6, 4, OLIVE)
    c.rect(ox + 1, 4, ox + 14, 13, YELLOW)        # the back
    c.frame(ox + 0, 4, ox + 15, 14, OLIVE)
    c.rect(ox + 1, 6, ox + 14, 6, OLIVE)          # the front's top edge
    c.rect(ox + 1, 7, ox + 14, 7, WHITE)          # and its light


def tree_images():
    c = Canvas(48, 16, MAGENTA)
    c.ground = MAGENTA
    # 0: a globe
    land = [
        "................",
        "......####......",
        "....##..######..",
        "...####..####...",
        "..######..##....",
        "..#######.......",
        ".########....#..",
        ".#######....###.",
        "..#####....####.",
        "...###.....###..",
        "....##......#...",
        ".....##.........",
        "......#...##....",
        "..........###...",
        "................",
        "................",
    ]
    for y in range(16):
        for x in range(16):
            dx, dy = x - 7.5, y - 7.5
            d = math.hypot(dx, dy)
            if d <= 7.3:
                colour = LAND if land[y][x] == "#" else SEA
                if d > 6.3:
                    colour = DEEPSEA
                elif dx < -2 and dy < -2 and d < 5 and colour == SEA:
                    colour = (0x70, 0xA8, 0xF8)   # a glint
                c.put(x, y, colour)
    # 1: a page with lines
    page(c, 16)
    # 2: a folder
    folder(c, 32)
    return c


def feed_icon(size):
    """Radio waves from a dot in the bottom-left corner, on an orange tile."""
    c = Canvas(size, size, None)
    s = size / 16.0
    r = 3 * s
    for y in range(size):
        for x in range(size):
            # rounded square tile
            cx = min(max(x + 0.5, r), size - r)
            cy = min(max(y + 0.5, r), size - r)
            if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r:
                edge = math.hypot(x + 0.5 - cx, y + 0.5 - cy) > r - s
                border = x < s or y < s or x >= size - s or y >= size - s
                c.put(x, y, DARKORANGE if (edge or border) else ORANGE)
    ox, oy = 4 * s, 12 * s
    for y in range(size):
        for x in range(size):
            if c.px[y][x] is None:
                continue
            dx, dy = x + 0.5 - ox, oy - (y + 0.5)
            d = math.hypot(dx, dy)
            if d <= 1.6 * s:
                c.put(x, y, WHITE)
            elif dx >= -0.5 * s and dy >= -0.5 * s:
                if 4.0 * s <= d <= 5.6 * s or 7.2 * s <= d <= 8.8 * s:
                    c.put(x, y, WHITE)
    return c


def write_bmp(path, c):
    row = (c.w * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(c.h)):
        line = bytearray()
        for x in range(c.w):
            r, g, b = c.px[y][x]
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, c.w, c.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def icon_image(c):
    """A 32-bit icon image: the DIB with its double height, then the AND mask."""
    xor = bytearray()
    for y in reversed(range(c.h)):
        for x in range(c.w):
            p = c.px[y][x]
            xor += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
    mask_row = ((c.w + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(c.h)):
        bits = bytearray(mask_row)
        for x in range(c.w):
            if c.px[y][x] is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def write_ico(path, canvases):
    images = [icon_image(c) for c in canvases]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for c, img in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    write_bmp(os.path.join(RES, "commandbuttons.bmp"), command_buttons())
    write_bmp(os.path.join(RES, "treeimages.bmp"), tree_images())
    write_ico(os.path.join(RES, "rillcaster.ico"), [feed_icon(16), feed_icon(32)])
