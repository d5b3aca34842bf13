# Fixture makers and readers for the font embedding tests (pikepdf, fontTools).
import sys


def set_fstype(src, dst, value):
    from fontTools.ttLib import TTFont
    font = TTFont(src)
    font['OS/2'].fsType = int(value, 0)
    font.save(dst)


def drop_table(src, dst, tag):
    from fontTools.ttLib import TTFont
    font = TTFont(src)
    del font[tag]
    font.save(dst)


def collection(dst, *faces):
    from fontTools.ttLib import TTFont
    from fontTools.ttLib.ttCollection import TTCollection
    ttc = TTCollection()
    ttc.fonts = [TTFont(face) for face in faces]
    ttc.save(dst)


def pfb_sizes(path):
    data = open(path, 'rb').read()
    sizes, at = [], 0
    while at + 6 <= len(data) and data[at] == 0x80 and data[at + 1] in (1, 2):
        size = int.from_bytes(data[at + 2:at + 6], 'little')
        sizes.append(size)
        at += 6 + size
    print(*sizes[:2])


def info(path):
    import pikepdf
    pdf = pikepdf.open(path)
    for key, font in sorted(pdf.pages[0].Resources.Font.items()):
        holder = font.DescendantFonts[0] if font.Subtype == '/Type0' else font
        fd = holder.get('/FontDescriptor')
        program, lengths = '-', ''
        for k in ('/FontFile', '/FontFile2', '/FontFile3'):
            if fd is not None and k in fd:
                s = fd[k]
                program = '%s:%d' % (k[1:], s.objgen[0])
                lengths = ' '.join(str(int(s.get(n, -1))) for n in ('/Length1', '/Length2', '/Length3'))
        gidmap = 'map' if isinstance(holder.get('/CIDToGIDMap'), pikepdf.Stream) else '-'
        flags = int(fd.Flags) if fd is not None and '/Flags' in fd else -1
        print(key, holder.Subtype, font.BaseFont, program, lengths, flags, gidmap)
        if fd is not None and '/FontFile2' not in fd and '/FontFile' not in fd:
            continue
        if fd is not None and '/Ascent' in fd:
            print(key, 'descriptor', [int(v) for v in fd.FontBBox], int(fd.Ascent), int(fd.Descent), int(fd.CapHeight))


def program_name(path, key):
    # The PostScript name in the embedded FontFile2 program (read with fontTools).
    import io
    import pikepdf
    from fontTools.ttLib import TTFont
    pdf = pikepdf.open(path)
    data = pdf.pages[0].Resources.Font[key].FontDescriptor.FontFile2.read_bytes()
    print(TTFont(io.BytesIO(data))['name'].getDebugName(6))


def widths(path, fontfile, key, text):
    # One line per character whose width differs from the program's advance, then "checked".
    import pikepdf
    from fontTools.ttLib import TTFont
    pdf = pikepdf.open(path)
    font = pdf.pages[0].Resources.Font[key]
    first, w = int(font.FirstChar), [int(x) for x in font.Widths]
    tt = TTFont(fontfile)
    cmap, upm = tt.getBestCmap(), tt['head'].unitsPerEm
    for ch in sorted(set(text)):
        want = round(tt['hmtx'][cmap[ord(ch)]][0] * 1000 / upm)
        if w[ord(ch) - first] != want:
            print(repr(ch), w[ord(ch) - first], want)
    print('checked')


def cid_map(path, fontfile, key, pairs):
    # CID:char pairs: the CIDToGIDMap entry of each CID must be the program's glyph of the char.
    import pikepdf
    from fontTools.ttLib import TTFont
    pdf = pikepdf.open(path)
    cidfont = pdf.pages[0].Resources.Font[key].DescendantFonts[0]
    data = cidfont.CIDToGIDMap.read_bytes()
    tt = TTFont(fontfile)
    cmap = tt.getBestCmap()
    for pair in pairs.split(','):
        cid, ch = pair.split(':')
        cid, ch = int(cid), (chr(int(ch[2:], 16)) if ch.startswith('U+') else ch)
        got = int.from_bytes(data[2 * cid:2 * cid + 2], 'big')
        want = 0 if ch == '*' else tt.getGlyphID(cmap[ord(ch)])
        if got != want:
            print('cid', cid, got, want)
    print('checked')


def type0(dst, text, cids, with_to_unicode, encoding='Identity-H', ordering='Identity'):
    # A page showing the text through a non-embedded Type0 font with an Identity-H CIDFontType2.
    import pikepdf
    pdf = pikepdf.new()
    codes = ''.join('%04X' % int(c) for c in cids.split(','))
    content = pdf.make_stream(('BT /F1 24 Tf 50 700 Td <%s> Tj ET' % codes).encode())
    descriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name('/Sans'), Flags=32,
        FontBBox=[0, -200, 1000, 900], ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80))
    cidfont = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2, BaseFont=pikepdf.Name('/Sans'),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String('Adobe'), Ordering=pikepdf.String(ordering),
                                         Supplement=0),
        FontDescriptor=descriptor, DW=600))
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name('/Sans'),
                              Encoding=pikepdf.Name('/' + encoding), DescendantFonts=[cidfont])
    if with_to_unicode == '1':
        # '*' stands for the two units of "fi", which no single glyph of the cmap takes.
        lines = ''.join('<%04X> <%s>\n' % (int(c), '00660069' if ch == '*' else '%04X' % ord(ch))
                        for c, ch in zip(cids.split(','), text))
        cmap = ('/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n'
                '/CMapName /Test def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n'
                '%d beginbfchar\n%sendbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n'
                % (len(set(cids.split(','))), ''.join(sorted(set(lines.splitlines(True))))))
        font.ToUnicode = pdf.make_stream(cmap.encode())
    page = pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792], Contents=content,
                                           Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(font)))))
    pdf.pages.append(page)
    pdf.save(dst)


def add_descriptor(src, dst, flags):
    # F1 gets a FontDescriptor with the flags.
    import pikepdf
    pdf = pikepdf.open(src)
    font = pdf.pages[0].Resources.Font.F1
    font.FontDescriptor = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=font.BaseFont, Flags=int(flags), FontBBox=[0, -200, 1000, 900],
        ItalicAngle=0, Ascent=900, Descent=-200, CapHeight=700, StemV=80))
    pdf.save(dst)


def corrupt_pfb(src, dst):
    # The second segment's header claims far more bytes than the file holds.
    data = bytearray(open(src, 'rb').read())
    first = int.from_bytes(data[2:6], 'little')
    at = 6 + first
    data[at + 2:at + 6] = (0x7FFFFFF0).to_bytes(4, 'little')
    open(dst, 'wb').write(bytes(data[:at + 6 + 1000]))


def corrupt_collection(src, dst):
    # Face offsets past the end of the data and a face count far above the faces held.
    data = bytearray(open(src, 'rb').read())
    data[8:12] = (1000000).to_bytes(4, 'big')
    data[16:20] = (0xFFFFFF00).to_bytes(4, 'big')
    open(dst, 'wb').write(bytes(data))


def compare_images(a, b):
    # The share of differing pixels (in per mille) and whether the first has dark pixels.
    from PIL import Image, ImageChops
    x, y = Image.open(a).convert('L'), Image.open(b).convert('L')
    diff = ImageChops.difference(x, y).point(lambda v: 255 if v > 64 else 0)
    changed = sum(1 for v in diff.getdata() if v)
    dark = sum(1 for v in x.getdata() if v < 128)
    print(changed * 1000 // (x.size[0] * x.size[1]), dark)


if __name__ == '__main__':
    globals()[sys.argv[1]](*sys.argv[2:])
