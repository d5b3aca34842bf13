"""Fixtures and checks of the colour conversion tests.

make NAME OUT            writes the fixture NAME (through Ghostscript or pikepdf)
gsgray IN OUT            Ghostscript's gray conversion of IN
compare OURS REFERENCE   renders both with mutool draw: "spread S mean M" (S the largest
                         difference of R, G and B in OURS, M the mean gray difference, in 1/255)
fingerprint PDF          a line per colour space, shading, pattern and XObject of each page's
                         resources: its whole value, stream data decoded
indexed PDF              per image: Indexed base (CalGray for an indirect CalGray), hival, lookup length
content PDF              per page: the MD5 of its decoded content
inline PDF               per inline image: W H CS BPC data-length, then the tokens after EI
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
}


def render(pdf, png):
    result = subprocess.run(["mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", png, pdf],
                            capture_output=True, text=True)
    if result.returncode != 0 or "error" in (result.stderr + result.stdout).lower():
        sys.exit("mutool draw %s: %s%s" % (pdf, result.stdout, result.stderr))
    return numpy.asarray(Image.open(png).convert("RGB"), dtype=numpy.int16)


def compare(ours, reference):
    with tempfile.TemporaryDirectory() as tmp:
        a = render(ours, os.path.join(tmp, "a.png"))
        b = render(reference, os.path.join(tmp, "b.png"))
    spread = int(max(numpy.abs(a[..., 0] - a[..., 1]).max(), numpy.abs(a[..., 1] - a[..., 2]).max()))
    if a.shape != b.shape:
        sys.exit("sizes differ: %s %s" % (a.shape, b.shape))
    mean = float(numpy.abs(a.mean(axis=2) - b.mean(axis=2)).mean())
    print("spread %d mean %.3f" % (spread, mean))


def dump(obj, seen, out, depth=0):
    if depth > 30:
        return
    if isinstance(obj, pikepdf.Stream):
        key = obj.objgen
        if key != (0, 0) and key in seen:
            out.append("@%d" % seen[key])
            return
        if key != (0, 0):
            seen[key] = len(seen)
        out.append("stream{")
        for k in sorted(obj.keys()):
            if k in ("/Length", "/Filter", "/DecodeParms"):
                continue
            out.append(k)
            dump(obj[k], seen, out, depth + 1)
        if obj.get("/Subtype") != "/Image":
            out.append(hashlib.md5(obj.read_bytes()).hexdigest())
        out.append("}")
    elif isinstance(obj, pikepdf.Dictionary):
        out.append("<<")
        for k in sorted(obj.keys()):
            if k in ("/Parent", "/Contents"):
                continue
            out.append(k)
            dump(obj[k], seen, out, depth + 1)
        out.append(">>")
    elif isinstance(obj, pikepdf.Array):
        out.append("[")
        for item in obj:
            dump(item, seen, out, depth + 1)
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
            space = image.colorspace if image.colorspace else "-"
            print("image %d %d %s %d %d" % (image.width, image.height, space, image.bits_per_component,
                                            len(image.read_bytes())))
            tail = []
            for later in instructions[i + 1:]:
                if isinstance(later, pikepdf.ContentStreamInlineImage):
                    tail.append("INLINE")
                    continue
                tail += [str(x) if not hasattr(x, "unparse") else x.unparse().decode() for x in later.operands] + [str(later.operator)]
            print("tail " + " ".join(tail))


def main():
    command = sys.argv[1]
    if command == "make":
        FIXTURES[sys.argv[2]](sys.argv[3])
    elif command == "gsgray":
        subprocess.run(GS + ["-sDEVICE=pdfwrite", "-sColorConversionStrategy=Gray", "-dProcessColorModel=/DeviceGray",
                             "-sOutputFile=" + sys.argv[3], sys.argv[2]], check=True)
    elif command == "compare":
        compare(sys.argv[2], sys.argv[3])
    elif command == "fingerprint":
        fingerprint(sys.argv[2])
    elif command == "inline":
        inline_report(sys.argv[2])
    elif command == "indexed":
        indexed_report(sys.argv[2])
    elif command == "content":
        content_digest(sys.argv[2])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
