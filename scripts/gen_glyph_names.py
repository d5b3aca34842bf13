#!/usr/bin/env python3
"""Writes src/fonts/glyph_names_table.inc: the glyph list, its two hash tables, the four
simple encodings and the Symbol font's encoding.

Sources: fontTools (the Adobe Glyph List as LEGACY_AGL2UV, the ITC Zapf Dingbats list, the
standard Macintosh glyph order, StandardEncoding and Mac OS Roman), the cp1252 codec for
WinAnsiEncoding, and ghostscript's gs_mex_e.ps for MacExpertEncoding and gs_sym_e.ps for the
Symbol font's encoding. Run it once with Debian's
python3-fonttools and ghostscript installed and commit the output; the build does not run it.

Usage: gen_glyph_names.py [OUTPUT]
"""
import glob
import os
import re
import sys

import fontTools.agl as agl
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder

NOTDEF = ".notdef"
# Names with several candidate values: these win.
TELLING = {
    "Omega": 0x2126, "Delta": 0x2206, "mu": 0x00B5, "minus": 0x2212, "nbspace": 0x00A0,
    "Euro": 0x20AC, "fi": 0xFB01, "afii57636": 0x20AA, "radicalex": 0xF8E5,
    "Acutesmall": 0xF7B4, "registerserif": 0xF6DA, "trademarkserif": 0xF6DB,
}
NO_VALUE = {".notdef", ".null", "nonmarkingreturn", "apple"}
# Mac OS Roman codes of names that MacRomanEncoding leaves out.
MAC_EXTRA = {
    "notequal": 173, "infinity": 176, "lessequal": 178, "greaterequal": 179,
    "partialdiff": 182, "summation": 183, "product": 184, "pi": 185, "integral": 186,
    "Omega": 189, "radical": 195, "approxequal": 197, "Delta": 198, "lozenge": 215,
    "Euro": 219, "apple": 240,
}


def fnv_fold(name):
    h = 2166136261
    for byte in name.encode("latin-1"):
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h ^ (h >> 10) ^ (h >> 20) ^ (h >> 30)


def build_hash(size, entries):
    slots = [0] * size
    for name, value, index in entries:
        slot = fnv_fold(name) & (size - 1)
        while slots[slot]:
            slot = (slot + 1) & (size - 1)
        slots[slot] = (value << 16) | index
    return slots


def ghostscript_encoding(file_name, key):
    paths = sorted(glob.glob("/usr/share/ghostscript/*/Resource/Init/" + file_name))
    text = open(paths[-1], encoding="latin-1").read()
    body = text.split("/" + key, 1)[1].split("packedarray", 1)[0]
    body = re.sub(r"%[^\n]*", "", body)
    # gs_sym_e.ps takes its runs of .notdef from StandardEncoding.
    body = body.replace("StandardEncoding 0 32 getinterval aload pop", " /.notdef" * 32)
    names = re.findall(r"/([^\s/\[\]]+)", body)
    assert len(names) == 256, len(names)
    return names


def mac_expert():
    return ghostscript_encoding("gs_mex_e.ps", "MacExpertEncoding")


def symbol():
    return ghostscript_encoding("gs_sym_e.ps", "SymbolEncoding")


def win_ansi():
    by_unicode = dict(agl.UV2AGL)
    by_unicode.update({0xB2: "twosuperior", 0xB3: "threesuperior", 0xB9: "onesuperior"})
    table = [NOTDEF] * 256
    for code in range(0x20, 0x100):
        try:
            unicode = ord(bytes([code]).decode("cp1252"))
        except UnicodeDecodeError:
            continue
        table[code] = by_unicode.get(unicode, NOTDEF)
    for code in (0x7F, 0x81, 0x8D, 0x8F, 0x90, 0x9D):
        table[code] = "bullet"
    table[0xA0] = "space"
    table[0xAD] = "hyphen"
    assert all(table[c] != NOTDEF for c in range(0x20, 0x100))
    return table


def mac_roman():
    table = [name if 32 <= code and code != 127 else NOTDEF for code, name in enumerate(MacRoman)]
    for name, code in MAC_EXTRA.items():
        table[code] = NOTDEF
    table[0xCA] = "space"
    table[0xDB] = "currency"
    return table


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "fonts", "glyph_names_table.inc")
    values = {name: codes[0] for name, codes in agl.LEGACY_AGL2UV.items()}
    for gid in range(1, 205):
        char = agl._AGL_ZAPF_DINGBATS[gid]
        if char != " ":
            values["a%d" % gid] = ord(char)
    values.update(TELLING)
    for name in NO_VALUE:
        values.pop(name, None)

    encodings = {
        "StandardEncoding": list(StandardEncoding),
        "MacRomanEncoding": mac_roman(),
        "WinAnsiEncoding": win_ansi(),
        "MacExpertEncoding": mac_expert(),
        "SymbolEncoding": symbol(),
    }
    counts = {key: sum(1 for n in table if n != NOTDEF) for key, table in encodings.items()}
    assert counts == {"StandardEncoding": 149, "MacRomanEncoding": 208, "WinAnsiEncoding": 224,
                      "MacExpertEncoding": 165, "SymbolEncoding": 189}, counts

    mac_names = list(standardGlyphOrder)
    assert len(mac_names) == 258
    others = set(values) - set(mac_names)
    for table in encodings.values():
        others.update(n for n in table if n not in mac_names)
    glyphs = mac_names + sorted(others, key=lambda n: n.encode("latin-1"))
    missing = [n for n in glyphs if n not in values and n not in NO_VALUE]
    assert not missing, missing
    index = {name: i for i, name in enumerate(glyphs)}

    size = 1
    while size < 2 * len(glyphs):
        size *= 2
    unicode_hash = build_hash(size, [(n, values[n], index[n]) for n in glyphs if n in values])
    mac_codes = {}
    for code, name in enumerate(encodings["MacRomanEncoding"]):
        if name != NOTDEF and name not in mac_codes:
            mac_codes[name] = code
    mac_codes.update(MAC_EXTRA)
    assert len(mac_codes) == 223, len(mac_codes)
    mac_hash = build_hash(512, [(n, c, index[n]) for n, c in mac_codes.items()])

    out = ["// Generated by scripts/gen_glyph_names.py; do not edit.", ""]
    out.append("constexpr int kGlyphCount = %d;" % len(glyphs))
    out.append("constexpr int kUnicodeHashSize = %d;" % size)
    out.append("const char* const kGlyphList[kGlyphCount] = {")
    for start in range(0, len(glyphs), 6):
        out.append("    " + " ".join('"%s",' % n for n in glyphs[start:start + 6]))
    out.append("};")
    for label, slots in (("kUnicodeHash[kUnicodeHashSize]", unicode_hash), ("kMacCodeHash[512]", mac_hash)):
        out.append("const uint32_t %s = {" % label)
        for start in range(0, len(slots), 8):
            out.append("    " + " ".join("0x%08X," % s for s in slots[start:start + 8]))
        out.append("};")
    for key, table in encodings.items():
        out.append("const uint16_t k%sGlyphs[256] = {" % key)
        for start in range(0, 256, 16):
            out.append("    " + " ".join("%d," % index[n] for n in table[start:start + 16]))
        out.append("};")
    with open(output, "w") as handle:
        handle.write("\n".join(out) + "\n")
    print("%d names, %d hash slots (%d used), %d Mac codes" %
          (len(glyphs), size, sum(1 for s in unicode_hash if s), len(mac_codes)))


if __name__ == "__main__":
    main()
