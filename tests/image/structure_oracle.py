"""Reads a tagged PDF back with qpdf --json and pikepdf, for the structure tree tests.

Prints one line per fact:
  tree T        the structure tree from /StructTreeRoot /K, as qpdf --json gives it: an element is
                its /S, then {Alt=..,A=..} when it has them, then =kid for a single /K value or
                [kid kid ...] for an array; an MCID is its number, an /MCR mcrN, an /OBJR objr,
                a string STRING. /Alt is shown as pikepdf unparses it, so its bytes are exact.
  nextkey N     /ParentTreeNextKey
  parenttree S  the ParentTree's shape: LN a leaf of N pairs, N[...] a node, (a-b) its /Limits,
                ! before a kid held directly instead of by reference
  keys ok|bad   the leaves' keys are 0 .. nextkey-1 in order and each lies within its /Limits
  parents ok|.. every page's /StructParents array names, at each MCID, the element holding it
                (with that page as /Pg), and every MCID kid is named so
  stringkids N  /K values (or /K array elements) of structure elements that are strings
"""
import json
import re
import subprocess
import sys

import pikepdf

REF = re.compile(r"^(\d+) (\d+) R$")


def main(path):
    run = subprocess.run(["qpdf", "--json=2", path], capture_output=True)
    if run.returncode not in (0, 3):
        print("qpdf failed", run.returncode, run.stderr.decode(errors="replace"))
        sys.exit(1)
    objects = json.loads(run.stdout)["qpdf"][1]
    pdf = pikepdf.open(path)

    def body(entry):
        return entry.get("value", entry.get("stream", {}).get("dict"))

    def resolve(value):
        seen = 0
        while isinstance(value, str) and REF.match(value) and seen < 100:
            entry = objects.get("obj:" + value)
            value = body(entry) if entry else None
            seen += 1
        return value

    def is_ref(value):
        return isinstance(value, str) and REF.match(value) is not None

    def is_string(value):
        return isinstance(value, str) and (value.startswith("u:") or value.startswith("b:"))

    trailer = body(objects["trailer"])
    catalog = resolve(trailer["/Root"])
    pages = []
    stack = [catalog["/Pages"]]
    while stack:
        node = stack.pop()
        kids = resolve(node).get("/Kids")
        if kids is None:
            pages.append(node)
        else:
            stack.extend(reversed(kids))
    page_index = {ref: i for i, ref in enumerate(pages)}

    string_kids = 0
    mcid_kids = {}  # (page index, mcid) -> element reference

    def render(value, holder):
        nonlocal string_kids
        if isinstance(value, int):
            pg = resolve(holder).get("/Pg") if holder else None
            mcid_kids[(page_index.get(pg, -1), value)] = holder
            return str(value)
        if is_string(value):
            string_kids += 1
            return "STRING"
        if isinstance(value, dict):
            kind = value.get("/Type")
            if kind == "/MCR":
                return "mcr%d" % value.get("/MCID", -1)
            if kind == "/OBJR":
                return "objr"
            return "DICT"
        if is_ref(value):
            return element(value)
        return "?" + json.dumps(value)

    def element(ref):
        node = resolve(ref)
        text = node.get("/S", "/?")[1:]
        extras = []
        if "/Alt" in node:
            number, generation = map(int, REF.match(ref).groups())
            alt = pdf.get_object(number, generation).get("/Alt")
            extras.append("Alt=" + alt.unparse().decode("latin-1"))
        if "/A" in node:
            attributes = resolve(node["/A"])
            box = " ".join(str(v) for v in attributes.get("/BBox", []))
            extras.append("A=[%s]%s" % (box, attributes.get("/O", "")))
        if extras:
            text += "{" + ",".join(extras) + "}"
        kids = node.get("/K")
        if isinstance(kids, list):
            text += "[" + " ".join(render(kid, ref) for kid in kids) + "]"
        elif kids is not None:
            text += "=" + render(kids, ref)
        return text

    root = resolve(catalog.get("/StructTreeRoot"))
    if root is None:
        print("tree none")
        return
    kids = root.get("/K")
    kids = kids if isinstance(kids, list) else [kids] if kids is not None else []
    print("tree " + " ".join(render(kid, None) for kid in kids))
    print("nextkey %s" % root.get("/ParentTreeNextKey"))

    leaves = []

    def shape(value):
        direct = "" if is_ref(value) else "!"
        node = resolve(value)
        limits = node.get("/Limits")
        limit_text = "(%d-%d)" % tuple(limits) if limits else ""
        if "/Nums" in node:
            leaves.append((node["/Nums"], limits))
            return "%sL%d%s" % (direct, len(node["/Nums"]) // 2, limit_text)
        return "%sN%s[%s]" % (direct, limit_text, " ".join(shape(kid) for kid in node.get("/Kids", [])))

    print("parenttree " + shape(root["/ParentTree"]) if "/ParentTree" in root else "parenttree none")

    values = {}
    keys_ok = True
    expected = 0
    for nums, limits in leaves:
        for at in range(0, len(nums), 2):
            key = nums[at]
            if key != expected or (limits and not limits[0] <= key <= limits[1]):
                keys_ok = False
            values[key] = nums[at + 1]
            expected += 1
    if expected != root.get("/ParentTreeNextKey"):
        keys_ok = False
    print("keys " + ("ok" if keys_ok else "bad"))

    problems = []
    named = set()
    for index, ref in enumerate(pages):
        key = resolve(ref).get("/StructParents")
        if key is None:
            continue
        parents = resolve(values.get(key))
        if not isinstance(parents, list):
            problems.append("page %d key %d has no array" % (index, key))
            continue
        for mcid, holder in enumerate(parents):
            named.add((index, mcid))
            if mcid_kids.get((index, mcid)) != holder:
                problems.append("page %d mcid %d names %s" % (index, mcid, holder))
    for place in mcid_kids:
        if place not in named:
            problems.append("page %d mcid %d unnamed" % place)
    print("parents " + ("ok" if not problems else "; ".join(problems[:5])))

    # Every structure element of the file, reachable or not, by pikepdf.
    strings = 0
    for obj in pdf.objects:
        if isinstance(obj, pikepdf.Dictionary) and obj.get("/Type") == "/StructElem":
            k = obj.get("/K")
            items = list(k) if isinstance(k, pikepdf.Array) else [k]
            strings += sum(1 for item in items if isinstance(item, pikepdf.String))
    print("stringkids %d" % max(strings, string_kids))


if __name__ == "__main__":
    main(sys.argv[1])
