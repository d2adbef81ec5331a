#!/usr/bin/env python3
"""Writes the main window's neutral images into qvx_framework/rc: the header logos (239 x 51, light and dark)
and the light-mode tile "sbm.png" (250 x 250 fine grey noise). Deterministic, standard library only."""

import random
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                     + chunk(b"IEND", b""))


def coverage(x, y, shapes):
    """Fraction of the pixel covered by any shape, from a 4 x 4 sample grid (soft edges)."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            if any(shape(px, py) for shape in shapes):
                hits += 1
    return hits / 16


def rounded_rect(left, top, right, bottom, radius):
    def inside(px, py):
        if not (left <= px <= right and top <= py <= bottom):
            return False
        cx = min(max(px, left + radius), right - radius)
        cy = min(max(py, top + radius), bottom - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2
    return inside


def ring(cx, cy, outer, inner):
    return lambda px, py: inner ** 2 <= (px - cx) ** 2 + (py - cy) ** 2 <= outer ** 2


def logo_pixel(mark_colour, text_colour):
    # A ring mark with a dot, then three rounded bars standing for a word mark.
    mark = [ring(30, 25.5, 17, 11), ring(30, 25.5, 5, 0)]
    bars = [rounded_rect(62, 13, 200, 22, 4.5), rounded_rect(62, 28, 160, 35, 3.5),
            rounded_rect(166, 28, 222, 35, 3.5)]

    def pixel(x, y):
        a_mark = coverage(x, y, mark)
        if a_mark > 0:
            return (*mark_colour, round(255 * a_mark))
        a_text = coverage(x, y, bars)
        return (*text_colour, round(255 * a_text))
    return pixel


def tile_pixel(seed):
    noise = random.Random(seed)
    values = [[236 + noise.randint(-6, 6) for _ in range(250)] for _ in range(250)]
    return lambda x, y: (values[y][x], values[y][x], values[y][x], 255)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "qvx_framework" / "rc"
    write_png(target / "brannoway_logo.png", 239, 51, logo_pixel((0x4f, 0x6d, 0x8c), (0x6d, 0x6f, 0x72)))
    write_png(target / "brannoway_logo_dark.png", 239, 51, logo_pixel((0x80, 0x94, 0xb0), (0xc8, 0xc8, 0xc8)))
    write_png(target / "sbm.png", 250, 250, tile_pixel(20260316))


if __name__ == "__main__":
    main()
