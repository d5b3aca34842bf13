#!/usr/bin/python3
"""Independent checks of ReTag and RemoveTags output, by pikepdf (and poppler for text).

  structure PDF OUT [split]  the test host's page-structure file: per page a paragraph (t n -6) for
                             every shown string, counted as the re-tagger counts them (one per Tj,
                             ' and ", one per string of a TJ array, forms where they are drawn, a
                             run of spaces one glyph), and -7 i -6 for every image; with split a string
                             of four glyphs or more of a one-byte or Identity font is two paragraphs
                             (its first two glyphs, then the rest). Strings and images of a form's
                             later drawings are counted but get no command (they keep the tags of
                             its first drawing).
  audit PDF                  'ok', or the problems: every MCID sequence of every page and drawn form
                             reached from /StructTreeRoot exactly once (an integer kid with its /Pg,
                             an /MCR with its /Stm or /Pg), each owner's ParentTree array naming at
                             each MCID the element holding it, no MCID twice in one content, each
                             annotation's /StructParent naming its /OBJR element
  artifacts PDF              'ok', or the shown strings and images outside an /Artifact sequence
  untagged PDF               'ok', or what is left: /StructTreeRoot, /MarkInfo /Marked, /StructParents,
                             an MCID or /Artifact sequence in a page or a drawn form
  marked PDF                 the number of MCID and /Artifact sequences in the pages and drawn forms
  contents PDF               one line per page: the raw bytes' digest of each content stream and of
                             each form it draws (depth first), to compare two files
  structtext PDF             'ok' when the texts of pdfinfo -struct-text, in tree order, equal
                             pdftotext -raw, white space removed; else both
  treetext PDF               the texts of pdfinfo -struct-text in tree order, white space removed
  operators PDF              the first page's marked-content operators, one a line, as pikepdf
                             unparses them
  root PDF                   the /S of the structure tree root's kids and their number of kids
  facts PDF                  one line each: the /MarkInfo keys, the tree's elements (/S and their
                             kids: an MCID as a number, an /MCR as mcr, an /OBJR as objr:SUBTYPE),
                             the root's /RoleMap, every page's /StructParents, every annotation's
                             subtype and /StructParent, every appearance stream's /StructParents
"""
import hashlib
import re
import subprocess
import sys

import pikepdf
from pikepdf import Name

TEXT_OPS = ("Tj", "TJ", "'", '"')


def inherited(page, key):
    node = page.obj if hasattr(page, "obj") else page
    for _ in range(64):
        if node is None:
            return None
        if key in node:
            return node[key]
        node = node.get("/Parent")
    return None


def lookup(resources, fallback, category, name):
    for res in (resources, fallback):
        if isinstance(res, pikepdf.Dictionary):
            cat = res.get(category)
            if isinstance(cat, pikepdf.Dictionary) and name in cat:
                return cat[name]
    return None


class Walker:
    """Walks pages and the forms they draw in content order, as the re-tagger does."""

    def __init__(self, pdf):
        self.pdf = pdf

    def pages(self):
        for index, page in enumerate(self.pdf.pages):
            resources = inherited(page, "/Resources")
            yield index, page, resources

    def walk(self, owner, resources, fallback, visit, chain=()):
        """visit(kind, owner, operands, op, stack, extra) for every operator; recurses into forms."""
        try:
            ops = pikepdf.parse_content_stream(owner)
        except Exception:  # noqa: BLE001
            return
        stack = []
        font = [None]
        saved = []
        for operands, op in ops:
            o = str(op)
            if o in ("BDC", "BMC"):
                tag = operands[0] if operands else None
                props = operands[1] if o == "BDC" and len(operands) > 1 else None
                if isinstance(props, pikepdf.Name):
                    props = lookup(resources, fallback, "/Properties", props)
                mcid = None
                if isinstance(props, pikepdf.Dictionary) and isinstance(props.get("/MCID"), int):
                    mcid = int(props.MCID)
                stack.append((tag, mcid))
                visit("begin", owner, operands, o, stack, mcid)
            elif o == "EMC":
                if stack:
                    stack.pop()
            elif o == "q":
                saved.append(font[0])
            elif o == "Q":
                if saved:
                    font[0] = saved.pop()
            elif o == "Tf" and operands:
                font[0] = lookup(resources, fallback, "/Font", operands[0])
            elif o in TEXT_OPS:
                visit("text", owner, operands, o, stack, font[0])
            elif o == "INLINE IMAGE":
                visit("image", owner, operands, o, stack, None)
            elif o == "Do" and operands:
                xobject = lookup(resources, fallback, "/XObject", operands[0])
                if not isinstance(xobject, pikepdf.Stream):
                    continue
                subtype = xobject.get("/Subtype")
                if subtype == Name.Image:
                    visit("image", owner, operands, o, stack, None)
                elif subtype == Name.Form:
                    if xobject.objgen in chain or len(chain) >= 32:
                        continue
                    visit("form", xobject, operands, o, stack, None)
                    self.walk(xobject, xobject.get("/Resources"), fallback, visit, chain + (xobject.objgen,))
                    visit("formend", xobject, operands, o, stack, None)


