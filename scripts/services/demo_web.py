#!/usr/bin/env python3
"""Writes the demo's web files into a folder: two 468 x 60 banner pictures (BMP, which needs no imaging
library to write) and the notice page. Usage: demo_web.py FOLDER"""
import struct
import sys


def banner(path, colours):
    width, height = 468, 60
    row = bytearray()
    for x in range(width):
        r, g, b = colours[(x // 39) % len(colours)]
        row += bytes((b, g, r))
    row += b"\0" * ((4 - len(row) % 4) % 4)
    pixels = bytes(row) * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


folder = sys.argv[1]
banner(folder + "/banner1.bmp", [(0x20, 0x60, 0xC0), (0xF0, 0xC0, 0x20)])
banner(folder + "/banner2.bmp", [(0x20, 0xA0, 0x40), (0xFF, 0xFF, 0xFF), (0xC0, 0x20, 0x20)])
with open(folder + "/notice.html", "w") as f:
    f.write("<html><body><h2>Korvex Notice</h2><p>Welcome to the Korvex demo service.</p>"
            "<p><img src=\"banner1.bmp\"></p>"
            "<p>Visit <a href=\"https://www.debian.org/\">the Debian project</a>.</p></body></html>\n")
