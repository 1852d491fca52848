#!/usr/bin/env python3
"""Writes the directory font: a Windows raster font file (.fon) whose face
"cbm-directory-charset/zq!" draws the characters of a disk or tape listing
in 8x8 cells, as the emulated machine shows them.

The glyphs are drawn here on a 5x7 grid and thickened to two-pixel vertical
strokes; the byte values are the listing's own (PETSCII, upper case and
graphics set). Usage: make_dirfont.py OUTPUT.fon, or make_dirfont.py
--check FILE.fon to compare a file with what this script writes.
"""
import struct
import sys

FACE = b"cbm-directory-charset/zq!"

# 5x7 shapes of the printable characters $20-$5F.
SHAPES = {
    0x20: [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    0x21: ["..#..", "..#..", "..#..", "..#..", ".....", ".....", "..#.."],
    0x22: [".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."],
    0x23: [".#.#.", "#####", ".#.#.", ".#.#.", ".#.#.", "#####", ".#.#."],
    0x24: ["..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."],
    0x25: ["##..#", "##.#.", "...#.", "..#..", ".#...", ".#.##", "#..##"],
    0x26: [".##..", "#..#.", ".##..", ".#...", "#.#.#", "#..#.", ".##.#"],
    0x27: ["...#.", "..#..", ".....", ".....", ".....", ".....", "....."],
    0x28: ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    0x29: [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    0x2A: [".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."],
    0x2B: [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    0x2C: [".....", ".....", ".....", ".....", "..#..", "..#..", ".#..."],
    0x2D: [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    0x2E: [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    0x2F: ["....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."],
    0x30: [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    0x31: ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    0x32: [".###.", "#...#", "....#", "..##.", ".#...", "#....", "#####"],
    0x33: [".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."],
    0x34: ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    0x35: ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    0x36: ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    0x37: ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    0x38: [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    0x39: [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    0x3A: [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    0x3B: [".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."],
    0x3C: ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
    0x3D: [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    0x3E: [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
    0x3F: [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    0x40: [".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".###."],
    0x41: ["..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"],
    0x42: ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    0x43: [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    0x44: ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    0x45: ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    0x46: ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    0x47: [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    0x48: ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    0x49: [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    0x4A: ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    0x4B: ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    0x4C: ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    0x4D: ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    0x4E: ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    0x4F: [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    0x50: ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    0x51: [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    0x52: ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    0x53: [".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."],
    0x54: ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    0x55: ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    0x56: ["#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    0x57: ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    0x58: ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    0x59: ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    0x5A: ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    0x5B: [".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."],
    0x5C: ["..##.", ".#..#", ".#...", "####.", ".#...", "##..#", "#.##."],  # pound sign
    0x5D: [".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."],
    0x5E: ["..#..", ".###.", "#.#.#", "..#..", "..#..", "..#..", "..#.."],  # up arrow
    0x5F: [".....", "..#..", ".#...", "#####", ".#...", "..#..", "....."],  # left arrow
}


def thicken(shape):
    """8x8 rows of a 5x7 shape: placed at columns 1-5 and rows 0-6, every
    lit pixel also lights its right neighbour."""
    rows = []
    for line in shape:
        bits = 0
        for i, c in enumerate(line):
            if c == "#":
                bits |= 0x80 >> (i + 1)
        rows.append(bits | (bits >> 1))
    rows.append(0)
    return rows


def graphic(code):
    """Simple shapes for the graphics characters: lines and blocks by the
    character's low bits, so each one differs from its neighbours."""
    low = code & 0x1F
    if low == 0:
        return [0, 0, 0, 0xFF, 0, 0, 0, 0]  # a horizontal line
    kind = low % 4
    position = low // 4  # 0..7
    if kind == 0:
        return [0xFF if r == position else 0 for r in range(8)]
    if kind == 1:
        return [0x80 >> position] * 8
    if kind == 2:
        return [0xFF if r >= position else 0 for r in range(8)]
    return [(0xFF << (8 - position)) & 0xFF if position else 0x0F] * 8


def glyph(code):
    if 0x20 <= code <= 0x5F:
        return thicken(SHAPES[code])
    if 0x60 <= code <= 0x7F or 0xC0 <= code <= 0xFF:
        return graphic(code)
    if 0xA1 <= code <= 0xBF:
        return graphic(code ^ 0x0A)
    return [0] * 8  # control codes and the shifted space


FIRST, LAST = 0x20, 0xFF
HEIGHT, WIDTH = 8, 8


def fnt():
    count = LAST - FIRST + 1
    header_size = 118
    table_size = (count + 1) * 4
    bits_offset = header_size + table_size
    bitmaps = b"".join(bytes(glyph(c)) for c in range(FIRST, LAST + 1)) + bytes(HEIGHT)
    face_offset = bits_offset + len(bitmaps)
    size = face_offset + len(FACE) + 1
    copyright = b"TAVO directory font".ljust(60, b"\0")
    header = struct.pack(
        "<HI60sHHHHHHHBBBHBHHBHHBBBBHIIII",
        0x0200, size, copyright,
        0,  # raster
        6, 96, 96,  # points, vertical and horizontal resolution
        7, 0, 0,  # ascent, internal and external leading
        0, 0, 0, 400,
        0,  # ANSI character set
        WIDTH, HEIGHT,
        0x30,  # modern family, fixed pitch
        WIDTH, WIDTH,
        FIRST, LAST, 0, 0,  # default and break character: the space
        1,  # bytes per glyph row
        0, face_offset, 0, bits_offset)
    header += b"\0"  # reserved
    assert len(header) == header_size
    table = b"".join(struct.pack("<HH", WIDTH, bits_offset + i * HEIGHT) for i in range(count + 1))
    return header + table + bitmaps + FACE + b"\0", header


def pad(data, align):
    return data + bytes((-len(data)) % align)


def fon():
    font, header = fnt()
    shift = 4
    ne_offset = 0x80
    mz = bytearray(ne_offset)
    mz[0:2] = b"MZ"
    struct.pack_into("<H", mz, 0x18, 0x40)
    struct.pack_into("<I", mz, 0x3C, ne_offset)

    # The font directory: one entry, the header without its bits offset,
    # then the device and face names.
    fontdir = struct.pack("<HH", 1, 1) + header[:113] + b"\0" + FACE + b"\0"

    module = b"DIRFONT"
    resident = bytes([len(module)]) + module + struct.pack("<H", 0) + b"\0"
    description = b"FONTRES 100,96,96 : " + FACE + b" 8"
    nonresident = bytes([len(description)]) + description + struct.pack("<H", 0) + b"\0"

    resource_table_size = 2 + (8 + 12) * 2 + 2 + 1
    ne_size = 64
    resource_table_offset = ne_size
    resident_offset = resource_table_offset + resource_table_size
    modref_offset = resident_offset + len(resident)
    imported_offset = modref_offset
    entry_offset = imported_offset + 1
    entry_length = 2
    nonresident_offset = ne_offset + entry_offset + entry_length
    data_start = nonresident_offset + len(nonresident)
    data_start += (-data_start) % (1 << shift)

    fontdir_at = data_start
    font_at = fontdir_at + len(pad(fontdir, 1 << shift))

    def info(at, data, ident):
        return struct.pack("<HHHHI", at >> shift, (len(data) + (1 << shift) - 1) >> shift, 0x0C50,
                           0x8000 | ident, 0)

    resources = struct.pack("<H", shift)
    resources += struct.pack("<HHI", 0x8007, 1, 0) + info(fontdir_at, fontdir, 1)
    resources += struct.pack("<HHI", 0x8008, 1, 0) + info(font_at, font, 1)
    resources += struct.pack("<H", 0) + b"\0"
    assert len(resources) == resource_table_size

    ne = struct.pack(
        "<2sBBHHIHHHHIIHHHHHHHHIHHHBBHHHH",
        b"NE", 5, 10,
        entry_offset, entry_length,
        0,  # CRC
        0x8300,  # a library without code or data segments
        0, 0, 0, 0, 0,
        0, 0, len(nonresident),
        resource_table_offset, resource_table_offset, resident_offset, modref_offset,
        imported_offset, nonresident_offset,
        0, shift, 2,
        2,  # Windows
        0, 0, 0, 0, 0x0300)
    assert len(ne) == ne_size

    out = bytes(mz) + ne + resources + resident + b"\0" + bytes(entry_length) + nonresident
    out = pad(out, 1 << shift)
    assert len(out) == fontdir_at
    out += pad(fontdir, 1 << shift)
    assert len(out) == font_at
    out += pad(font, 1 << shift)
    return out


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], "rb") as f:
            if f.read() != fon():
                sys.exit(sys.argv[2] + " is not what make_dirfont.py writes")
        return
    if len(sys.argv) != 2:
        sys.exit("usage: make_dirfont.py OUTPUT.fon | --check FILE.fon")
    with open(sys.argv[1], "wb") as f:
        f.write(fon())


if __name__ == "__main__":
    main()
