#!/usr/bin/python3
"""Fails when a layer of the JBIG2 library includes a higher one, or anything outside the library.

usage: check_jbig2_layers.py SRC_JBIG2_DIR
The layers, lowest first, are those of src/jbig2/README.md; a file may include its own layer and
the layers below it.
"""
import os
import re
import sys

LAYERS = ["err", "adt", "image", "g4", "jbig2", "tc", "encode"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main():
    root = sys.argv[1]
    faults = []
    for layer in sorted(os.listdir(root)):
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            continue
        if layer not in LAYERS:
            faults.append("%s: a folder that is no layer" % folder)
            continue
        rank = LAYERS.index(layer)
        for base, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    other = included.split("/")[0]
                    if "/" not in included or other not in LAYERS:
                        faults.append("%s includes %s, which is not in the library" % (path, included))
                    elif LAYERS.index(other) > rank:
                        faults.append("%s (layer %s) includes %s of the higher layer %s" % (path, layer, included, other))
    for fault in faults:
        print(fault)
    if not faults:
        print("the layers of %s include downwards only" % root)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
