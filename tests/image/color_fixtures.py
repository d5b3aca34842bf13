"""Fixtures and checks of the colour conversion tests.

make NAME OUT            writes the fixture NAME (through Ghostscript, LibreOffice or pikepdf)
row NAME OUT             writes the content colour rewriter's row NAME
lengthrow NAME OUT       writes the inline-image length pass's row NAME
pagetext PDF             each page's decoded content, pages apart by a line "--"
rawcontent PDF           per page: its content stream's stored bytes in hex, /Filter, /Length
lengths PDF              per inline image: its /L and whether "EI" follows the stated data
images PDF               per image XObject: filter, colour space family, MD5 of the stored data
gsgray IN OUT            Ghostscript's gray conversion of IN
compare OURS REFERENCE   renders every page of both with mutool draw: "spread S mean M" (S the
                         largest difference of R, G and B in OURS, M the largest page's mean gray
                         difference, in 1/255)
fingerprint PDF          a line per colour space, shading, pattern and XObject of each page's
                         resources: its whole value, stream data decoded
indexed PDF              per image: Indexed base (CalGray for an indirect CalGray), hival, lookup length
content PDF              per page: the MD5 of its decoded content
inline PDF               per inline image: W H CS BPC data-length, then the tokens after EI
operators PDF            a line per colour operator left in a space that is not gray, and per inline
                         image that is not gray, in every content stream the pages draw
digest PDF               per page: the MD5 of everything it reaches, every stream decoded
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy
import pikepdf
from PIL import Image

GS = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"]


def run_gs(ps_text, out, extra=()):
    with tempfile.NamedTemporaryFile("w", suffix=".ps", delete=False) as f:
        f.write(ps_text)
        path = f.name
    try:
        subprocess.run(GS + ["-sDEVICE=pdfwrite", *extra, "-sOutputFile=" + out, path], check=True)
    finally:
        os.unlink(path)


def page_pdf(content, resources, size=(140, 140)):
    pdf = pikepdf.new()
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, size[0], size[1]],
                              Resources=pdf.make_indirect(resources),
                              Contents=pdf.make_stream(content))
    pdf.pages.append(pikepdf.Page(page))
    return pdf


# Indexed RGB images from Ghostscript: a 2-entry and a 256-entry palette.
def indexed_ps():
    pal2 = "FF000000FF00"
    data1 = bytes(((x // 8 + y // 8) % 2) for y in range(64) for x in range(64)).hex()
    pal256 = bytes(v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)).hex()
    data2 = bytes(((x * 4) ^ (y * 4)) & 255 for y in range(64) for x in range(64)).hex()
    image = ("<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 255] "
             "/ImageMatrix [64 0 0 -64 0 64] /DataSource <%s> >> image\n")
    return ("%!PS\n<< /PageSize [140 140] >> setpagedevice\n"
            "gsave 10 10 translate 60 60 scale [/Indexed /DeviceRGB 1 <" + pal2 + ">] setcolorspace\n" +
            image % data1 + "grestore\n"
            "gsave 70 70 translate 60 60 scale [/Indexed /DeviceRGB 255 <" + pal256 + ">] setcolorspace\n" +
            image % data2 + "grestore showpage\n")


def make_indexed(out, as_stream):
    run_gs(indexed_ps(), out)
    if not as_stream:
        return
    pdf = pikepdf.open(out, allow_overwriting_input=True)
    for _, image in pdf.pages[0].Resources.XObject.items():
        space = image.ColorSpace
        lookup = bytes(space[3])
        space[3] = pdf.make_stream(zlib.compress(lookup), Filter=pikepdf.Name.FlateDecode)
        image.ColorSpace = space
    pdf.save(out)


def sampled(pdf, outputs, low, high, size=16):
    """A Type 0 tint of one input, 8 bits: output k goes linearly from low[k] to high[k]."""
    data = bytes(int(round(255 * (low[k] + (high[k] - low[k]) * i / (size - 1))))
                 for i in range(size) for k in range(outputs))
    return pdf.make_stream(data, FunctionType=0, Domain=[0, 1], Range=[0, 1] * outputs, Size=[size],
                           BitsPerSample=8)


def calculator(pdf, code, outputs, inputs=1):
    return pdf.make_stream(code.encode(), FunctionType=4, Domain=[0, 1] * inputs, Range=[0, 1] * outputs)


def make_separations(out):
    pdf = pikepdf.new()
    low3, high3 = [1, 1, 1], [0.1, 0.5, 0.9]
    low4, high4 = [0, 0, 0, 0], [0.8, 0.2, 0.1, 0.15]
    spaces = {
        "RGB0": ["/Separation", "/SpotA", "/DeviceRGB", sampled(pdf, 3, low3, high3)],
        "RGB2": ["/Separation", "/SpotB", "/DeviceRGB",
                 pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=low3, C1=[0.9, 0.2, 0.3], N=1)],
        "RGB4": ["/Separation", "/SpotC", "/DeviceRGB",
                 calculator(pdf, "{dup 1 exch 0.8 mul sub exch dup 1 exch 0.3 mul sub exch 1 exch 0.6 mul sub}", 3)],
        "CMYK0": ["/Separation", "/SpotD", "/DeviceCMYK", sampled(pdf, 4, low4, high4)],
        "CMYK2": ["/Separation", "/SpotE", "/DeviceCMYK",
                  pikepdf.Dictionary(FunctionType=2, Domain=[0, 1], C0=low4, C1=[0.1, 0.7, 0.9, 0.05], N=1)],
        "CMYK4": ["/Separation", "/SpotF", "/DeviceCMYK",
                  calculator(pdf, "{dup 0.2 mul exch dup 0.9 mul exch dup 0.5 mul exch 0.1 mul}", 4)],
        "NRGB": ["/DeviceN", ["/SpotG", "/SpotH"], "/DeviceRGB",
                 calculator(pdf, "{2 copy add 2 div 1 exch sub 3 1 roll 1 exch 0.7 mul sub exch 1 exch 0.7 mul sub}",
                            3, 2)],
        "NCMYK": ["/DeviceN", ["/SpotI", "/SpotJ"], "/DeviceCMYK",
                  calculator(pdf, "{0 0 4 2 roll}", 4, 2), pikepdf.Dictionary(Colorants=pikepdf.Dictionary(
                      SpotI=pikepdf.Array([pikepdf.Name.Separation, pikepdf.Name.SpotI, pikepdf.Name.DeviceCMYK,
                                          calculator(pdf, "{0 0 0 4 -1 roll}", 4)])))],
    }
    colorspaces = pikepdf.Dictionary()
    content = []
    for i, (name, parts) in enumerate(spaces.items()):
        array = pikepdf.Array([pikepdf.Name(p) if isinstance(p, str) else
                               pikepdf.Array([pikepdf.Name(q) for q in p]) if isinstance(p, list) else p
                               for p in parts])
        colorspaces["/" + name] = pdf.make_indirect(array)
        x, y = 10 + (i % 4) * 32, 10 + (i // 4) * 64
        tints = "0.5 0.9" if parts[0] == "/DeviceN" else None
        for j, t in enumerate((0.3, 0.7, 1.0)):
            operands = tints if tints and j == 1 else ("%g %g" % (t, 1 - t) if tints else "%g" % t)
            content.append("/%s cs %s scn %d %d 28 18 re f" % (name, operands, x, y + 20 * j))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 140, 140],
                              Resources=pikepdf.Dictionary(ColorSpace=colorspaces),
                              Contents=pdf.make_stream("\n".join(content).encode()))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(out)


def make_separations_gs(out):
    """Separation tints as PostScript procedures: Ghostscript writes them as functions."""
    run_gs("%!PS\n<< /PageSize [140 140] >> setpagedevice\n"
           "[/Separation /Gold /DeviceCMYK {dup 0.1 mul exch dup 0.3 mul exch dup 0.9 mul exch 0.05 mul}] setcolorspace\n"
           "0.8 setcolor 10 10 50 120 rectfill 0.4 setcolor 60 10 30 60 rectfill\n"
           "[/Separation /Teal /DeviceRGB {dup 1 exch sub exch dup 0.4 mul 1 exch sub exch 0.5 mul 1 exch sub}] setcolorspace\n"
           "0.9 setcolor 90 10 40 120 rectfill showpage\n", out)


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, n, value):
        self.bits += [(value >> (n - 1 - i)) & 1 for i in range(n)]

    def align(self):
        while len(self.bits) % 8:
            self.bits.append(0)

    def data(self):
        self.align()
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def rgb(x, y):
    # Corners of moderate colours: vertices convert one by one and the viewer interpolates the
    # grays, while Ghostscript draws the colours first; saturated corners part them by more.
    return (64 + int(128 * x), 64 + int(128 * (1 - y)), 64 + int(64 * (x + y)))


def mesh(pdf, shading_type, box, space, components):
    """A mesh over box with 12-bit coordinates, 8-bit components and 2-bit flags; each vertex (4, 5)
    or patch (6, 7) padded to a whole byte."""
    x0, y0, x1, y1 = box
    bits = Bits()
    code = lambda v: int(round(v * 4095))
    colour = (lambda u, v: rgb(u, v)) if components == 3 else \
        (lambda u, v: (40 + int(120 * u), 40 + int(120 * v), 60, int(40 * u * v)))

    def vertex(u, v, flag=None):
        if flag is not None:
            bits.put(2, flag)
        bits.put(12, code(u))
        bits.put(12, code(v))
        for c in colour(u, v):
            bits.put(8, c)
        bits.align()

    if shading_type == 4:
        for flag, (u, v) in zip((0, 0, 0, 1), ((0, 0), (1, 0), (0, 1), (1, 1))):
            vertex(u, v, flag)
    elif shading_type == 5:
        for v in (0, 0.5, 1):
            for u in (0, 0.5, 1):
                vertex(u, v)
    else:
        points = 12 if shading_type == 6 else 16
        bits.put(2, 0)
        edge = [(0, 0), (0, 1 / 3), (0, 2 / 3), (0, 1), (1 / 3, 1), (2 / 3, 1), (1, 1), (1, 2 / 3), (1, 1 / 3),
                (1, 0), (2 / 3, 0), (1 / 3, 0)]
        inner = [(1 / 3, 1 / 3), (1 / 3, 2 / 3), (2 / 3, 2 / 3), (2 / 3, 1 / 3)]
        for u, v in (edge + inner)[:points]:
            bits.put(12, code(u))
            bits.put(12, code(v))
        for u, v in ((0, 0), (0, 1), (1, 1), (1, 0)):
            for c in colour(u, v):
                bits.put(8, c)
        bits.align()
    extra = {"VerticesPerRow": 3} if shading_type == 5 else {"BitsPerFlag": 2}
    return pdf.make_stream(bits.data(), ShadingType=shading_type, ColorSpace=pikepdf.Name(space),
                           BitsPerCoordinate=12, BitsPerComponent=8,
                           Decode=[x0, x1, y0, y1] + [0, 1] * components, **extra)


def make_meshes(out, space="/DeviceRGB"):
    pdf = pikepdf.new()
    components = 3 if space == "/DeviceRGB" else 4
    shadings = pikepdf.Dictionary()
    content = []
    for i, shading_type in enumerate((4, 5, 6, 7)):
        x, y = 10 + (i % 2) * 65, 10 + (i // 2) * 65
        shadings["/Sh%d" % shading_type] = mesh(pdf, shading_type, (x, y, x + 55, y + 55), space, components)
        content.append("q %d %d 55 55 re W n /Sh%d sh Q" % (x, y, shading_type))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 140, 140],
                              Resources=pikepdf.Dictionary(Shading=shadings),
                              Contents=pdf.make_stream("\n".join(content).encode()))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(out)


def make_inline(out, kind):
    """Inline images: 4-bit RGB, 8-bit Flate RGB; the hostile ones stay as they are."""
    tail = b"\nQ q 1 0 0 1 3 4 cm Q"
    if kind == "rgb":
        w, h = 16, 12
        nibbles = [(x % 16, (y * 16 // h) % 16, (x + y) % 16) for y in range(h) for x in range(w)]
        flat = [c for p in nibbles for c in p]
        raw = bytes(flat[i] << 4 | flat[i + 1] for i in range(0, len(flat), 2))
        assert len(raw) == w * h * 3 // 2
        rgb8 = bytes((x * 16) % 256 if k == 0 else (y * 20) % 256 if k == 1 else 128 for y in range(10) for x in range(10)
                     for k in range(3))
        content = (b"q 60 0 0 45 10 10 cm BI /W 16 /H 12 /CS /RGB /BPC 4 ID " + raw + b"\nEI" + tail +
                   b"\nq 50 0 0 50 80 80 cm BI /W 10 /H 10 /CS /RGB /BPC 8 /F /Fl ID " + zlib.compress(rgb8) +
                   b"\nEI Q\n")
    elif kind == "huge":
        content = b"q 100 0 0 100 10 10 cm BI /W 100000 /H 100000 /CS /RGB /BPC 8 ID " + bytes(range(20)) + b"\nEI" + tail
    else:  # 2-bit CMYK
        content = b"q 100 0 0 100 10 10 cm BI /W 8 /H 8 /CS /CMYK /BPC 2 ID " + bytes(range(16)) + b"\nEI" + tail
    pdf = page_pdf(content, pikepdf.Dictionary())
    pdf.save(out)


# Ghostscript pages: RGB and CMYK paint and text, a Separation and a DeviceN space, axial, free-form
# and Coons shadings, an Indexed and a JPEG image, a form drawn on every page, Type 3 glyphs that
# set their own colour, and a square annotation with /C and /IC.
GS_PAGE_PS = """
/Logo << /FormType 1 /BBox [0 0 60 30] /Matrix [1 0 0 1 0 0]
  /PaintProc { pop 0.8 0.1 0.1 setrgbcolor 0 0 60 30 rectfill 0 0 1 setrgbcolor 2 setlinewidth
               5 5 50 20 rectstroke } >> def