def codes_of(string, font):
    """The codes of a string as the re-tagger reads them, or None when its font's CMap is not Identity."""
    data = bytes(string)
    if isinstance(font, pikepdf.Dictionary) and font.get("/Subtype") == Name.Type0:
        encoding = font.get("/Encoding")
        if encoding not in (Name("/Identity-H"), Name("/Identity-V")):
            return None
        return [data[i] << 8 | (data[i + 1] if i + 1 < len(data) else 0) for i in range(0, len(data), 2)]
    return list(data)


def glyphs(codes):
    count, previous = 0, 0
    for code in codes:
        if not (code == 32 and previous == 32):
            count += 1
        previous = code
    return count


def shown_strings(operands, op):
    if op == "TJ":
        if not operands or not isinstance(operands[0], pikepdf.Array):
            return []
        return [item for item in operands[0] if isinstance(item, pikepdf.String)]
    if op == '"':
        return [operands[2]] if len(operands) == 3 and isinstance(operands[2], pikepdf.String) else []
    return [operands[0]] if len(operands) == 1 and isinstance(operands[0], pikepdf.String) else []


def structure(path, out, split):
    pdf = pikepdf.open(path)
    walker = Walker(pdf)
    lines = []
    drawn = set()
    for index, page, resources in walker.pages():
        values = []
        state = {"text": 0, "image": 0, "later": 0}

        def visit(kind, owner, operands, op, stack, extra):
            if kind == "form":
                if state["later"] or owner.objgen in drawn:
                    state["later"] += 1
                drawn.add(owner.objgen)
            elif kind == "formend":
                if state["later"]:
                    state["later"] -= 1
            elif kind == "text":
                for string in shown_strings(operands, op):
                    t = state["text"]
                    state["text"] += 1
                    if state["later"]:
                        continue
                    codes = codes_of(string, extra)
                    n = glyphs(codes) if codes is not None else 1
                    if split and codes is not None and n >= 4:
                        values.extend([t, 2, -6, t, n - 2, -6])
                    else:
                        values.extend([t, n, -6])
            elif kind == "image":
                i = state["image"]
                state["image"] += 1
                if not state["later"]:
                    values.extend([-7, i, -6])

        walker.walk(page.obj, resources, resources, visit)
        lines.append(" ".join(str(v) for v in values))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("pages %d" % len(lines))


def element_kids(element):
    k = element.get("/K")
    if k is None:
        return []
    return list(k) if isinstance(k, pikepdf.Array) else [k]


