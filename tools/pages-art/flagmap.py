#!/usr/bin/env python3
"""Builds the flag map of the pages: a 16 x 16 grid of 80 x 60 cells, one per country code in row order, from the
16 x 11 flags of famfamfam-flag-png. A code without a flag leaves its cell transparent."""

import os
import struct
import sys
import zlib

CODES = """ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bl bm bn bo bq br bs bt bv bw by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg eh er es et fi fj fk fm fo fr ga gb gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb lc li lk lr ls lt lu lv ly ma mc md me mf mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs ru rw sa sb sc sd se sg sh si sj sk sl sm sn so sr ss st sv sx sy sz tc td tf tg th tj tk tl tm tn to tr tt tv tw tz ua ug um us uy uz va vc ve vg vi vn vu wf ws ye yt za zm zw ab os xk""".split()
CELL_W, CELL_H, COLUMNS, ROWS = 80, 60, 16, 16
SCALE = 5


def chunks(data):
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        yield kind, data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Rows of RGBA pixels of an 8-bit RGB, RGBA or palette PNG without interlacing."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    idat, palette, alpha = b"", None, b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat += body
    if depth != 8 or interlace or colour not in (2, 3, 6):
        raise ValueError(path + ": unsupported PNG form")
    channels = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]
            line[i] = (line[i] + predictor) & 0xFF
        previous = line
        pixels = []
        for x in range(width):
            if colour == 3:
                index = line[x]
                rgb = palette[3 * index : 3 * index + 3]
                pixels.append(tuple(rgb) + ((alpha[index] if index < len(alpha) else 255),))
            elif colour == 2:
                pixels.append(tuple(line[3 * x : 3 * x + 3]) + (255,))
            else:
                pixels.append(tuple(line[4 * x : 4 * x + 4]))
        rows.append(pixels)
    return rows


def write_png(path, width, height, canvas):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(canvas[y * width * 4 : (y + 1) * width * 4]) for y in range(height))
    with open(path + ".tmp", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))
    os.replace(path + ".tmp", path)


def main(flags_dir, output):
    width, height = CELL_W * COLUMNS, CELL_H * ROWS
    canvas = bytearray(width * height * 4)
    for n, code in enumerate(CODES):
        path = os.path.join(flags_dir, code + ".png")
        if not os.path.exists(path):
            continue
        flag = read_png(path)
        fw, fh = len(flag[0]) * SCALE, len(flag) * SCALE
        left = (n % COLUMNS) * CELL_W + (CELL_W - fw) // 2
        top = (n // COLUMNS) * CELL_H + (CELL_H - fh) // 2
        for y in range(fh):
            for x in range(fw):
                offset = ((top + y) * width + left + x) * 4
                canvas[offset : offset + 4] = bytes(flag[y // SCALE][x // SCALE])
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    write_png(output, width, height, canvas)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: flagmap.py <flags folder> <output png>")
    main(sys.argv[1], sys.argv[2])