/T3 8 dict begin
  /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def
  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
  Encoding 65 /sq put Encoding 66 /di put
  /CharProcs 3 dict def CharProcs begin
    /.notdef { } def
    /sq { 0 0.6 0 setrgbcolor 0 0 800 800 rectfill } def
    /di { 0.1 0.2 0.9 setrgbcolor 400 0 moveto 800 400 lineto 400 800 lineto 0 400 lineto closepath fill } def
  end
  /BuildGlyph { 1000 0 setcharwidth exch /CharProcs get exch 2 copy known not { pop /.notdef } if get exec } def
  /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } def
currentdict end /T3font exch definefont pop
/page {
  /picture exch def
  gsave 220 260 translate Logo execform grestore
  0.1 0.3 0.8 setrgbcolor /Helvetica findfont 14 scalefont setfont 20 270 moveto (Page text in blue) show
  0.1 0.7 0.2 0.05 setcmykcolor 20 200 120 40 rectfill
  0.9 0.5 0.1 setrgbcolor 3 setlinewidth 150 200 moveto 280 240 lineto stroke
  [/Separation /Gold /DeviceCMYK {dup 0.1 mul exch dup 0.3 mul exch dup 0.9 mul exch 0.05 mul}] setcolorspace
  0.8 setcolor 20 150 60 40 rectfill
  [/DeviceN [/SpotA /SpotB] /DeviceRGB
   {2 copy add 2 div 1 exch sub 3 1 roll 1 exch 0.7 mul sub exch 1 exch 0.7 mul sub}] setcolorspace
  0.5 0.9 setcolor 90 150 60 40 rectfill
  gsave 160 150 translate 0 0 120 40 rectclip
  << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 120 0] /Extend [true true]
     /Function << /FunctionType 2 /Domain [0 1] /C0 [0.8 0.3 0.3] /C1 [0.3 0.3 0.8] /N 1 >> >> shfill grestore
  << /ShadingType 4 /ColorSpace /DeviceRGB
     /DataSource [0 20 90 0.7 0.3 0.3  0 80 90 0.3 0.7 0.3  0 50 140 0.3 0.3 0.7] >> shfill
  << /ShadingType 6 /ColorSpace /DeviceRGB
     /DataSource [0 100 90 100 105 100 110 100 115 110 115 120 115 130 115 130 110 130 105 130 100 120 100 110 100
                  0.7 0.4 0.3  0.3 0.7 0.4  0.4 0.3 0.7  0.6 0.6 0.3] >> shfill
  gsave 150 20 translate 50 50 scale [/Indexed /DeviceRGB 3 <FF0000 00C000 2020FF FFD000>] setcolorspace
  << /ImageType 1 /Width 8 /Height 8 /BitsPerComponent 8 /Decode [0 255] /ImageMatrix [8 0 0 -8 0 8]
     /DataSource <%(indexed)s> >> image grestore
  gsave 210 20 translate 70 70 scale /DeviceRGB setcolorspace
  << /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [64 0 0 -64 0 64]
     /DataSource picture >> image grestore
  /T3font findfont 20 scalefont setfont 20 100 moveto (ABAB) show
  [ /Rect [20 20 120 60] /Subtype /Square /Color [1 0 0] /IC [0 0.8 0.2] /Contents (note) /ANN pdfmark
  showpage
} def
"""


def make_gs_pages(out, pages=3):
    indexed = bytes((x + y) % 4 for y in range(8) for x in range(8)).hex()
    calls = []
    for page in range(pages):
        # A picture of its own on every page.
        picture = bytes(v for y in range(64) for x in range(64) for v in ((x * 4 + page * 7) % 256, y * 4, 128))
        calls.append("<%s> page" % picture.hex())
    run_gs("%!PS\n<< /PageSize [300 300] >> setpagedevice\n" + GS_PAGE_PS % {"indexed": indexed} +
           "\n".join(calls) + "\n", out, ("-dAutoFilterColorImages=false", "-dColorImageFilter=/DCTEncode"))


def make_libreoffice(out, lossless, pages=1):
    """A LibreOffice Writer document: on every page a coloured heading, text, highlight and table
    cells, a picture and a photograph of its own; lossless keeps both images Flate, else
    LibreOffice writes JPEG."""
    with tempfile.TemporaryDirectory() as tmp:
        x, y = numpy.meshgrid(numpy.arange(120), numpy.arange(80))
        body = []
        for page in range(pages):
            picture = numpy.stack([(x * 2 + page * 9) % 256, (y * 3) % 256, (x + y) % 256], axis=2).astype(numpy.uint8)
            noise = numpy.random.default_rng(page + 1).integers(-20, 20, picture.shape)
            photo = numpy.clip(picture.astype(int) + noise, 0, 255).astype(numpy.uint8)
            Image.fromarray(picture).save(os.path.join(tmp, "pic%d.png" % page))
            Image.fromarray(photo).save(os.path.join(tmp, "photo%d.jpg" % page), quality=85)
            body.append('<h1 style="color:#c03020%s">A red heading</h1>'
                        '<p style="color:#2040c0">Blue paragraph text with '
                        '<span style="background:#ffe040">a yellow highlight</span>.</p>'
                        '<table border="1"><tr><td style="background:#80d080">green cell</td>'
                        '<td style="background:#8080ff">blue cell</td></tr></table>'
                        '<p><img src="pic%d.png" width="240" height="160"> '
                        '<img src="photo%d.jpg" width="240" height="160"></p>'
                        % ("; page-break-before:always" if page else "", page, page))
        with open(os.path.join(tmp, "doc.html"), "w") as f:
            f.write("<html><body>" + "".join(body) + "</body></html>")
        options = '{"UseLosslessCompression":{"type":"boolean","value":"%s"}}' % ("true" if lossless else "false")
        result = subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                                 "--headless", "--infilter=HTML (StarWriter)",
                                 "--convert-to", "pdf:writer_pdf_Export:" + options, "--outdir", tmp,
                                 os.path.join(tmp, "doc.html")], capture_output=True, text=True)
        made = os.path.join(tmp, "doc.pdf")
        if not os.path.exists(made):
            sys.exit("soffice made no PDF: %s%s" % (result.stdout, result.stderr))
        os.replace(made, out)


def make_bench_pages(out):
    """100 pages: 60 of Ghostscript, 20 of LibreOffice with Flate images, 20 with JPEG images."""
    with tempfile.TemporaryDirectory() as tmp:
        parts = [os.path.join(tmp, name) for name in ("gs.pdf", "lossless.pdf", "jpeg.pdf")]
        make_gs_pages(parts[0], 60)
        make_libreoffice(parts[1], True, 20)
        make_libreoffice(parts[2], False, 20)
        subprocess.run(["qpdf", "--empty", "--pages", *parts, "--", out], check=True)


def make_colour_free(out):
    """A page whose content sets no colour, beside one that does."""
    pdf = pikepdf.new()
    for content in (b"0 0 m 100 100 l S 10 10 50 50 re f", b"1 0 0 rg 10 10 50 50 re f"):
        pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 140, 140], Resources=pikepdf.Dictionary(),
            Contents=pdf.make_stream(zlib.compress(content), Filter=pikepdf.Name.FlateDecode))))
    pdf.save(out)


def make_indexed_inline(out):
    """A Flate-compressed Indexed RGB inline image with a /Decode array."""
    data = zlib.compress(bytes((x // 2 + y // 2) % 3 for y in range(12) for x in range(12)))
    content = (b"q 100 0 0 100 20 20 cm BI /W 12 /H 12 /BPC 8 /CS [/I /RGB 2 <FF000000C0002020FF>] /F /Fl "
               b"/D [0 255] ID " + data + b"\nEI Q\n")
    page_pdf(content, pikepdf.Dictionary()).save(out)


def make_image_pages(out, pages, first=0):
    """One RGB photograph drawn on every page, a little larger on each (page i as the (first + i)th)."""
    x, y = numpy.meshgrid(numpy.arange(200), numpy.arange(150))
    noise = numpy.random.default_rng(2).integers(-12, 12, (150, 200, 3))
    photo = numpy.clip(numpy.stack([x, y + 50, (x + y) // 2], axis=2) + noise, 0, 255).astype(numpy.uint8)
    pdf = pikepdf.new()
    image = pdf.make_stream(zlib.compress(photo.tobytes()), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                            Width=200, Height=150, ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=8,
                            Filter=pikepdf.Name.FlateDecode)
    for i in range(pages):
        w = 100 + 10 * (first + i)
        pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(
            Type=pikepdf.Name.Page, MediaBox=[0, 0, 400, 400],
            Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image)),
            Contents=pdf.make_stream(b"q %d 0 0 %d 10 10 cm /Im0 Do Q" % (w, w * 3 // 4)))))
    pdf.save(out)


def icc_rgb(pdf):
    with open("/usr/share/color/icc/ghostscript/srgb.icc", "rb") as f:
        return pikepdf.Array([pikepdf.Name.ICCBased, pdf.make_stream(f.read(), N=3)])


# Rows of the content colour rewriter, each a one-page (or two-page) file: name -> (content,
# resources maker or None for a page without /Resources).
def rewriter_row(out, name):
    pdf = pikepdf.new()
    gold = pikepdf.Array([pikepdf.Name.Separation, pikepdf.Name.Gold, pikepdf.Name.DeviceRGB,
                          pdf.make_stream(b"{dup 0.2 mul exch dup 0.5 mul exch 0.9 mul}", FunctionType=4,
                                          Domain=[0, 1], Range=[0, 1, 0, 1, 0, 1])])
    cell = pdf.make_stream(b"0 0 10 10 re f", Type=pikepdf.Name.Pattern, PatternType=1, PaintType=2, TilingType=1,
                           BBox=[0, 0, 10, 10], XStep=10, YStep=10, Resources=pikepdf.Dictionary())
    spaces = pikepdf.Dictionary(CS0=icc_rgb(pdf), CS1=gold,
                                P0=pikepdf.Array([pikepdf.Name.Pattern, pikepdf.Name.DeviceRGB]))
    resources = pikepdf.Dictionary(ColorSpace=spaces, Pattern=pikepdf.Dictionary(Pat=cell))
    deep = b"q " * 40 + b"/CS1 cs 0.5 sc " + b"Q " * 40
    contents = {
        "stroke_then_gray": b"0 0 1 RG 0.5 g 0 0 m 100 100 l S 10 10 50 50 re f",
        "comments": b"1 0 0 rg % a comment stays\n10 10 50 50 re f",
        "no_resources": b"0 1 0 rg 10 10 50 50 re f",
        "not_numbers": b"(a) 0 0 rg 10 10 50 50 re f",
        "deep_states": b"/CS0 cs " + deep + b"0.2 0.4 0.6 sc 10 10 50 50 re f",
        "pattern_colour": b"/P0 cs 0.2 0.4 0.6 /Pat scn 10 10 50 50 re f",
        "leftover": b"1 0 0 rg 10 10 50 50 re f 0.5 0.5",
        "hival_300": b"q 50 0 0 50 10 10 cm BI /W 2 /H 1 /BPC 8 /CS [/I /RGB 300 <FF000000FF00>] ID \x00\x01\nEI Q",
        "self_drawing": b"/Fm1 Do 0 0 1 rg 10 10 50 50 re f",
    }
    content = contents[name]
    if name == "self_drawing":
        form = pdf.make_stream(b"1 0 0 rg 0 0 5 5 re f /Fm1 Do", Type=pikepdf.Name.XObject,
                               Subtype=pikepdf.Name.Form, BBox=[0, 0, 10, 10])
        form.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm1=form))
        resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Fm1=form))
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 140, 140], Contents=pdf.make_stream(content))
    if name != "no_resources":
        page.Resources = pdf.make_indirect(resources)
    pdf.pages.append(pikepdf.Page(page))
    if name == "pattern_colour":
        # A second page on the same resources: it is read against the spaces as the input has them.
        pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 140, 140],
                                                         Resources=page.Resources,
                                                         Contents=pdf.make_stream(content))))
    pdf.save(out)


def raw_content(path):
    """Per page: its content stream's stored bytes (hex), /Filter and /Length."""
    pdf = pikepdf.open(path)
    for page in pdf.pages:
        stream = page.obj.Contents
        print(stream.read_raw_bytes().hex(), stream.get("/Filter"), int(stream.Length))