def audit(path):
    pdf = pikepdf.open(path)
    problems = []
    walker = Walker(pdf)
    content = {}  # (owner objgen, mcid) -> count in the content
    owners = {}
    annotations = {}
    repeat = [0]  # inside a form's later drawing: its marked content was counted at the first
    for index, page, resources in walker.pages():
        owners[page.obj.objgen] = page.obj
        for annot in page.obj.get("/Annots", []):
            # An annotation without /Subtype is no annotation the passes tag, and is left alone.
            if "/StructParent" in annot and "/Subtype" in annot:
                annotations[annot.objgen] = annot

        def visit(kind, owner, operands, op, stack, extra):
            if kind == "form":
                if repeat[0] or owner.objgen in owners:
                    repeat[0] += 1
                owners[owner.objgen] = owner
            elif kind == "formend":
                if repeat[0]:
                    repeat[0] -= 1
            elif kind == "begin" and extra is not None and not repeat[0]:
                key = (owner.objgen, extra)
                content[key] = content.get(key, 0) + 1

        walker.walk(page.obj, resources, resources, visit)
    for key, count in content.items():
        if count > 1:
            problems.append("MCID %d twice in %s" % (key[1], key[0]))
    root = pdf.Root.get("/StructTreeRoot")
    if not isinstance(root, pikepdf.Dictionary):
        print("no StructTreeRoot")
        return
    reached = {}  # key -> [elements]
    objrs = {}
    seen = set()
    stack = [(kid, None, None) for kid in element_kids(root)]
    while stack:
        kid, holder, pg = stack.pop()
        if isinstance(kid, int):
            if pg is None:
                problems.append("MCID %d without /Pg" % kid)
                continue
            reached.setdefault((pg.objgen, int(kid)), []).append(holder)
            continue
        if not isinstance(kid, pikepdf.Dictionary):
            continue
        kind = kid.get("/Type")
        if kind == Name.MCR:
            owner = kid.get("/Stm", kid.get("/Pg", pg))
            reached.setdefault((owner.objgen, int(kid.MCID)), []).append(holder)
            continue
        if kind == Name.OBJR:
            objrs[kid.Obj.objgen] = holder
            continue
        if kid.objgen in seen:
            continue
        seen.add(kid.objgen)
        element_pg = kid.get("/Pg", pg)
        for sub in element_kids(kid):
            stack.append((sub, kid, element_pg))
    for key in content:
        holders = reached.get(key, [])
        if len(holders) != 1:
            problems.append("MCID %d of %s reached %d times" % (key[1], key[0], len(holders)))
    for key in reached:
        if key not in content:
            problems.append("tree names MCID %d of %s, which the content lacks" % (key[1], key[0]))
    nums = {}
    tree = root.get("/ParentTree")
    nodes = [tree] if tree is not None else []
    while nodes:
        node = nodes.pop()
        if "/Nums" in node:
            values = list(node.Nums)
            for at in range(0, len(values) - 1, 2):
                nums[int(values[at])] = values[at + 1]
        for sub in node.get("/Kids", []):
            nodes.append(sub)
    for objgen, owner in owners.items():
        if "/StructParents" not in owner:
            if any(key[0] == objgen for key in content):
                problems.append("%s has MCIDs but no /StructParents" % (objgen,))
            continue
        array = nums.get(int(owner.StructParents))
        if not isinstance(array, pikepdf.Array):
            problems.append("%s: ParentTree key %d holds no array" % (objgen, int(owner.StructParents)))
            continue
        for mcid, element in enumerate(array):
            holders = reached.get((objgen, mcid), [])
            if len(holders) != 1 or holders[0].objgen != element.objgen:
                problems.append("%s: ParentTree entry %d does not name its element" % (objgen, mcid))
    for objgen, annot in annotations.items():
        element = nums.get(int(annot.StructParent))
        if element is None or objrs.get(objgen) is None or objrs[objgen].objgen != element.objgen:
            problems.append("annotation %s: /StructParent does not name its /OBJR element" % (objgen,))
    print("ok" if not problems else "; ".join(problems[:8]) + (" (%d)" % len(problems)))


def artifacts(path):
    pdf = pikepdf.open(path)
    walker = Walker(pdf)
    outside = {"text": 0, "image": 0}
    total = {"text": 0, "image": 0}

    for index, page, resources in walker.pages():

        def visit(kind, owner, operands, op, stack, extra):
            if kind not in ("text", "image"):
                return
            count = len(shown_strings(operands, op)) if kind == "text" else 1
            total[kind] += count
            if not any(tag == Name.Artifact for tag, _ in stack):
                outside[kind] += count

        walker.walk(page.obj, resources, resources, visit)
    if outside["text"] or outside["image"]:
        print("outside artifacts: %d of %d strings, %d of %d images" %
              (outside["text"], total["text"], outside["image"], total["image"]))
    else:
        print("ok")


def marked_sequences(pdf):
    walker = Walker(pdf)
    found = {"mcid": 0, "artifact": 0, "forms": []}
    for index, page, resources in walker.pages():

        def visit(kind, owner, operands, op, stack, extra):
            if kind == "form":
                found["forms"].append(owner)
            if kind != "begin":
                return
            if extra is not None:
                found["mcid"] += 1
            if operands and operands[0] == Name.Artifact:
                found["artifact"] += 1

        walker.walk(page.obj, resources, resources, visit)
    return found


def untagged(path):
    pdf = pikepdf.open(path)
    problems = []
    if "/StructTreeRoot" in pdf.Root:
        problems.append("StructTreeRoot")
    mark = pdf.Root.get("/MarkInfo")
    if isinstance(mark, pikepdf.Dictionary) and "/Marked" in mark:
        problems.append("MarkInfo /Marked")
    found = marked_sequences(pdf)
    for page in pdf.pages:
        if "/StructParents" in page.obj:
            problems.append("page /StructParents")
    for form in found["forms"]:
        if "/StructParents" in form or "/StructParent" in form:
            problems.append("form /StructParents")
    if found["mcid"]:
        problems.append("%d MCID sequences" % found["mcid"])
    if found["artifact"]:
        problems.append("%d artifact sequences" % found["artifact"])
    print("ok" if not problems else "; ".join(sorted(set(problems))))


