"""Builds the SubsetFonts fixtures into a folder: mutool create DejaVuSans files, the same passed
through Ghostscript, and files whose annotation appearances or clip-mode text use glyphs that the
page text does not show."""
import os
import subprocess
import sys

import pikepdf

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def mutool_create(path, pages, fonts):
    texts = []
    for index, body in enumerate(pages):
        page = "%%MediaBox 0 0 300 200\n"
        for name, file in fonts:
            page += "%%%%Font %s %s\n" % (name, DEJAVU + file)
        texts.append(page + body)
    sources = []
    for index, text in enumerate(texts):
        source = path + ".%d.txt" % index
        with open(source, "w") as out:
            out.write(text)
        sources.append(source)
    subprocess.run(["mutool", "create", "-o", path] + sources, check=True)
    for source in sources:
        os.remove(source)


def appearance(pdf, font, content):
    stream = pikepdf.Stream(pdf, content.encode("latin-1"))
    stream.Type = pikepdf.Name.XObject
    stream.Subtype = pikepdf.Name.Form
    stream.BBox = [0, 0, 200, 40]
    stream.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
    return pdf.make_indirect(stream)


def add_annotations(path):
    """A FreeText annotation and a Widget whose appearances draw glyphs the page never shows; the
    Widget's field names the font in the AcroForm /DR too."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        font = page.Resources.Font.F1
        free = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText, Rect=[20, 20, 220, 60],
            Contents=pikepdf.String("Quixotic jumps"), DA=pikepdf.String("/F1 14 Tf 0 g"),
            AP=pikepdf.Dictionary(N=appearance(pdf, font, "BT /F1 14 Tf 4 12 Td (Quixotic jumps) Tj ET"))))
        widget = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx, T=pikepdf.String("name"),
            V=pikepdf.String("Kvqw 789"), Rect=[20, 60, 220, 100], DA=pikepdf.String("/F1 12 Tf 0 g"),
            AP=pikepdf.Dictionary(N=appearance(pdf, font, "/Tx BMC BT /F1 12 Tf 4 12 Td (Kvqw 789) Tj ET EMC"))))
        page.Annots = pdf.make_indirect(pikepdf.Array([free, widget]))
        pdf.Root.AcroForm = pikepdf.Dictionary(Fields=[widget], DA=pikepdf.String("/F1 12 Tf 0 g"),
                                               DR=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font)))
        pdf.save(path)


# Text of the FreeText appearance of freetext.pdf (WinAnsi; the accented letters are composites).
FREE_TEXT = "Quixotic jumps \xe9\xc5"


def add_free_text_only(path):
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        font = page.Resources.Font.F1
        free = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText, Rect=[20, 20, 220, 60],
            Contents=pikepdf.String(FREE_TEXT), DA=pikepdf.String("/F1 14 Tf 0 g"),
            AP=pikepdf.Dictionary(N=appearance(pdf, font, "BT /F1 14 Tf 4 12 Td (%s) Tj ET" % FREE_TEXT))))
        page.Annots = pdf.make_indirect(pikepdf.Array([free]))
        pdf.save(path)


def share_program(path):
    """F2 draws with F1's FontFile2: one program, the glyphs of both fonts."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        fonts = pdf.pages[0].Resources.Font
        fonts.F2.FontDescriptor.FontFile2 = fonts.F1.FontDescriptor.FontFile2
        pdf.save(path)


def no_subsetting_font(folder):
    """DejaVuSans with fsType 0x0100 (no subsetting)."""
    from fontTools.ttLib import TTFont
    font = TTFont(DEJAVU + "DejaVuSans.ttf")
    font["OS/2"].fsType = 0x0100
    path = os.path.join(folder, "NoSubset.ttf")
    font.save(path)
    return path


def make_font_direct(path):
    """The page's font dictionary written inside its resources: it cannot be converted in place."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        fonts = pdf.pages[0].Resources.Font
        fonts.F1 = pikepdf.Dictionary({key: value for key, value in fonts.F1.items()})
        pdf.save(path)


def name_glyphs_by_unicode(path):
    """The font's encoding names its glyphs uniXXXX: names the glyph list does not hold."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        font = pdf.pages[0].Resources.Font.F1
        font.Encoding = pikepdf.Dictionary(Type=pikepdf.Name.Encoding, BaseEncoding=pikepdf.Name.WinAnsiEncoding,
                                           Differences=[72, pikepdf.Name("/uni0048"), 101, pikepdf.Name("/uni0065")])
        pdf.save(path)