def page_text(path):
    """Each page's decoded content, pages separated by a line "--"."""
    pdf = pikepdf.open(path)
    texts = []
    for page in pdf.pages:
        contents = page.obj.get("/Contents")
        streams = contents if isinstance(contents, pikepdf.Array) else [contents]
        texts.append(b"".join(stream.read_bytes() for stream in streams).decode("latin-1"))
    sys.stdout.write("\n--\n".join(texts))


def make_gs_inline(out):
    """Small images Ghostscript writes inline (no /L): gray, RGB, Indexed and a stencil mask, on two
    pages."""
    gray = bytes((x * 37 + y * 11) % 256 for y in range(8) for x in range(8)).hex()
    rgb = bytes(v for y in range(6) for x in range(6) for v in (x * 40, y * 40, 200)).hex()
    ps = ["%!PS\n<< /PageSize [200 200] >> setpagedevice"]
    for page in range(2):
        ps.append("gsave 10 10 translate 40 40 scale 8 8 8 [8 0 0 -8 0 8] <%s> image grestore" % gray)
        ps.append("gsave 60 10 translate 40 40 scale 6 6 8 [6 0 0 -6 0 6] <%s> false 3 colorimage grestore" % rgb)
        ps.append("gsave 110 10 translate 40 40 scale [/Indexed /DeviceRGB 1 <FF0000 0000FF>] setcolorspace"
                  " << /ImageType 1 /Width 4 /Height 4 /BitsPerComponent 8 /Decode [0 1]"
                  " /ImageMatrix [4 0 0 -4 0 4] /DataSource <00010001010001000001000101000100> >> image grestore")
        ps.append("gsave 10 100 translate 40 40 scale 0.2 0.6 0.2 setrgbcolor"
                  " 8 8 true [8 0 0 -8 0 8] <FF81BDA5A5BD81FF> imagemask grestore showpage")
    run_gs("\n".join(ps) + "\n", out)


