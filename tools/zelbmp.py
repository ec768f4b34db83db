#!/usr/bin/env python3
"""Writes a 32-bit .bmp file (bottom-up rows, BITMAPINFOHEADER of 40 bytes) from a
readable picture text. windres keeps everything after the 14-byte file header, so the
BITMAP resource is the 40-byte header followed by the pixels.

Picture text:
    # comment lines and blank lines are ignored
    size WIDTH HEIGHT
    colour C AARRGGBB      (one line per character used in the rows; AA is alpha)
    rows                   (then HEIGHT lines of WIDTH characters, top row first)
"""
import struct
import sys


def read_picture(path):
    width = height = None
    colours, rows, in_rows = {}, [], False
    for raw in open(path, encoding="ascii"):
        line = raw.rstrip("\n")
        if in_rows:
            if line.strip() == "" or line.startswith("#"):
                continue
            rows.append(line)
            continue
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split()
        if parts[0] == "size":
            width, height = int(parts[1]), int(parts[2])
        elif parts[0] == "colour":
            colours[parts[1]] = int(parts[2], 16)
        elif parts[0] == "rows":
            in_rows = True
        else:
            raise SystemExit("%s: unknown line %r" % (path, line))
    if width is None or len(rows) != height or any(len(r) != width for r in rows):
        raise SystemExit("%s: expected %sx%s rows" % (path, width, height))
    for r in rows:
        for ch in r:
            if ch not in colours:
                raise SystemExit("%s: character %r has no colour" % (path, ch))
    return width, height, colours, rows


def bmp_bytes(width, height, colours, rows):
    pixels = b"".join(
        b"".join(struct.pack("<I", colours[ch]) for ch in row) for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    filehdr = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
    return filehdr + header + pixels


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: zelbmp.py picture.txt out.bmp")
    data = bmp_bytes(*read_picture(sys.argv[1]))
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
