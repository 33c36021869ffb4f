#!/usr/bin/env python3
"""Writes the widgets' built-in images as base64 PNG texts, so that they need
no resource files:

- kiln/ui/UIScrollViewBarImages.h: the scroll bar's end cap, a 12 x 6 palette
  image, every pixel white, whose alpha forms a half-disc with its curved side
  at the top; and its body, 12 x 1 opaque white.
- kiln/ui/UIPageViewIndicatorImages.h: the page dot, a 32 x 32 grey-and-alpha
  image of a filled white disc with an anti-aliased edge.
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


def grey_alpha_png(alpha_rows):
    """White grey-and-alpha pixels, 8 bits a channel."""
    height = len(alpha_rows)
    width = len(alpha_rows[0])
    raw = b"".join(b"\x00" + b"".join(bytes((255, a)) for a in row) for row in alpha_rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 4, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def disc_alpha(size):
    """Coverage of each pixel by a disc of diameter `size`, 4 x 4 samples a pixel."""
    radius = size / 2.0
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = 0
            for sy in range(4):
                for sx in range(4):
                    dx = x + (sx + 0.5) / 4 - radius
                    dy = y + (sy + 0.5) / 4 - radius
                    if dx * dx + dy * dy <= radius * radius:
                        inside += 1
            row.append(round(inside * 255 / 16))
        rows.append(row)
    return rows


def write_header(name, comment_and_texts):
    out = os.path.join(os.path.dirname(__file__), "..", "kiln", "ui", name)
    with open(out, "w") as f:
        f.write("#pragma once\n\n"
                "// Written by tools/make_widget_images.py; run it again rather than edit.\n\n"
                "namespace kiln {\nnamespace ui {\n\n")
        for comment, symbol, text in comment_and_texts:
            f.write(f"// {comment}\ninline constexpr const char* {symbol} = \"{text}\";\n\n")
        f.write("} // namespace ui\n} // namespace kiln\n")


def main():
    dot = base64.b64encode(grey_alpha_png(disc_alpha(32))).decode()
    write_header("UIPageViewIndicatorImages.h",
                 [("32 x 32 white disc, anti-aliased, transparent outside.", "PAGE_VIEW_DOT_PNG", dot)])

    cap = base64.b64encode(palette_png(CAP_ALPHA)).decode()
    body = base64.b64encode(palette_png([[255] * 12])).decode()
    out = os.path.join(os.path.dirname(__file__), "..", "kiln", "ui", "UIScrollViewBarImages.h")
    with open(out, "w") as f:
        f.write("#pragma once\n\n"
                "// Written by tools/make_widget_images.py; run it again rather than edit.\n\n"
                "namespace kiln {\nnamespace ui {\n\n"
                "// 12 x 6 white half-disc, curved side at the top.\n"
                f"inline constexpr const char* SCROLL_BAR_CAP_PNG = \"{cap}\";\n\n"
                "// 12 x 1 opaque white.\n"
                f"inline constexpr const char* SCROLL_BAR_BODY_PNG = \"{body}\";\n\n"
                "} // namespace ui\n} // namespace kiln\n")


if __name__ == "__main__":
    main()