def length_row(out, name):
    """Inline images for the length pass: name -> the content of a one-page file."""
    gray = b"\x10\x80\xc0\xf0"
    # Stored (level 0) Flate data shows its samples as they are: these hold "EI " twice.
    samples = bytes(range(40, 60)) + b"EI " + bytes(range(100, 140)) + b"\nEI Q" + bytes(range(0, 17))
    flate = zlib.compress(samples, 0)
    assert b"EI " in flate
    width = len(samples)
    rows = {
        "no_length": b"q 20 0 0 20 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 ID " + gray + b"\nEI Q",
        "right_length": b"q 20 0 0 20 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 /L 4 ID " + gray + b"\nEI Q",
        "short_length": b"q 20 0 0 20 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 /L 2 ID " + gray + b"\nEI Q",
        "whitespace_before_EI": b"q 20 0 0 20 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 /L 4 ID " + gray + b" \n \nEI Q",
        "flate_EI_right": b"q 20 0 0 20 10 10 cm BI /W %d /H 1 /CS /G /BPC 8 /F /Fl /L %d ID " % (width, len(flate)) +
                          flate + b"\nEI Q",
        "flate_EI_none": b"q 20 0 0 20 10 10 cm BI /W %d /H 1 /CS /G /BPC 8 /F /Fl ID " % width + flate + b"\nEI Q",
    }
    page_pdf(rows[name], pikepdf.Dictionary()).save(out)


