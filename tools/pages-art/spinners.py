#!/usr/bin/env python3
"""Writes the pages' animated spinners (GIF): a rotating arc of the given colours, and the ellipsis."""

import math
import os
import struct
import sys

FRAMES = 12


def lzw_literals(pixels):
    # A clear code before every pair of literals keeps the code width at three bits: simple and always valid.
    clear, end = 4, 5
    codes = []
    for i in range(0, len(pixels), 2):
        codes.append(clear)
        codes.extend(pixels[i : i + 2])
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for code in codes:
        acc |= code << bits
        bits += 3
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray([2])
    for i in range(0, len(out), 255):
        part = out[i : i + 255]
        blocks.append(len(part))
        blocks += part
    blocks.append(0)
    return bytes(blocks)


def gif(path, size, frames, colours, delay_cs):
    palette = bytearray()
    for c in (colours + [(255, 255, 255)] * 4)[:4]:
        palette += bytes(c)
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0) + palette)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        # Index 0 is transparent; each frame replaces the previous one.
        data += b"\x21\xf9\x04" + struct.pack("<BHBB", 0x09, delay_cs, 0, 0)
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data += lzw_literals(frame)
    data += b"\x3b"
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


def arc_frames(size):
    frames, centre = [], (size - 1) / 2
    outer, inner = size / 2 - 1, size / 2 - 1 - max(2, size / 8)
    for f in range(FRAMES):
        start = 2 * math.pi * f / FRAMES
        frame = []
        for y in range(size):
            for x in range(size):
                dx, dy = x - centre, y - centre
                r = math.hypot(dx, dy)
                if inner <= r <= outer:
                    angle = (math.atan2(dy, dx) - start) % (2 * math.pi)
                    frame.append(1 if angle < 1.5 * math.pi else 2)
                else:
                    frame.append(0)
        frames.append(frame)
    return frames


def ellipsis_frames(size):
    frames = []
    for f in range(4):
        frame = []
        for y in range(size):
            for x in range(size):
                dot = x * 3 // size
                cx = dot * size / 3 + size / 6
                inside = math.hypot(x - cx, y - size / 2) <= size / 10 and dot < f
                frame.append(1 if inside else 0)
        frames.append(frame)
    return frames


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    track = (231, 234, 235)
    spinners = {
        "spinner.gif": (24, (255, 255, 255), (200, 200, 200)),
        "spinner_black.gif": (24, (0, 0, 0), track),
        "spinner_blue.gif": (60, (39, 115, 167), track),
        "spinner_grey.gif": (24, (119, 124, 127), track),
        "spinner_violet.gif": (60, (108, 92, 209), track),
        "preload28x28.gif": (28, (39, 115, 167), track),
    }
    for name, (size, colour, rest) in spinners.items():
        gif(os.path.join(out_dir, name), size, arc_frames(size), [(0, 0, 0), colour, rest], 8)
    gif(os.path.join(out_dir, "ellipsis.gif"), 24, ellipsis_frames(24), [(0, 0, 0), (119, 124, 127)], 30)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: spinners.py <images folder>")
    main(sys.argv[1])
