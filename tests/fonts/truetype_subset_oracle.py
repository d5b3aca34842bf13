"""Checks a subset TrueType program against its source with fontTools.

Usage: truetype_subset_oracle.py SOURCE SUBSET GLYPHS
GLYPHS is a comma-separated list of the glyph indices asked for. Prints one line per finding
and, last, "ok" or "failed"; then "indexToLocFormat N" and "kept N" (glyphs with data).
"""
import struct
import sys

from fontTools.ttLib import TTFont

KEPT = {"OS/2", "cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "name", "prep", "glyf", "loca"}


def glyph_ranges(font_bytes):
    """Raw glyf bytes and (start, end) of every glyph, read from the directory by hand."""
    count = struct.unpack(">H", font_bytes[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font_bytes[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = font_bytes[offset:offset + length]
    head, maxp = tables["head"], tables["maxp"]
    long_form = struct.unpack(">h", head[50:52])[0]
    glyphs = struct.unpack(">H", maxp[4:6])[0]
    loca = tables["loca"]
    if long_form:
        locations = struct.unpack(">%dI" % (glyphs + 1), loca[:4 * (glyphs + 1)])
    else:
        locations = [2 * v for v in struct.unpack(">%dH" % (glyphs + 1), loca[:2 * (glyphs + 1)])]
    return tables["glyf"], [(locations[g], locations[g + 1]) for g in range(glyphs)], long_form


def main():
    source_path, subset_path, wanted = sys.argv[1], sys.argv[2], sys.argv[3]
    findings = []
    TTFont(subset_path, checkChecksums=2)  # raises on any bad checksum
    source = TTFont(source_path)
    subset = TTFont(subset_path)
    data = open(subset_path, "rb").read()
    total = sum(struct.unpack(">%dI" % (len(data) // 4), data[:len(data) // 4 * 4])) & 0xFFFFFFFF
    if len(data) % 4:
        findings.append("length %d is not a multiple of 4" % len(data))
    if total != 0xB1B0AFBA:
        findings.append("file checksum %08X" % total)
    expected_tables = sorted(KEPT & set(source.keys()))
    tables = sorted(t for t in subset.keys() if t != "GlyphOrder")
    if tables != expected_tables:
        findings.append("tables %s, expected %s" % (tables, expected_tables))
    directory_tags = [data[12 + 16 * i:16 + 16 * i] for i in range(struct.unpack(">H", data[4:6])[0])]
    if directory_tags != sorted(directory_tags):
        findings.append("directory records not sorted by tag")
    if subset["maxp"].numGlyphs != source["maxp"].numGlyphs:
        findings.append("numGlyphs %d, expected %d" % (subset["maxp"].numGlyphs, source["maxp"].numGlyphs))

    order = source.getGlyphOrder()
    glyf = source["glyf"]
    keep = {0} | {int(g) for g in wanted.split(",") if g}
    stack = list(keep)
    while stack:
        glyph = glyf[order[stack.pop()]]
        if glyph.isComposite():
            for component in glyph.components:
                index = source.getGlyphID(component.glyphName)
                if index not in keep:
                    keep.add(index)
                    stack.append(index)

    source_glyf, source_ranges, _ = glyph_ranges(open(source_path, "rb").read())
    subset_glyf, subset_ranges, long_form = glyph_ranges(data)
    for index, ((a, b), (c, d)) in enumerate(zip(source_ranges, subset_ranges)):
        old, new = source_glyf[a:b], subset_glyf[c:d]
        if c % 2:
            findings.append("glyph %d starts at odd location %d" % (index, c))
        if index in keep:
            if new != old and new != old + b"\0":
                findings.append("glyph %d data differs" % index)
        elif new:
            findings.append("glyph %d is not empty" % index)
    for name in subset.getGlyphOrder():  # every glyph decompiles
        subset["glyf"][name].expand(subset["glyf"])
    for finding in findings[:20]:
        print(finding)
    print("failed" if findings else "ok")
    print("indexToLocFormat %d" % long_form)
    print("kept %d" % sum(1 for g in keep if source_ranges[g][0] < source_ranges[g][1]))


main()