def inline_lengths(path):
    """Per inline image of the page content, read by this script's own scan: its /L and whether
    the stated bytes are followed by whitespace and "EI" ("L n ok", "L n bad", "L none")."""
    pdf = pikepdf.open(path)
    delimiters = b"\x00\t\n\x0c\r %(<["
    for page in pdf.pages:
        contents = page.obj.get("/Contents")
        data = b"".join(s.read_bytes() for s in (contents if isinstance(contents, pikepdf.Array) else [contents]))
        at = 0
        while True:
            begin = data.find(b"BI", at)
            if begin < 0:
                break
            identifier = data.find(b"ID", begin)
            tokens = data[begin + 2:identifier].split()
            length = None
            for i, token in enumerate(tokens[:-1]):
                if token in (b"/L", b"/Length"):
                    length = int(tokens[i + 1])
            start = identifier + 3
            if length is None:
                print("L none")
                at = data.find(b"EI", start) + 2
                continue
            end = start + length
            rest = end
            while rest < len(data) and data[rest] in b"\x00\t\n\x0c\r ":
                rest += 1
            ok = data[rest:rest + 2] == b"EI" and (rest + 2 == len(data) or data[rest + 2] in delimiters)
            print("L %d %s" % (length, "ok" if ok else "bad"))
            at = rest + 2 if ok else end


