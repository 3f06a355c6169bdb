#!/usr/bin/env python3
"""Draws the splitter bar's arrows: four 9x6 images side by side on silver
(black up, black down, grey up, grey down), written as a 24-bit BMP."""
import struct
import sys

WIDTH, HEIGHT = 9, 6
SILVER = (192, 192, 192)
BLACK = (0, 0, 0)
GREY = (128, 128, 128)

# A 7-pixel-wide triangle, four rows tall, centred with a silver border so the
# top-left pixel (the mask colour) is always ground.
UP = [
    ".........",
    "....#....",
    "...###...",
    "..#####..",
    ".#######.",
    ".........",
]
DOWN = [
    ".........",
    ".#######.",
    "..#####..",
    "...###...",
    "....#....",
    ".........",
]


def image(rows, colour):
    return [[colour if c == "#" else SILVER for c in row] for row in rows]


def write_bmp(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "splitter_arrows.bmp"
    images = [image(UP, BLACK), image(DOWN, BLACK), image(UP, GREY), image(DOWN, GREY)]
    strip = [sum((img[y] for img in images), []) for y in range(HEIGHT)]
    assert all(len(row) == 4 * WIDTH for row in strip)
    write_bmp(out, strip)


if __name__ == "__main__":
    main()
