#!/usr/bin/env python3
"""Writes kiln/ui/UIScrollViewBarImages.h: the scroll bar's end cap and body
as base64 PNG texts, so the bar needs no resource files.

The cap is a 12 x 6 palette image, every pixel white, whose alpha forms a
half-disc with its curved side at the top. The body is 12 x 1 opaque white.
"""
import base64
import os
import struct
import zlib

CAP_ALPHA = [
    [0, 0, 6, 110, 199, 243, 243, 199, 110, 6, 0, 0],
    [0, 27, 207, 255, 255, 255, 255, 255, 255, 207, 27, 0],
    [6, 207, 255, 255, 255, 255, 255, 255, 255, 255, 208, 7],
    [109, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 109],
    [199, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 199],
    [249, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 248],
]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def palette_png(alpha_rows):
    """White pixels, one palette entry per distinct alpha, 8 bits an index."""
    alphas = sorted({a for row in alpha_rows for a in row})
    index = {a: i for i, a in enumerate(alphas)}
    height = len(alpha_rows)
    width = len(alpha_rows[0])
    raw = b"".join(b"\x00" + bytes(index[a] for a in row) for row in alpha_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"\xff\xff\xff" * len(alphas))
            + chunk(b"tRNS", bytes(alphas))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    cap = base64.b64encode(palette_png(CAP_ALPHA)).decode()
    body = base64.b64encode(palette_png([[255] * 12])).decode()
    out = os.path.join(os.path.dirname(__file__), "..", "kiln", "ui", "UIScrollViewBarImages.h")
    with open(out, "w") as f:
        f.write("#pragma once\n\n"
                "// Written by tools/make_scroll_bar_images.py; run it again rather than edit.\n\n"
                "namespace kiln {\nnamespace ui {\n\n"
                "// 12 x 6 white half-disc, curved side at the top.\n"
                f"inline constexpr const char* SCROLL_BAR_CAP_PNG = \"{cap}\";\n\n"
                "// 12 x 1 opaque white.\n"
                f"inline constexpr const char* SCROLL_BAR_BODY_PNG = \"{body}\";\n\n"
                "} // namespace ui\n} // namespace kiln\n")


if __name__ == "__main__":
    main()