def add_form(path, drawn):
    """A form XObject whose text uses F1; drawn by the page, or only listed in its resources."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        form = appearance(pdf, page.Resources.Font.F1, "BT /F1 16 Tf 4 12 Td (Formed jiggy) Tj ET")
        page.Resources.XObject = pikepdf.Dictionary(Fm0=form)
        if drawn:
            page.Contents = pdf.make_stream(page.Contents.read_bytes() + b"\nq 1 0 0 1 20 40 cm /Fm0 Do Q\n")
        pdf.save(path)


def cid_font_file(path, cut):
    """A Type0 font over DejaVuSans with Identity-H and an identity CIDToGIDMap (codes are glyph
    numbers) and a ToUnicode map; with cut, its FontFile2 keeps only its first 300 bytes."""
    from fontTools.ttLib import TTFont
    program = open(DEJAVU + "DejaVuSans.ttf", "rb").read()
    font = TTFont(DEJAVU + "DejaVuSans.ttf")
    text = "CID keyed text"
    cmap = font.getBestCmap()
    glyphs = [font.getGlyphID(cmap[ord(c)]) for c in text]
    pdf = pikepdf.new()
    stream = pikepdf.Stream(pdf, program[:300] if cut else program)
    stream.Length1 = 300 if cut else len(program)
    descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/DejaVuSans"), Flags=32,
                                    FontBBox=[-1021, -463, 1793, 1232], ItalicAngle=0, Ascent=928, Descent=-236,
                                    CapHeight=700, StemV=80, FontFile2=pdf.make_indirect(stream))
    descendant = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2,
                                    BaseFont=pikepdf.Name("/DejaVuSans"), CIDToGIDMap=pikepdf.Name.Identity,
                                    CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"),
                                                                     Ordering=pikepdf.String("Identity"), Supplement=0),
                                    FontDescriptor=pdf.make_indirect(descriptor), DW=600)
    pairs = "".join("<%04X> <%04X>\n" % (g, ord(c)) for g, c in sorted(set(zip(glyphs, text))))
    to_unicode = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def /CMapType 2 def\n"
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n%d beginbfchar\n%sendbfchar\n"
                  "endcmap CMapName currentdict /CMap defineresource pop end end\n" % (len(set(zip(glyphs, text))), pairs))
    type0 = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name("/DejaVuSans"),
        Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[pdf.make_indirect(descendant)],
        ToUnicode=pdf.make_stream(to_unicode.encode())))
    shown = "".join("%04X" % g for g in glyphs)
    page = pdf.add_blank_page(page_size=(300, 200))
    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=type0))
    page.Contents = pdf.make_stream(("BT /F1 18 Tf 20 150 Td <%s> Tj ET\n" % shown).encode())
    pdf.save(path)


def add_type3_showing_text(path):
    """A Type 3 font without resources whose glyph shows "Z" in the page's F1."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        page = pdf.pages[0]
        glyph = pdf.make_stream(b"1000 0 d0 BT /F1 900 Tf 0 0 Td (Z) Tj ET")
        type3 = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type3, FontBBox=[0, 0, 1000, 1000],
            FontMatrix=[0.001, 0, 0, 0.001, 0, 0], CharProcs=pikepdf.Dictionary(a=glyph),
            Encoding=pikepdf.Dictionary(Type=pikepdf.Name.Encoding, Differences=[97, pikepdf.Name.a]),
            FirstChar=97, LastChar=97, Widths=[1000]))
        page.Resources.Font.T3 = type3
        page.Contents = pdf.make_stream(page.Contents.read_bytes() + b"\nBT /T3 40 Tf 20 60 Td (a) Tj ET\n")
        pdf.save(path)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    one = [("F1", "DejaVuSans.ttf")]
    two = one + [("F2", "DejaVuSans-Bold.ttf")]
    mutool_create(os.path.join(folder, "mutool.pdf"), [
        "BT /F1 18 Tf 20 150 Td (Hello World, subset!) Tj ET\nBT /F2 12 Tf 20 100 Td (Bold 0123 \\(x\\)) Tj ET\n",
        "BT /F1 12 Tf 20 150 Td (Second page: fonts kept) Tj ET\nBT /F2 20 Tf 20 60 Td (ZARVOL) Tj ET\n",
        "BT /F2 14 Tf 20 150 Td (Third page only bold) Tj ET\n",
    ], two)
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", os.path.join(folder, "ghostscript.pdf"),
                    os.path.join(folder, "mutool.pdf")], check=True)
    # Glyphs drawn only in clip mode: "Wz" clips the rectangle painted after it.
    mutool_create(os.path.join(folder, "clip.pdf"), [
        "BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"
        "q BT 7 Tr /F1 48 Tf 20 60 Td (Wz) Tj ET 0 0 1 rg 0 0 300 200 re f Q\n",
    ], one)
    path = os.path.join(folder, "annotations.pdf")
    mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"], one)
    add_annotations(path)
    path = os.path.join(folder, "shared.pdf")
    mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\nBT /F2 18 Tf 20 100 Td (Wyrd) Tj ET\n"],
                  [("F1", "DejaVuSans.ttf"), ("F2", "DejaVuSansMono.ttf")])
    share_program(path)
    mutool_create(os.path.join(folder, "nosubset.pdf"), ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"],
                  [("F1", os.path.relpath(no_subsetting_font(folder), DEJAVU))])
    path = os.path.join(folder, "direct.pdf")
    mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"], one)
    make_font_direct(path)
    for name, drawn in (("form.pdf", True), ("undrawn.pdf", False)):
        path = os.path.join(folder, name)
        mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"], one)
        add_form(path, drawn)
    path = os.path.join(folder, "type3.pdf")
    mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"], one)
    add_type3_showing_text(path)
    cid_font_file(os.path.join(folder, "cid.pdf"), False)
    cid_font_file(os.path.join(folder, "cidcut.pdf"), True)
    path = os.path.join(folder, "uniname.pdf")
    mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"], one)
    name_glyphs_by_unicode(path)
    path = os.path.join(folder, "freetext.pdf")
    mutool_create(path, ["BT /F1 18 Tf 20 150 Td (Hello) Tj ET\n"], one)
    add_free_text_only(path)


if __name__ == "__main__":
    main(sys.argv[1])