def image_report(path):
    """Per image XObject (each once): filter, colour space family and the MD5 of its stored data."""
    pdf = pikepdf.open(path)
    seen = set()
    for page in pdf.pages:
        for _, image in page.obj.get("/Resources", pikepdf.Dictionary()).get("/XObject", pikepdf.Dictionary()).items():
            if image.get("/Subtype") != "/Image" or image.objgen in seen:
                continue
            seen.add(image.objgen)
            space = image.get("/ColorSpace")
            family = space[0] if isinstance(space, pikepdf.Array) else space
            print(image.get("/Filter"), family, hashlib.md5(image.read_raw_bytes()).hexdigest())


FIXTURES = {
    "indexed_string": lambda out: make_indexed(out, False),
    "indexed_stream": lambda out: make_indexed(out, True),
    "separations": make_separations,
    "separations_gs": make_separations_gs,
    "meshes": make_meshes,
    "meshes_cmyk": lambda out: make_meshes(out, "/DeviceCMYK"),
    "inline_rgb": lambda out: make_inline(out, "rgb"),
    "inline_huge": lambda out: make_inline(out, "huge"),
    "inline_cmyk2": lambda out: make_inline(out, "cmyk2"),
    "gs_pages": make_gs_pages,
    "lo_lossless": lambda out: make_libreoffice(out, True),
    "lo_jpeg": lambda out: make_libreoffice(out, False),
    "colour_free": make_colour_free,
    "indexed_inline": make_indexed_inline,
    "image_pages": lambda out: make_image_pages(out, 20),
    "image_page": lambda out: make_image_pages(out, 1, 19),
    "gs_inline": make_gs_inline,
    "bench_pages": make_bench_pages,
}


def render(pdf, folder):
    """Every page drawn at 72 dpi, as arrays in page order."""
    pattern = os.path.join(folder, "page-%d.png")
    result = subprocess.run(["mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", pattern, pdf],
                            capture_output=True, text=True)
    text = result.stdout + result.stderr
    if result.returncode != 0 or "error" in text.lower():
        sys.exit("mutool draw %s: %s" % (pdf, text))
    count = len([name for name in os.listdir(folder) if name.startswith("page-")])
    return [numpy.asarray(Image.open(pattern % (i + 1)).convert("RGB"), dtype=numpy.int16) for i in range(count)]


