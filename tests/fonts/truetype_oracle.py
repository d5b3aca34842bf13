"""fontTools as the independent oracle of the TrueType tests, and maker of their fixtures.

  dump FONT                 glyph count, unitsPerEm, fsType, name ID 6, every advance (after
                            USE_MY_METRICS, and as hmtx holds it), getBestCmap
  simplewidths FONT         WinAnsi code -> width (x 1000 / unitsPerEm) through getBestCmap
  cidwidths FONT MAP        CID -> width through a CIDToGIDMap file
  gidwidths FONT...         for each font "font PATH COUNT" and its glyph widths (after USE_MY_METRICS),
                            or "font PATH unreadable" when fontTools cannot read its metrics
  maconly FONT OUT [sym]    the font with only a (1,0) cmap (format 6), with a (3,0) record when sym;
                            prints the Windows code -> glyph entries where cp1252 and mac_roman agree
  cmaps FONT OUT RECORDS    the font with the cmap records of RECORDS (e.g. 3.0,1.0) made from its best cmap
  mymetrics FONT OUT        glyph A made a composite whose first component is A, with USE_MY_METRICS
  collection OUT FONT...    a TrueType collection of the fonts
  vert FONT OUT PAIRS       the font with a GSUB 'vert' feature substituting each pair "A:B" of PAIRS;
                            prints the substFormat, then each glyph and substitute
"""
import math
import struct
import sys

from fontTools.ttLib import TTCollection, TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable


def width(advance, upem):
    return math.trunc(advance * 1000.0 / upem + 0.5)


def metrics_advance(font, glyph):
    """The hmtx advance of the glyph after USE_MY_METRICS of first components."""
    hmtx = font["hmtx"]
    glyf = font["glyf"] if "glyf" in font else None
    metrics = glyph
    for _ in range(16):
        if glyf is None:
            break
        outline = glyf[metrics]
        if not outline.isComposite() or not outline.components[0].flags & 0x0200:
            break
        metrics = outline.components[0].glyphName
    return hmtx[metrics][0]


def gid_widths(paths):
    for path in paths:
        try:
            font = TTFont(path, lazy=True)
            order = font.getGlyphOrder()
            upem = font["head"].unitsPerEm
            widths = [width(metrics_advance(font, glyph), upem) for glyph in order]
        except Exception:
            print("font", path, "unreadable")
            continue
        print("font", path, len(order))
        print(" ".join(str(w) for w in widths))


def dump(path):
    font = TTFont(path, lazy=True)
    order = font.getGlyphOrder()
    print("glyphs", len(order))
    print("upem", font["head"].unitsPerEm)
    print("fstype", font["OS/2"].fsType if "OS/2" in font else -1)
    name = font["name"].getDebugName(6) or ""
    print("name6", name.encode("utf-8").hex() or "-")
    kinds = set()
    for record in font["name"].names:
        if record.nameID != 6:
            continue
        unicode = (record.platformID, record.platEncID) in ((3, 1), (3, 10), (0, 3))
        kinds.add(1 if unicode else 0)
    print("name6kinds", " ".join(str(k) for k in sorted(kinds)) or "-")
    hmtx = font["hmtx"]
    for gid, glyph in enumerate(order):
        # A composite whose first component has USE_MY_METRICS takes that component's advance.
        print("adv", gid, metrics_advance(font, glyph), hmtx[glyph][0])
    ids = {glyph: gid for gid, glyph in enumerate(order)}
    for code, glyph in sorted(font.getBestCmap().items()):
        print("cmap", code, ids[glyph])


def simple_widths(path):
    font = TTFont(path, lazy=True)
    best = font.getBestCmap()
    upem = font["head"].unitsPerEm
    for code in range(256):
        try:
            char = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        glyph = best.get(ord(char))
        if glyph is not None:
            print(code, width(font["hmtx"][glyph][0], upem))


