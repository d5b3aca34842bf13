"""Builds the font fault fixtures into a folder: mutool create files over DejaVu and Droid fonts,
changed with pikepdf where mutool has no syntax for the case, and a generated TrueType program
whose loca ranges overlap."""
import os
import struct
import subprocess
import sys

import pikepdf

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def mutool_create(path, body, fonts, cjk=None):
    page = "%%MediaBox 0 0 300 200\n"
    for name, file in fonts:
        page += "%%%%Font %s %s\n" % (name, file if file.startswith("/") or "." not in file else DEJAVU + file)
    if cjk:
        page += "%%%%CJKFont %s\n" % cjk
    source = path + ".txt"
    with open(source, "w") as out:
        out.write(page + body)
    subprocess.run(["mutool", "create", "-o", path, source], check=True)
    os.remove(source)


def form(pdf, content, resources=None):
    stream = pikepdf.Stream(pdf, content.encode("latin-1"))
    stream.Type = pikepdf.Name.XObject
    stream.Subtype = pikepdf.Name.Form
    stream.BBox = [0, 0, 300, 200]
    stream.Resources = resources if resources is not None else pikepdf.Dictionary()
    return pdf.make_indirect(stream)


def inherited_font(folder):
    """A form without a font of its own drawn after F1 and again after F2: its "Hello" takes the
    font of each draw."""
    path = os.path.join(folder, "inherit.pdf")
    mutool_create(path, "BT /F1 20 Tf 20 160 Td (abc) Tj ET q /Fm0 Do Q\n"
                        "BT /F2 20 Tf 20 120 Td (xyz) Tj ET q 1 0 0 1 100 -60 cm /Fm0 Do Q\n",
                  [("F1", "DejaVuSans.ttf"), ("F2", "DejaVuSerif.ttf")])
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        page.Resources.XObject = pikepdf.Dictionary(Fm0=form(pdf, "BT 20 100 Td (Hello) Tj ET"))
        pdf.save(path)


def soft_mask_text(folder):
    """A luminosity soft mask whose group, without resources of its own, shows "MASK" in F1."""
    path = os.path.join(folder, "smask.pdf")
    mutool_create(path, "BT /F1 20 Tf 20 160 Td (abc) Tj ET q /GS0 gs 0 0 1 rg 0 0 300 130 re f Q\n",
                  [("F1", "DejaVuSans.ttf")])
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        group = pdf.make_indirect(pikepdf.Stream(pdf, b"0 g 0 0 300 200 re f BT /F1 60 Tf 1 g 20 50 Td (MASK) Tj ET"))
        group.Type = pikepdf.Name.XObject
        group.Subtype = pikepdf.Name.Form
        group.BBox = [0, 0, 300, 200]
        group.Group = pikepdf.Dictionary(S=pikepdf.Name.Transparency, CS=pikepdf.Name.DeviceGray)
        page.Resources.ExtGState = pikepdf.Dictionary(
            GS0=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState,
                                   SMask=pikepdf.Dictionary(S=pikepdf.Name.Luminosity, G=group)))
        pdf.save(path)


def cjk_annotation(folder):
    """A CJK font with a Unicode encoding CMap: the page shows one character, a FreeText
    appearance with its own resources two others."""
    path = os.path.join(folder, "cjk.pdf")
    mutool_create(path, "BT /F1 30 Tf 20 150 Td <3042> Tj ET\n", [], cjk="F1 ja")
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        font = page.Resources.Font.F1
        appearance = form(pdf, "BT /F1 30 Tf 4 10 Td <30443046> Tj ET",
                          pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
        appearance.BBox = [0, 0, 200, 50]
        annotation = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText, Rect=[20, 40, 220, 90], F=4,
            Contents=pikepdf.String("\u3044\u3046"), DA=pikepdf.String("/F1 30 Tf 0 g"),
            AP=pikepdf.Dictionary(N=appearance)))
        page.Annots = pdf.make_indirect(pikepdf.Array([annotation]))
        pdf.save(path)


def overlapping_program(path, glyphs):
    """Writes a TrueType program of n glyphs whose loca entries alternate between 0 and the glyf
    length, and whose glyph 2 is a composite of every other glyph."""
    with open(path, "wb") as out:
        out.write(hostile_program(int(glyphs)))


