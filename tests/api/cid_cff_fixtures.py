#!/usr/bin/python3
"""Fixtures of a Type0 font over a CIDFontType0 whose program is a name-keyed CFF.

  cid_cff_fixtures.py make OUT.pdf KIND MAP   KIND: otf (FontFile3 /OpenType) or cff (/CIDFontType0C);
                                              MAP: stream (a permuting /CIDToGIDMap) or none
  cid_cff_fixtures.py widths PDF              prints "<cid> <W width> <program advance>" per shown CID
  cid_cff_fixtures.py pixels A.png B.png      prints the count of differing pixels and of dark pixels of A

The /W of a fixture is the advance of each CID's glyph: through the /CIDToGIDMap when there is
one, CID = glyph otherwise.
"""
import io
import struct
import sys

import pikepdf
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont

ADVANCES = [500, 300, 700, 900, 1100]        # glyphs .notdef, g1 ... g4
NAMES = ['.notdef', 'g1', 'g2', 'g3', 'g4']
PERMUTED = [0, 4, 3, 2, 1]                   # CID -> glyph of the stream map
SHOWN = [1, 2, 3, 4, 2]


def program():
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(NAMES)
    fb.setupCharacterMap({0x41 + i: n for i, n in enumerate(NAMES[1:])})
    strings = {}
    for name, advance in zip(NAMES, ADVANCES):
        pen = T2CharStringPen(advance, None)
        pen.moveTo((50, 0)); pen.lineTo((advance - 50, 0)); pen.lineTo((advance - 50, 700)); pen.lineTo((50, 700))
        pen.closePath()
        strings[name] = pen.getCharString()
    fb.setupCFF('ZarvolBlocks', {'FullName': 'ZarvolBlocks'}, strings, {})
    fb.setupHorizontalMetrics({n: (a, 50) for n, a in zip(NAMES, ADVANCES)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'ZarvolBlocks', 'styleName': 'Regular'})
    fb.setupOS2(); fb.setupPost()
    out = io.BytesIO(); fb.save(out)
    return out.getvalue()


def make(path, kind, map_kind):
    data = program()
    pdf = pikepdf.new()
    if kind == 'cff':
        data = TTFont(io.BytesIO(data)).getTableData('CFF ')
    ff = pikepdf.Stream(pdf, data)
    ff.Subtype = pikepdf.Name('/OpenType' if kind == 'otf' else '/CIDFontType0C')
    glyph = PERMUTED if map_kind == 'stream' else list(range(len(NAMES)))
    desc = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name('/ZarvolBlocks'), Flags=4,
        FontBBox=[0, 0, 1100, 700], ItalicAngle=0, Ascent=800, Descent=-200, CapHeight=700, StemV=80,
        FontFile3=ff))
    cid = pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0, BaseFont=pikepdf.Name('/ZarvolBlocks'),
        CIDSystemInfo=pikepdf.Dictionary(Registry='Adobe', Ordering='Identity', Supplement=0),
        FontDescriptor=desc, DW=1000, W=[1, [ADVANCES[g] for g in glyph[1:]]])
    if map_kind == 'stream':
        cid.CIDToGIDMap = pikepdf.Stream(pdf, b''.join(struct.pack('>H', g) for g in PERMUTED))
    font = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name('/ZarvolBlocks'),
        Encoding=pikepdf.Name('/Identity-H'), DescendantFonts=[pdf.make_indirect(cid)]))
    shown = ''.join('%04X' % c for c in SHOWN)
    content = pikepdf.Stream(pdf, ('BT /F1 20 Tf 10 20 Td <%s> Tj ET' % shown).encode())
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 120, 50], Contents=content,
                              Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(path)


def widths(path):
    pdf = pikepdf.open(path)
    cid = pdf.pages[0].Resources.Font.F1.DescendantFonts[0]
    w = {}
    groups = list(cid.get('/W', []))
    i = 0
    while i < len(groups):
        first = int(groups[i])
        if isinstance(groups[i + 1], pikepdf.Array):
            for k, v in enumerate(groups[i + 1]):
                w[first + k] = int(v)
            i += 2
        else:
            for c in range(first, int(groups[i + 1]) + 1):
                w[c] = int(groups[i + 2])
            i += 3
    ff = cid.FontDescriptor.FontFile3
    data = ff.read_bytes()
    if ff.Subtype == '/OpenType':
        font = TTFont(io.BytesIO(data))
        order = font.getGlyphOrder()
        advance = [font['hmtx'][n][0] for n in order]
    else:
        from fontTools.cffLib import CFFFontSet
        cff = CFFFontSet(); cff.decompile(io.BytesIO(data), None)
        top = cff[cff.fontNames[0]]
        order = top.charset
        advance = []
        for n in order:
            cs = top.CharStrings[n]; cs.draw(T2CharStringPen(0, None))
            advance.append(int(cs.width))
    glyph = list(range(len(order)))
    if '/CIDToGIDMap' in cid and isinstance(cid.CIDToGIDMap, pikepdf.Stream):
        raw = cid.CIDToGIDMap.read_bytes()
        glyph = [struct.unpack('>H', raw[i:i + 2])[0] for i in range(0, len(raw) - 1, 2)]
    for c in sorted(set(SHOWN)):
        print(c, w.get(c, int(cid.get('/DW', 1000))), advance[glyph[c]])


def pixels(a, b):
    from PIL import Image, ImageChops
    x, y = Image.open(a).convert('L'), Image.open(b).convert('L')
    if x.size != y.size:
        print(x.size[0] * x.size[1], 0)
        return
    changed = sum(1 for v in ImageChops.difference(x, y).getdata() if v > 64)
    print(changed, sum(1 for v in x.getdata() if v < 128))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == 'widths':
        widths(sys.argv[2])
    else:
        pixels(sys.argv[2], sys.argv[3])
