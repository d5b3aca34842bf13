#!/usr/bin/python3
"""Lists the veraPDF corpus files with the profile, clause and expected verdict the harness uses.

One tab-separated line per file: path (relative to the corpus folder), profile keyword, clause key,
expected verdict ("pass"/"fail"), skip reason (empty when the file is run), expected message.
The verdict comes from the file name and is cross-checked with the "expected result" line of the
outline; TWG files take their part and level from the outline.
"""
import multiprocessing
import os
import re
import sys

import pikepdf

PROFILES = {
    "PDF_A-1a": "PDFA_1A", "PDF_A-1b": "PDFA_1B", "PDF_A-2a": "PDFA_2A", "PDF_A-2b": "PDFA_2B",
    "PDF_A-2u": "PDFA_2U", "PDF_A-3b": "PDFA_3B", "PDF_UA-1": "PDFUA_1",
}
TWG = "TWG test files"


def outline_titles(path):
    titles = []
    with pikepdf.open(path) as pdf, pdf.open_outline() as outline:
        stack = list(reversed(outline.root))
        while stack and len(titles) < 64:
            item = stack.pop()
            titles.append(str(item.title))
            stack.extend(reversed(item.children))
    return titles


def clean(text):
    return " ".join(text.replace("\t", " ").split())


def describe(root, rel):
    top = rel.split("/", 1)[0]
    name = os.path.basename(rel)
    match = re.search(r"-(pass|fail)-", name)
    expected = match.group(1) if match else ""
    try:
        titles = outline_titles(os.path.join(root, rel))
    except Exception as error:  # an unreadable outline leaves the file out
        titles = []
        outline_error = "outline unreadable: " + clean(str(error))[:80]
    else:
        outline_error = ""
    text = " / ".join(titles)
    result = re.search(r"expected result:\s*(pass|fail)", text, re.I)
    message = re.search(r"expected message:\s*(.*?)(?: / |$)", text, re.I)
    message = clean(message.group(1))[:160] if message else ""
    skip = ""
    if top == TWG:
        clause = re.search(r"\b(A\d{3}(?:-A\d{3})*)-pdfa(\d)", name)
        key = TWG + "/" + (clause.group(1) if clause else "?")
        level = re.search(r"PDF/A-([123])([abu])\b", text)
        if clause and level and level.group(1) == clause.group(2):
            keyword = "PDFA_%s%s" % (level.group(1), level.group(2).upper())
        else:
            keyword = ""
            skip = "outline does not name the conformance level"
    else:
        keyword = PROFILES.get(top, "")
        folder = os.path.basename(os.path.dirname(rel))
        key = top + "/" + folder.split(" ", 1)[0]
        if not keyword:
            skip = "folder names no profile"
    if not skip and outline_error:
        skip = outline_error
    elif not skip and not expected:
        skip = "file name gives no verdict"
    elif not skip and not result:
        skip = "outline gives no expected result"
    elif not skip and result.group(1).lower() != expected:
        skip = "file name says %s, outline says %s" % (expected, result.group(1).lower())
    return "\t".join([rel, keyword, key, expected, skip, message])


def main():
    root = sys.argv[1]
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.lower().endswith(".pdf"):
                files.append(os.path.relpath(os.path.join(folder, name), root))
    files.sort()
    with multiprocessing.Pool(4) as pool:
        lines = pool.starmap(describe, [(root, rel) for rel in files])
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
