"""Writes a small TrueType program: glyph B is a composite of A (two-by-two transformation) and C;
D is unused. Usage: truetype_composite_fixture.py OUT."""
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
    return pen.glyph()
order = [".notdef", "A", "B", "C", "D"]
glyphs = {".notdef": box(0, 0, 400, 600), "A": box(10, 10, 300, 500), "C": box(50, 0, 90, 700), "D": box(1, 2, 3, 4)}
pen = TTGlyphPen(glyphs)
pen.addComponent("A", (1, 0.5, 0.25, 1, 0, 0))  # a two-by-two transformation
pen.addComponent("C", (1, 0, 0, 1, 100, 0))
glyphs["B"] = pen.glyph()
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(order)
fb.setupCharacterMap({65: "A", 66: "B", 67: "C", 68: "D"})
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({n: (500, 0) for n in order})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Comp", "styleName": "Regular"})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1])
