#!/usr/bin/env python3
"""Writes the mini colour picker's chart: a 256 x 64 RGB PNG, hues along the width (red at both ends),
white at the top, the full hue at rows 32 and 33, nearly black (the hue's channels at 4) at the bottom.

Usage: make_color_test_chart.py [OUTPUT.png]  (default: qvx_framework/rc/color_test_chart.png)
"""

import colorsys
import pathlib
import struct
import sys
import zlib

WIDTH = 256
HEIGHT = 64
WHITE_ROWS = 2  # rows 0 and 1
FULL_HUE_ROWS = (32, 33)
DARKEST = 4 / 255  # the hue's scale at the last row


def hue_at(column):
    """The saturated hue of a column as three channels from 0 to 1; columns 0 and 255 are both red."""
    return colorsys.hsv_to_rgb((column / (WIDTH - 1)) % 1.0, 1.0, 1.0)


def pixel(column, row):
    hue = hue_at(column)
    first_hue_row, last_hue_row = FULL_HUE_ROWS
    if row < WHITE_ROWS:
        channels = (1.0, 1.0, 1.0)
    elif row <= first_hue_row:
        toward_hue = (row - (WHITE_ROWS - 1)) / (first_hue_row - (WHITE_ROWS - 1))
        channels = tuple(1.0 + (c - 1.0) * toward_hue for c in hue)
    elif row <= last_hue_row:
        channels = hue
    else:
        toward_dark = (row - last_hue_row) / (HEIGHT - 1 - last_hue_row)
        scale = 1.0 - (1.0 - DARKEST) * toward_dark
        channels = tuple(c * scale for c in hue)
    return bytes(round(c * 255) for c in channels)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def chart_png():
    # Each scan line starts with filter type 0 (none).
    raw = b"".join(b"\0" + b"".join(pixel(column, row) for column in range(WIDTH)) for row in range(HEIGHT))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)  # 8-bit RGB, no interlace
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "qvx_framework" / "rc" / "color_test_chart.png"
    output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    output.write_bytes(chart_png())


if __name__ == "__main__":
    main()