def marked(path):
    found = marked_sequences(pikepdf.open(path))
    print(found["mcid"], found["artifact"])


def contents(path):
    pdf = pikepdf.open(path)
    walker = Walker(pdf)
    for index, page, resources in walker.pages():
        digests = []
        streams = page.obj.get("/Contents")
        for stream in (streams if isinstance(streams, pikepdf.Array) else [streams] if streams is not None else []):
            digests.append(hashlib.md5(stream.read_raw_bytes()).hexdigest()[:12])

        def visit(kind, owner, operands, op, stack, extra):
            if kind == "form":
                digests.append("f" + hashlib.md5(owner.read_raw_bytes()).hexdigest()[:12])

        walker.walk(page.obj, resources, resources, visit)
        print(index, " ".join(digests))


def squeeze(text):
    return re.sub(r"\s+", "", text)


def tree_text(path):
    run = subprocess.run(["pdfinfo", "-struct-text", path], capture_output=True, text=True, errors="replace")
    texts = []
    for line in run.stdout.splitlines():
        stripped = line.strip()
        if len(stripped) >= 2 and stripped.startswith('"') and stripped.endswith('"'):
            texts.append(stripped[1:-1])
    return squeeze("".join(texts))


def structtext(path):
    tree = tree_text(path)
    raw = subprocess.run(["pdftotext", "-raw", path, "-"], capture_output=True, text=True, errors="replace").stdout
    shown = squeeze(raw)
    print("ok" if tree == shown and tree else "tree %r\ntext %r" % (tree, shown))


def operators(path):
    pdf = pikepdf.open(path)
    for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
        if str(op) in ("BDC", "BMC", "EMC"):
            print(" ".join([o.unparse().decode("latin-1") if hasattr(o, "unparse") else str(o) for o in operands] +
                           [str(op)]))


def root(path):
    pdf = pikepdf.open(path)
    tree = pdf.Root.get("/StructTreeRoot")
    if not isinstance(tree, pikepdf.Dictionary):
        print("none")
        return
    print(" ".join("%s:%d" % (str(kid.get("/S")), len(element_kids(kid))) for kid in element_kids(tree)
                   if isinstance(kid, pikepdf.Dictionary)))


def facts(path):
    pdf = pikepdf.open(path)
    mark = pdf.Root.get("/MarkInfo")
    print("markinfo " + (" ".join(sorted(str(k) for k in mark.keys())) if isinstance(mark, pikepdf.Dictionary)
                         else "none"))
    tree = pdf.Root.get("/StructTreeRoot")

    def render(kid):
        if isinstance(kid, int):
            return str(int(kid))
        if isinstance(kid, pikepdf.Dictionary):
            if kid.get("/Type") == Name.MCR:
                return "mcr"
            if kid.get("/Type") == Name.OBJR:
                return "objr:" + str(kid.Obj.get("/Subtype"))[1:]
            kids = element_kids(kid)
            return str(kid.get("/S"))[1:] + ("[" + " ".join(render(k) for k in kids) + "]" if kids else "[]")
        return "?"

    if isinstance(tree, pikepdf.Dictionary):
        print("tree " + " ".join(render(k) for k in element_kids(tree)))
        rolemap = tree.get("/RoleMap")
        print("rolemap " + (" ".join("%s>%s" % (k, v) for k, v in rolemap.items()) if rolemap is not None else "none"))
    else:
        print("tree none")
        print("rolemap none")
    print("pages " + " ".join(str(page.obj.get("/StructParents", "-")) for page in pdf.pages))
    annots, appearances = [], []
    for page in pdf.pages:
        for annot in page.obj.get("/Annots", []):
            annots.append("%s:%s" % (str(annot.get("/Subtype", "/-"))[1:], annot.get("/StructParent", "-")))
            ap = annot.get("/AP")
            if isinstance(ap, pikepdf.Dictionary):
                for key in ap.keys():
                    value = ap[key]
                    streams = [value] if isinstance(value, pikepdf.Stream) else [value[k] for k in value.keys()]
                    appearances += [str(s.get("/StructParents", "-")) for s in streams]
    print("annots " + " ".join(annots))
    print("appearances " + " ".join(appearances))


COMMANDS = {
    "audit": audit,
    "artifacts": artifacts,
    "untagged": untagged,
    "marked": marked,
    "contents": contents,
    "structtext": structtext,
    "treetext": lambda path: print(tree_text(path)),
    "operators": operators,
    "root": root,
    "facts": facts,
}


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "structure":
        structure(path, sys.argv[3], len(sys.argv) > 4 and sys.argv[4] == "split")
    else:
        COMMANDS[command](path)


if __name__ == "__main__":
    main()
