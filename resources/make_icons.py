#!/usr/bin/env python3
"""Draws the program's three 32 x 32 icons and writes them as .ico files (32-bit BGRA bitmaps)."""
import math
import struct
import sys

SIZE = 32


def ico(pixels):
    """pixels: function (x, y) -> (r, g, b, a), y from the top."""
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bitmaps are stored bottom-up
        for x in range(SIZE):
            r, g, b, a = pixels(x, y)
            rows.append(struct.pack('<BBBB', b, g, r, a))
    xor = b''.join(rows)
    and_mask = b'\x00' * (4 * SIZE)  # 32 px per row, padded to 4 bytes
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    return directory + image


def disc(cx, cy, radius, colour, inner=None):
    def draw(x, y):
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        if d <= radius:
            if inner and inner(x, y):
                return (255, 255, 255, 255)
            return colour + (255,)
        return (0, 0, 0, 0)
    return draw


def feed_mark(x, y):
    """The usual feed sign: a dot in the lower left and two arcs around it."""
    d = math.hypot(x + 0.5 - 8, y + 0.5 - 24)
    return d <= 3 or 9 <= d <= 12 or 16 <= d <= 19


def speed_mark(x, y):
    """Three arrows pointing right: a run under way."""
    for top in (8, 14, 20):
        if top <= y < top + 4 and 6 <= x <= 20:
            return True
    return 20 <= x <= 26 and abs(y - 16) <= 26 - x


def scroll_mark(x, y):
    """Lines of text on a page: the site is ready to read."""
    return 8 <= x <= 24 and y in (9, 10, 14, 15, 19, 20, 24)


def main(folder):
    icons = {
        'quillet.ico': disc(16, 16, 15, (230, 120, 20), feed_mark),
        'SpSpeed.ico': disc(16, 16, 15, (200, 40, 40), speed_mark),
        'SpScroll.ico': disc(16, 16, 15, (30, 110, 200), scroll_mark),
    }
    for name, draw in icons.items():
        with open(f'{folder}/{name}', 'wb') as out:
            out.write(ico(draw))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else '.')