def compare(ours, reference):
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(os.path.join(tmp, "a"))
        os.mkdir(os.path.join(tmp, "b"))
        pages = render(ours, os.path.join(tmp, "a"))
        references = render(reference, os.path.join(tmp, "b"))
    if len(pages) != len(references):
        sys.exit("page counts differ: %d %d" % (len(pages), len(references)))
    spread, mean = 0, 0.0
    for a, b in zip(pages, references):
        if a.shape != b.shape:
            sys.exit("sizes differ: %s %s" % (a.shape, b.shape))
        spread = max(spread, int(max(numpy.abs(a[..., 0] - a[..., 1]).max(), numpy.abs(a[..., 1] - a[..., 2]).max())))
        mean = max(mean, float(numpy.abs(a.mean(axis=2) - b.mean(axis=2)).mean()))
    print("spread %d mean %.3f" % (spread, mean))


def dump(obj, seen, out, depth=0, whole=False):
    """The value as text, streams by their decoded data. Whole: every indirect dictionary once,
    image data and page contents too (as stored where no decoder reads them)."""
    if depth > 40:
        return
    indirect = isinstance(obj, pikepdf.Stream) or (whole and isinstance(obj, pikepdf.Dictionary))
    if indirect and obj.objgen != (0, 0):
        if obj.objgen in seen:
            out.append("@%d" % seen[obj.objgen])
            return
        seen[obj.objgen] = len(seen)
    if isinstance(obj, pikepdf.Stream):
        out.append("stream{")
        for k in sorted(obj.keys()):
            if k in ("/Length", "/Filter", "/DecodeParms"):
                continue
            out.append(k)
            dump(obj[k], seen, out, depth + 1, whole)
        if whole or obj.get("/Subtype") != "/Image":
            try:
                data = obj.read_bytes()
            except pikepdf.PdfError:
                data = obj.read_raw_bytes()
            out.append(hashlib.md5(data).hexdigest())
        out.append("}")
    elif isinstance(obj, pikepdf.Dictionary):
        out.append("<<")
        for k in sorted(obj.keys()):
            if k == "/Parent" or (k == "/Contents" and not whole):
                continue
            out.append(k)
            dump(obj[k], seen, out, depth + 1, whole)
        out.append(">>")
    elif isinstance(obj, pikepdf.Array):
        out.append("[")
        for item in obj:
            dump(item, seen, out, depth + 1, whole)
        out.append("]")
    else:
        out.append(str(obj) if not isinstance(obj, (bytes, pikepdf.String)) else bytes(obj).hex())


def fingerprint(path):
    """One line per resource entry of each page: "page category/name dump"."""
    pdf = pikepdf.open(path)
    for number, page in enumerate(pdf.pages):
        resources = page.obj.get("/Resources", pikepdf.Dictionary())
        for category in ("/ColorSpace", "/Shading", "/Pattern", "/XObject"):
            for name, value in resources.get(category, pikepdf.Dictionary()).items():
                out = []
                dump(value, {}, out)
                print(number, category + name, " ".join(out))


def indexed_report(path):
    """Per image XObject: its Indexed base, hival and lookup length."""
    pdf = pikepdf.open(path)
    for name, image in sorted(pdf.pages[0].Resources.XObject.items()):
        space = image.ColorSpace
        base = space[1]
        base_text = "CalGray" if isinstance(base, pikepdf.Array) and base[0] == "/CalGray" and \
            base.is_indirect else str(base)
        lookup = space[3]
        data = lookup.read_bytes() if isinstance(lookup, pikepdf.Stream) else bytes(lookup)
        print(name, base_text, int(space[2]), len(data))


def content_digest(path):
    pdf = pikepdf.open(path)
    for page in pdf.pages:
        print(hashlib.md5(b"".join(c.read_bytes() for c in (page.Contents if isinstance(page.Contents, pikepdf.Array)
                                                          else [page.Contents]))).hexdigest())


def inline_report(path):
    pdf = pikepdf.open(path)
    for page in pdf.pages:
        instructions = pikepdf.parse_content_stream(page)
        for i, instruction in enumerate(instructions):
            if not isinstance(instruction, pikepdf.ContentStreamInlineImage):
                continue
            image = instruction.iimage
            try:
                space = image.colorspace if image.colorspace else "-"
            except NotImplementedError:
                space = str(image.obj.get("/ColorSpace"))
            try:
                length = len(image.read_bytes())
            except Exception:  # pikepdf reads no image whose space is a resource name
                length = -1
            print("image %d %d %s %d %d" % (image.width, image.height, space, image.bits_per_component, length))
            tail = []
            for later in instructions[i + 1:]:
                if isinstance(later, pikepdf.ContentStreamInlineImage):
                    tail.append("INLINE")
                    continue
                tail += [str(x) if not hasattr(x, "unparse") else x.unparse().decode() for x in later.operands] + [str(later.operator)]
            print("tail " + " ".join(tail))


DEVICE_SPACES = {"/DeviceGray": "gray", "/G": "gray", "/DeviceRGB": "rgb", "/RGB": "rgb", "/DeviceCMYK": "cmyk",
                 "/CMYK": "cmyk", "/Pattern": "pattern"}


def is_gray(space, resources, depth=0):
    """True for a space whose colours are gray: DeviceGray, CalGray, a one-component ICC profile,
    and Indexed, Separation, DeviceN and Pattern spaces over one of those (a coloured pattern's
    own content is walked apart)."""
    if depth > 8 or space is None:
        return False
    if isinstance(space, pikepdf.Name):
        name = str(space)
        if name in DEVICE_SPACES:
            return DEVICE_SPACES[name] in ("gray", "pattern")
        named = resources.get("/ColorSpace", pikepdf.Dictionary()).get(name) if resources is not None else None
        return is_gray(named, resources, depth + 1)
    if not isinstance(space, pikepdf.Array) or len(space) == 0:
        return False
    family = str(space[0])
    if len(space) == 1:
        return is_gray(space[0], resources, depth + 1)
    if family == "/CalGray":
        return True
    if family == "/ICCBased":
        return int(space[1].get("/N", 0)) == 1
    if family in ("/Indexed", "/I"):
        return is_gray(space[1], resources, depth + 1)
    if family in ("/Separation", "/DeviceN"):
        return is_gray(space[2], resources, depth + 1)
    if family == "/Pattern":
        return is_gray(space[1], resources, depth + 1)
    return False


