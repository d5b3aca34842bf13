#!/usr/bin/env python3
"""Fails when an include points the wrong way between the layers of the library.

Layers, lowest first: src/engine, src/fonts, src/image, src/conformance, src/api (the exports,
option parsing and drivers). A file may include headers of its own layer and of lower ones only.
The JBIG2 library (src/jbig2) includes nothing of the other folders, and only image and the
layers above it use it; Little CMS, libjpeg and OpenJPEG belong to image and above as well.
Tests in tests/<layer>/ follow their layer; tests/common includes nothing of src.

Usage: check_layers.py [ROOT]       check the checkout at ROOT (default: this script's checkout)
       check_layers.py --self-test  check the rules themselves on small generated trees
"""
import os
import re
import sys
import tempfile

LAYERS = ["engine", "fonts", "image", "conformance", "api"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
RANK["tools"] = RANK["api"]  # tests of the exports and the command-line host
JBIG2_USERS = RANK["image"]
# Outside libraries that only the image layer and those above it may use.
IMAGE_LIBRARIES = {"lcms2.h", "jpeglib.h", "openjpeg.h", "jerror.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = re.compile(r"\.(c|cc|cpp|h|hh|hpp|inc)$")


def folder_kind(relative):
    """('layer', name), ('jbig2', None), ('common', None), ('public', None) or None."""
    parts = relative.split("/")
    if parts[0] == "include":
        return ("public", None)
    if len(parts) < 2 or parts[0] not in ("src", "tests"):
        return None
    if parts[1] == "jbig2":
        return ("jbig2", None)
    if parts[0] == "tests" and parts[1] == "common":
        return ("common", None)
    if parts[1] in RANK:
        return ("layer", parts[1])
    return None


def search_roots(relative):
    """The folders a quoted include of this file is looked up in, after the file's own folder."""
    kind = folder_kind(relative)
    roots = ["tests"] if relative.startswith("tests/") else []
    # The JBIG2 library's own folders come first for its files; the others stay on the list so
    # that an include reaching out of the library is found, not taken for a system header.
    if kind and kind[0] == "jbig2":
        return roots + ["src/jbig2", "include", "src"]
    return roots + ["include", "src", "src/jbig2"]


def resolve(root, relative, target):
    for folder in [os.path.dirname(relative)] + search_roots(relative):
        candidate = os.path.normpath(os.path.join(folder, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def violation(relative, bracket, target, resolved):
    """Why the include breaks the layering, or None."""
    kind, layer = folder_kind(relative)
    if bracket == "<":
        name = os.path.basename(target)
        if name in IMAGE_LIBRARIES and (kind in ("jbig2", "common") or RANK[layer] < JBIG2_USERS):
            return "%s is a library of the image layer and above" % target
        return None
    if resolved is None:
        return None
    target_kind, target_layer = folder_kind(resolved) or (None, None)
    if kind in ("jbig2", "common"):
        allowed = ("jbig2", "common") if kind == "jbig2" else ("common",)
        if target_kind in allowed:
            return None
        owner = "the JBIG2 library" if kind == "jbig2" else "tests/common"
        return "%s includes %s, outside its own folder" % (owner, resolved)
    if target_kind == "jbig2" and RANK[layer] < JBIG2_USERS:
        return "%s is below image, the JBIG2 library's first user, and includes %s" % (layer, resolved)
    if target_kind == "layer" and RANK[target_layer] > RANK[layer]:
        return "%s includes %s of the higher layer %s" % (layer, resolved, target_layer)
    return None


def check(root):
    problems = []
    for top in ("src", "tests"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not SOURCE.search(name):
                    continue
                relative = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if not folder_kind(relative) or folder_kind(relative)[0] == "public":
                    continue
                with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as handle:
                    for number, line in enumerate(handle, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        bracket, target = match.groups()
                        resolved = resolve(root, relative, target) if bracket == '"' else None
                        why = violation(relative, bracket, target, resolved)
                        if why:
                            problems.append("%s:%d: %s" % (relative, number, why))
    return problems


def self_test():
    base = {
        "include/zarvol.h": "",
        "src/engine/pdfobj.h": "",
        "src/fonts/codemap.h": '#include "engine/pdfobj.h"\n',
        "src/image/color_cache.h": '#include "fonts/codemap.h"\n#include <lcms2.h>\n',
        "src/conformance/xmp.h": '#include "image/color_cache.h"\n',
        "src/api/drivers.h": '#include "conformance/xmp.h"\n#include "zarvol.h"\n',
        "src/jbig2/err/vek_state.h": "",
        "src/jbig2/image/vek_image.h": '#include "err/vek_state.h"\n',
        "tests/common/test_support.h": "",
    }
    cases = [
        # (file, text, fails)
        ("src/engine/a.cpp", '#include "engine/pdfobj.h"\n#include "zarvol.h"\n', False),
        ("src/engine/a.cpp", '#include "fonts/codemap.h"\n', True),
        ("src/engine/a.h", '#  include "conformance/xmp.h"\n', True),
        ("src/engine/a.cpp", '#include "api/drivers.h"\n', True),
        ("src/engine/a.cpp", "#include <lcms2.h>\n", True),
        ("src/engine/a.cpp", "#include <zlib.h>\n", False),
        ("src/engine/a.cpp", '#include "err/vek_state.h"\n', True),
        ("src/fonts/a.cpp", '#include "engine/pdfobj.h"\n', False),
        ("src/fonts/a.cpp", '#include "image/color_cache.h"\n', True),
        ("src/image/a.cpp", '#include "image/vek_image.h"\n#include "fonts/codemap.h"\n', False),
        ("src/image/a.cpp", '#include "conformance/xmp.h"\n', True),
        ("src/conformance/a.cpp", '#include "image/color_cache.h"\n', False),
        ("src/conformance/a.cpp", '#include "api/drivers.h"\n', True),
        ("src/api/a.cpp", '#include "api/drivers.h"\n#include "conformance/xmp.h"\n', False),
        ("src/jbig2/err/a.cpp", '#include "image/vek_image.h"\n#include "vek_state.h"\n', False),
        ("src/jbig2/err/a.cpp", '#include "engine/pdfobj.h"\n', True),
        ("src/jbig2/err/a.cpp", '#include "zarvol.h"\n', True),
        ("src/jbig2/err/a.cpp", "#include <lcms2.h>\n", True),
        ("tests/engine/a_test.cpp", '#include "engine/pdfobj.h"\n#include "common/test_support.h"\n', False),
        ("tests/engine/a_test.cpp", '#include "fonts/codemap.h"\n', True),
        ("tests/engine/a_test.cpp", '#include "api/drivers.h"\n', True),
        ("tests/fonts/a_test.cpp", '#include "engine/pdfobj.h"\n', False),
        ("tests/jbig2/a_test.cpp", '#include "common/test_support.h"\n#include "err/vek_state.h"\n', False),
        ("tests/jbig2/a_test.cpp", '#include "engine/pdfobj.h"\n', True),
        ("tests/common/a.cpp", '#include "engine/pdfobj.h"\n', True),
    ]
    failures = 0
    for path, text, fails in cases:
        with tempfile.TemporaryDirectory() as root:
            for name, body in list(base.items()) + [(path, text)]:
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as handle:
                    handle.write(body)
            problems = check(root)
            if bool(problems) != fails:
                failures += 1
                print("self-test: %s with %r: expected %s, got %s" %
                      (path, text, "a failure" if fails else "no failure", problems or "none"))
    print("self-test: %d of %d cases as expected" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print("%d include(s) against the layering" % len(problems))
        return 1
    print("includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
