#!/usr/bin/env python3
"""Writes assets/favicon.ico: one 16x16 32-bit image (a "V" drawn as a small flow graph).

The icon is committed; run this only to change the picture:  python3 scripts/make-favicon.py
"""
import pathlib
import struct

# '.' transparent, 'B' background, 'W' link, 'O' node.
PICTURE = [
    "..BBBBBBBBBBBB..",
    ".BBBBBBBBBBBBBB.",
    "BBOOBBBBBBBBOOBB",
    "BBOOBBBBBBBBOOBB",
    "BBBWBBBBBBBBWBBB",
    "BBBWWBBBBBBWWBBB",
    "BBBBWBBBBBBWBBBB",
    "BBBBWWBBBBWWBBBB",
    "BBBBBWBBBBWBBBBB",
    "BBBBBWWBBWWBBBBB",
    "BBBBBBWBBWBBBBBB",
    "BBBBBBWWWWBBBBBB",
    "BBBBBBBOOBBBBBBB",
    "BBBBBBBOOBBBBBBB",
    ".BBBBBBBBBBBBBB.",
    "..BBBBBBBBBBBB..",
]
COLOURS = {  # red, green, blue, alpha
    ".": (0, 0, 0, 0),
    "B": (0x1E, 0x3A, 0x5F, 0xFF),
    "W": (0xF2, 0xF5, 0xF8, 0xFF),
    "O": (0xF2, 0x8C, 0x28, 0xFF),
}
SIZE = 16


def build() -> bytes:
    assert len(PICTURE) == SIZE and all(len(row) == SIZE for row in PICTURE)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(PICTURE):  # bitmaps are stored bottom row first
        bits = 0
        for x, cell in enumerate(row):
            r, g, b, a = COLOURS[cell]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits |= 0x8000 >> x
        mask += struct.pack(">H", bits) + b"\0\0"  # rows are padded to 4 bytes
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    image = info + bytes(pixels) + bytes(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


if __name__ == "__main__":
    data = build()
    assert len(data) == 1150
    target = pathlib.Path(__file__).resolve().parent.parent / "assets" / "favicon.ico"
    target.write_bytes(data)
    print(f"wrote {target} ({len(data)} bytes)")