def show(value):
    """A value as PDF syntax, for the fault lines."""
    try:
        return value.unparse().decode("latin-1") if hasattr(value, "unparse") else str(value)
    except Exception:
        return repr(value)


def colour_faults(path):
    """Colour operators and inline images left in colour, in every stream the pages draw."""
    pdf = pikepdf.open(path)
    faults, seen = [], set()

    def walk(stream, resources, where):
        if stream.objgen != (0, 0):
            if stream.objgen in seen:
                return
            seen.add(stream.objgen)
        resources = stream.get("/Resources", resources)
        fill, stroke, stack = pikepdf.Name.DeviceGray, pikepdf.Name.DeviceGray, []
        for instruction in pikepdf.parse_content_stream(stream):
            if isinstance(instruction, pikepdf.ContentStreamInlineImage):
                image = instruction.iimage.obj
                space = image.get("/ColorSpace", image.get("/CS"))
                if not image.get("/ImageMask", image.get("/IM", False)) and not is_gray(space, resources):
                    faults.append("%s: inline image in %s" % (where, show(space)))
                continue
            operands, operator = instruction.operands, str(instruction.operator)
            if operator == "q":
                stack.append((fill, stroke))
            elif operator == "Q" and stack:
                fill, stroke = stack.pop()
            elif operator in ("cs", "CS"):
                fill, stroke = (operands[0], stroke) if operator == "cs" else (fill, operands[0])
            elif operator in ("g", "G"):
                fill, stroke = (pikepdf.Name.DeviceGray, stroke) if operator == "g" else (fill, pikepdf.Name.DeviceGray)
            elif operator in ("rg", "RG", "k", "K"):
                faults.append("%s: %s" % (where, operator))
            elif operator in ("sc", "scn", "SC", "SCN"):
                space = fill if operator in ("sc", "scn") else stroke
                if not is_gray(space, resources):
                    faults.append("%s: %s in %s" % (where, operator, show(space)))
            elif operator == "Do":
                xobject = resources.get("/XObject", pikepdf.Dictionary()).get(str(operands[0]))
                if xobject is not None and xobject.get("/Subtype") == "/Form":
                    walk(xobject, resources, where + " form " + str(operands[0]))
                elif xobject is not None and xobject.get("/Subtype") == "/Image":
                    if not xobject.get("/ImageMask", False) and not is_gray(xobject.get("/ColorSpace"), resources):
                        faults.append("%s: image %s in %s" % (where, operands[0], show(xobject.get("/ColorSpace"))))
        for name, pattern in resources.get("/Pattern", pikepdf.Dictionary()).items():
            if pattern.get("/PatternType") == 1:
                walk(pattern, resources, where + " pattern " + name)
        for name, font in resources.get("/Font", pikepdf.Dictionary()).items():
            if font.get("/Subtype") == "/Type3":
                for glyph, procedure in font.CharProcs.items():
                    walk(procedure, font.get("/Resources", resources), where + " glyph " + glyph)

    for number, page in enumerate(pdf.pages, 1):
        resources = page.obj.get("/Resources", pikepdf.Dictionary())
        contents = page.obj.get("/Contents")
        for stream in (contents if isinstance(contents, pikepdf.Array) else [contents] if contents is not None else []):
            walk(stream, resources, "page %d" % number)
        for annotation in page.obj.get("/Annots", []):
            for key in ("/C", "/IC"):
                colour = annotation.get(key)
                if colour is not None and len(colour) == 3 and len({float(c) for c in colour}) > 1:
                    faults.append("page %d: annotation %s %s" % (number, key, list(colour)))
            for _, state in annotation.get("/AP", pikepdf.Dictionary()).items():
                for appearance in ([state] if isinstance(state, pikepdf.Stream) else [v for _, v in state.items()]):
                    walk(appearance, appearance.get("/Resources", pikepdf.Dictionary()), "page %d appearance" % number)
    for fault in faults:
        print(fault)


def page_digest(path):
    """Per page, the MD5 of the dump of everything it reaches, each stream's data decoded (JPEG
    and other image codings as stored)."""
    pdf = pikepdf.open(path)
    for page in pdf.pages:
        out = []
        dump(page.obj, {}, out, whole=True)
        print(hashlib.md5(" ".join(out).encode()).hexdigest())



def gsgray(source, out):
    subprocess.run(GS + ["-sDEVICE=pdfwrite", "-sColorConversionStrategy=Gray", "-dProcessColorModel=/DeviceGray",
                         "-sOutputFile=" + out, source], check=True)


COMMANDS = {
    "make": lambda name, out: FIXTURES[name](out),
    "row": lambda name, out: rewriter_row(out, name),
    "lengthrow": lambda name, out: length_row(out, name),
    "gsgray": gsgray,
    "compare": compare,
    "fingerprint": fingerprint,
    "inline": inline_report,
    "indexed": indexed_report,
    "content": content_digest,
    "operators": colour_faults,
    "digest": page_digest,
    "pagetext": page_text,
    "rawcontent": raw_content,
    "lengths": inline_lengths,
    "images": image_report,
}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit("unknown command " + " ".join(sys.argv[1:2]))
    COMMANDS[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
