#!/usr/bin/python3
"""Prints the mappings that pdfminer's CMap parser reads from a CMap file, one per line.

Usage: cmap_oracle.py codes FILE    "code cid" of an encoding CMap (code as a big-endian number)
       cmap_oracle.py unicode FILE  "cid hex" of a CID-to-Unicode CMap (hex of the UTF-16BE text)

pdfminer reads CMaps as ToUnicode maps: its cidrange hands each code with the CID as
add_cid2unichr(cid, code) and its cidchar drops the pairs, so the code map here takes the first
form as it comes and reads cidchar pairs in their written order and notdefrange entries. usecmap loads the named file from
the same folder.
"""
import os
import sys

from pdfminer.cmapdb import CMapBase, CMapDB, CMapParser, FileUnicodeMap
from pdfminer.utils import choplist, nunpack


class CodeMap(CMapBase):
    def __init__(self):
        super().__init__()
        self.codes = {}

    def add_cid2unichr(self, cid, code):
        if isinstance(code, bytes) and isinstance(cid, int):
            self.codes[nunpack(code)] = cid

    def use_cmap(self, cmap):
        self.codes.update(cmap.codes)


class Parser(CMapParser):
    def do_keyword(self, pos, token):
        if token is self.KEYWORD_ENDCIDCHAR:
            objs = [obj for (_, obj) in self.popall()]
            for code, cid in choplist(2, objs):
                if isinstance(code, bytes) and isinstance(cid, int):
                    self.cmap.add_cid2unichr(cid, code)
            return
        if token is self.KEYWORD_ENDNOTDEFRANGE:
            objs = [obj for (_, obj) in self.popall()]
            for low, high, cid in choplist(3, objs):
                if isinstance(low, bytes) and isinstance(high, bytes) and isinstance(cid, int):
                    for code in range(nunpack(low), nunpack(high) + 1):
                        self.cmap.codes[code] = cid
            return
        super().do_keyword(pos, token)


def parse_codes(path):
    cmap = CodeMap()
    folder = os.path.dirname(path)
    CMapDB.get_cmap = classmethod(lambda cls, name: parse_codes(os.path.join(folder, name)))
    with open(path, "rb") as handle:
        Parser(cmap, handle).run()
    return cmap


def main():
    kind, path = sys.argv[1], sys.argv[2]
    out = []
    if kind == "codes":
        for code, cid in sorted(parse_codes(path).codes.items()):
            out.append("%d %d" % (code, cid))
    else:
        cmap = FileUnicodeMap()
        with open(path, "rb") as handle:
            Parser(cmap, handle).run()
        for cid, text in sorted(cmap.cid2unichr.items()):
            out.append("%d %s" % (cid, text.encode("utf-16-be").hex().upper()))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