def cid_widths(path, map_path):
    font = TTFont(path, lazy=True)
    order = font.getGlyphOrder()
    upem = font["head"].unitsPerEm
    data = open(map_path, "rb").read()
    for cid in range(min(len(data) // 2, 65536)):
        gid = struct.unpack(">H", data[2 * cid:2 * cid + 2])[0]
        if gid < len(order):
            print(cid, gid, width(font["hmtx"][order[gid]][0], upem))


def replace_cmap(font, tables):
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = tables
    font["cmap"] = cmap


def subtable(format, platform, encoding, mapping):
    table = CmapSubtable.newSubtable(format)
    table.platformID, table.platEncID, table.language = platform, encoding, 0
    table.cmap = mapping
    return table


def mac_mapping(best):
    mapping = {}
    for code in range(256):
        char = bytes([code]).decode("mac_roman")
        if ord(char) in best:
            mapping[code] = best[ord(char)]
    return mapping


def mac_only(path, out, symbol):
    font = TTFont(path)
    best = font.getBestCmap()
    mac = mac_mapping(best)
    tables = [subtable(6, 1, 0, mac)]
    if symbol:
        tables.append(subtable(4, 3, 0, {0xF020: best[0x20]}))
    replace_cmap(font, tables)
    font.save(out)
    ids = {glyph: gid for gid, glyph in enumerate(font.getGlyphOrder())}
    for code in range(32, 256):
        try:
            char = bytes([code]).decode("cp1252")
            mac_code = char.encode("mac_roman")[0]
        except (UnicodeDecodeError, UnicodeEncodeError):
            continue
        print(code, ids[mac[mac_code]] if mac_code in mac else 0, mac_code)


def cmaps(path, out, records):
    font = TTFont(path)
    best = font.getBestCmap()
    tables = []
    for item in records.split(","):
        platform, encoding = (int(part) for part in item.split("."))
        if platform == 1:
            tables.append(subtable(6, 1, 0, mac_mapping(best)))
        elif (platform, encoding) == (3, 0):
            tables.append(subtable(4, 3, 0, {0xF000 + c: best[c] for c in range(0x20, 0x7F) if c in best}))
        else:
            tables.append(subtable(4, platform, encoding, {c: g for c, g in best.items() if c <= 0xFFFF}))
    replace_cmap(font, tables)
    font.save(out)


def my_metrics(path, out):
    from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent
    font = TTFont(path)
    glyf = font["glyf"]
    component = GlyphComponent()
    component.glyphName, component.x, component.y = "B", 0, 0
    component.flags = 0x0200  # USE_MY_METRICS; patched to point at A itself below
    glyph = Glyph()
    glyph.numberOfContours = -1
    glyph.components = [component]
    glyph.xMin = glyph.yMin = glyph.xMax = glyph.yMax = 0
    glyf["A"] = glyph
    font.recalcBBoxes = False
    font.save(out)
    font = TTFont(out)
    data = bytearray(open(out, "rb").read())
    gid = font.getGlyphID("A")
    glyf_offset = font.reader.tables["glyf"].offset
    loca = font["loca"]
    at = glyf_offset + loca[gid] + 10
    flags, index = struct.unpack(">HH", data[at:at + 4])
    assert flags & 0x0200 and index == font.getGlyphID("B")
    data[at + 2:at + 4] = struct.pack(">H", gid)
    open(out, "wb").write(data)
    print(gid, font["hmtx"]["A"][0])


def collection(out, paths):
    ttc = TTCollection()
    ttc.fonts = [TTFont(path) for path in paths]
    ttc.save(out)


def vert(path, out, pairs):
    from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
    font = TTFont(path)
    if "GSUB" in font:
        del font["GSUB"]
    rules = [pair.split(":") for pair in pairs.split(",")]
    addOpenTypeFeaturesFromString(font, "feature vert {\n" + "".join(
        "  sub %s by %s;\n" % (a, b) for a, b in rules) + "} vert;\n")
    font.save(out)
    font = TTFont(out)
    raw = font.reader["GSUB"]  # fontTools keeps no format after decompiling: read it from the bytes
    lookups = struct.unpack(">H", raw[8:10])[0]
    lookup = lookups + struct.unpack(">H", raw[lookups + 2:lookups + 4])[0]
    subtable = lookup + struct.unpack(">H", raw[lookup + 6:lookup + 8])[0]
    print(struct.unpack(">H", raw[subtable:subtable + 2])[0])
    for a, b in rules:
        print(font.getGlyphID(a), font.getGlyphID(b))


def main(argv):
    command = argv[1]
    if command == "dump":
        dump(argv[2])
    elif command == "simplewidths":
        simple_widths(argv[2])
    elif command == "gidwidths":
        gid_widths(argv[2:])
    elif command == "cidwidths":
        cid_widths(argv[2], argv[3])
    elif command == "maconly":
        mac_only(argv[2], argv[3], len(argv) > 4)
    elif command == "cmaps":
        cmaps(argv[2], argv[3], argv[4])
    elif command == "mymetrics":
        my_metrics(argv[2], argv[3])
    elif command == "vert":
        vert(argv[2], argv[3], argv[4])
    elif command == "collection":
        collection(argv[2], argv[3:])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