def hostile_program(glyphs):
    # Glyph 2: a composite of glyphs 1, 3, 4, ... (each a 4-byte record with byte offsets).
    components = [g for g in range(1, glyphs) if g != 2]
    composite = struct.pack(">hhhhh", -1, 0, 0, 100, 100)
    for i, g in enumerate(components):
        flags = 0x0020 if i + 1 < len(components) else 0
        composite += struct.pack(">HHbb", flags, g, 0, 0)
    simple = struct.pack(">hhhhh", 1, 0, 0, 100, 100) + struct.pack(">HH", 2, 0) + bytes([1, 1, 1]) + \
        struct.pack(">hhh", 0, 100, 0) + struct.pack(">hhh", 0, 0, 100)
    glyf = composite + simple
    if len(glyf) % 2:
        glyf += b"\0"
    # Long loca: glyph 2 spans the composite; the others alternate 0..len(glyf) over everything.
    locations = []
    for g in range(glyphs + 1):
        locations.append(0 if g % 2 == 0 else len(glyf))
    locations[2] = 0
    locations[3] = len(composite)
    loca = b"".join(struct.pack(">I", x) for x in locations)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                       0, 0, 100, 100, 0, 8, 2, 1, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0,
                       0, 0, 0, 0, 0, 1)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, glyphs, 3, 1, 3, 1, 2, 0, 0, 0, 0, 0, 0, 2, 1)
    hmtx = struct.pack(">Hh", 600, 0) + struct.pack(">h", 0) * (glyphs - 1)
    tables = [(b"glyf", glyf), (b"head", head), (b"hhea", hhea), (b"hmtx", hmtx), (b"loca", loca), (b"maxp", maxp)]
    offset = 12 + 16 * len(tables)
    directory = struct.pack(">IHHHH", 0x00010000, len(tables), 64, 2, 16 * len(tables) - 64)
    data = b""
    for tag, table in tables:
        directory += struct.pack(">4sIII", tag, 0, offset + len(data), len(table))
        data += table + b"\0" * (-len(table) % 4)
    return directory + data


def overlapping_loca(folder, glyphs=4000):
    """The overlapping program under a Type0 font (Identity-H) that shows glyph 2."""
    program = hostile_program(glyphs)
    pdf = pikepdf.new()
    stream = pikepdf.Stream(pdf, program)
    stream.Length1 = len(program)
    descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Hostile"), Flags=32,
                                    FontBBox=[0, 0, 100, 100], ItalicAngle=0, Ascent=800, Descent=-200,
                                    CapHeight=700, StemV=80, FontFile2=pdf.make_indirect(stream))
    descendant = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,
                                    BaseFont=pikepdf.Name("/Hostile"), CIDToGIDMap=pikepdf.Name.Identity,
                                    CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"),
                                                                     Ordering=pikepdf.String("Identity"), Supplement=0),
                                    FontDescriptor=pdf.make_indirect(descriptor), DW=600)
    type0 = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/Hostile"),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[pdf.make_indirect(descendant)]))
    page = pdf.add_blank_page(page_size=(300, 200))
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=type0))
    page.Contents = pdf.make_stream(b"BT /F1 18 Tf 20 150 Td <0002> Tj ET\n")
    pdf.save(os.path.join(folder, "loca.pdf"))


def hello(folder, name, change, fonts=(("F1", "DejaVuSans.ttf"),)):
    """mutool's DejaVuSans "Hello" with its font dictionary changed."""
    path = os.path.join(folder, name)
    mutool_create(path, "BT /F1 30 Tf 20 150 Td (Hello) Tj ET\n", list(fonts))
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        change(pdf, pdf.pages[0].Resources.Font.F1)
        pdf.save(path)


def far_first_char(pdf, font):
    font.FirstChar = 30000000
    font.LastChar = 30000000
    font.Widths = [500]


def unicode_names(pdf, font):
    font.Encoding = pikepdf.Dictionary(Type=pikepdf.Name.Encoding, BaseEncoding=pikepdf.Name.WinAnsiEncoding,
                                       Differences=[72, pikepdf.Name("/uni0048"), 101, pikepdf.Name("/u0065")])


