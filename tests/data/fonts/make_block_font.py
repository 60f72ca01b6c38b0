#!/usr/bin/env python3
"""Writes a TrueType font for the font-loading tests: its full name is the second argument, "A" is a
solid block as wide as its advance and "B" a narrow bar at the left of its advance, shapes no installed
font draws. Usage: make_block_font.py OUT.ttf "FULL NAME"."""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def main():
    out, full = sys.argv[1], sys.argv[2]
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef", "space", "A", "B"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B"})
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({".notdef": empty, "space": empty, "A": rect(0, 0, 1000, 800), "B": rect(0, 0, 200, 800)})
    fb.setupHorizontalMetrics({".notdef": (1000, 0), "space": (500, 0), "A": (1000, 0), "B": (1000, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": full, "styleName": "Regular", "fullName": full,
                       "psName": full.replace(" ", ""), "uniqueFontIdentifier": full})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main()