def missing_width(pdf, font):
    """/Widths for H only (/LastChar 72 although two entries are given), /MissingWidth 900."""
    widths = font.Widths
    first = int(font.FirstChar)
    font.Widths = [widths[72 - first], widths[101 - first]]
    font.FirstChar = 72
    font.LastChar = 72
    font.FontDescriptor.MissingWidth = 900


def edge_widths(folder):
    """Widths read at the edges of /Widths: F1 shows H below /FirstChar (its /MissingWidth is H's
    advance) and e, whose entry is two units off the program; F2 shows o above /LastChar, where a
    stray entry 777 follows, then l. Every reader must take /MissingWidth, never the stray entry."""
    path = os.path.join(folder, "widths.pdf")
    mutool_create(path, "BT /F1 30 Tf 20 150 Td (He) Tj ET\nBT /F2 30 Tf 100 150 Td (lol) Tj ET\n",
                  [("F1", "DejaVuSans.ttf")])
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        fonts = pdf.pages[0].Resources.Font
        one = fonts.F1
        # F2: the same program under a dictionary and descriptor of its own.
        two = pdf.make_indirect(pikepdf.Dictionary({key: value for key, value in one.items()}))
        two.FontDescriptor = pdf.make_indirect(pikepdf.Dictionary({k: v for k, v in one.FontDescriptor.items()}))
        fonts.F2 = two
        first = int(one.FirstChar)
        advance = {c: int(one.Widths[c - first]) for c in (72, 101, 108, 111)}
        one.FirstChar, one.LastChar, one.Widths = 101, 101, [advance[101] - 2]
        one.FontDescriptor.MissingWidth = advance[72]
        two.FirstChar, two.LastChar = 108, 108
        two.Widths = [advance[108], 0, 0, 777]
        two.FontDescriptor.MissingWidth = advance[111]
        pdf.save(path)


def standard_fonts(folder):
    """Helvetica and Times-Roman without programs, for the --fonts answer."""
    path = os.path.join(folder, "base14.pdf")
    mutool_create(path, "BT /F1 20 Tf 20 150 Td (Helvetica) Tj ET\nBT /F2 20 Tf 20 100 Td (Times Roman) Tj ET\n",
                  [("F1", "Helvetica"), ("F2", "Times-Roman")])


def main(folder):
    os.makedirs(folder, exist_ok=True)
    inherited_font(folder)
    soft_mask_text(folder)
    cjk_annotation(folder)
    overlapping_loca(folder)
    hello(folder, "firstchar.pdf", far_first_char)
    hello(folder, "uni.pdf", unicode_names)
    hello(folder, "missingwidth.pdf", missing_width)
    edge_widths(folder)
    standard_fonts(folder)


def programs(path):
    """The FontFile2 programs of the file's fonts."""
    from fontTools.ttLib import TTFont
    import io
    found = []
    with pikepdf.open(path) as pdf:
        for obj in pdf.objects:
            if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == pikepdf.Name.FontDescriptor and "/FontFile2" in obj:
                found.append(obj.FontFile2.read_bytes())
    return found


def glyf_length(path):
    """The length of the largest glyf table among the file's TrueType programs."""
    import struct as st
    longest = 0
    for data in programs(path):
        count = st.unpack(">H", data[4:6])[0]
        for i in range(count):
            tag, _, offset, length = st.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
            if tag == b"glyf":
                longest = max(longest, length)
    print(longest)


def widths_count(path):
    """The most /Widths entries of a font of the file."""
    with pikepdf.open(path) as pdf:
        print(max((len(obj.Widths) for obj in pdf.objects
                   if isinstance(obj, pikepdf.Dictionary) and "/Widths" in obj), default=0))


def same_widths(first, second):
    """Whether every font of the first page keeps /FirstChar, /LastChar and /Widths."""
    def widths(path):
        with pikepdf.open(path) as pdf:
            return {str(name): (font.get("/FirstChar"), font.get("/LastChar"),
                                [float(w) for w in font.get("/Widths", [])])
                    for page in pdf.pages for name, font in page.Resources.get("/Font", {}).items()}
    print("same" if widths(first) == widths(second) else "differ")


if __name__ == "__main__":
    if len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        globals()[sys.argv[1]](*sys.argv[2:])
