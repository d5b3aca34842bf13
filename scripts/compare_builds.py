#!/usr/bin/python3
"""Compares two builds of the command line over the shared corpus: for every PDF file,
`zarvol check` at PDFA_1B, PDFA_2B and PDFUA_1 and `zarvol pdfa` at PDFA_2B, with
SOURCE_DATE_EPOCH set, must give the same exit status, finding lines, messages and output bytes.

    compare_builds.py record ZARVOL DIR [--corpus CORPUS] [--jobs N] [--only SUBSTRING]
    compare_builds.py diff DIR_OLD DIR_NEW

`record` runs one build and writes DIR/results.json (and the time each run took); `diff` prints
how many runs agree, each one that does not, and the total run time of both. Runs go at most
--jobs at a time (4 by default: the machine is shared).
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

RUNS = [
    ("check-PDFA_1B", ["check", None, "--level", "PDFA_1B"]),
    ("check-PDFA_2B", ["check", None, "--level", "PDFA_2B"]),
    ("check-PDFUA_1", ["check", None, "--level", "PDFUA_1"]),
    ("pdfa-PDFA_2B", ["pdfa", None, "OUT", "--level", "PDFA_2B"]),
]
EPOCH = "1700000000"
TIMEOUT_SECONDS = 900


def corpus_files(corpus, only):
    found = []
    for root, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith(".pdf"):
                path = os.path.join(root, name)
                if not only or only in path:
                    found.append(os.path.relpath(path, corpus))
    return sorted(found)


def run_one(zarvol, corpus, relpath, run):
    name, template = run
    source = os.path.join(corpus, relpath)
    with tempfile.TemporaryDirectory(prefix="zarvol-compare-") as work:
        output = os.path.join(work, "out.pdf")
        args = [zarvol] + [source if a is None else output if a == "OUT" else a for a in template]
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
        start = time.monotonic()
        try:
            done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                                  timeout=TIMEOUT_SECONDS, cwd=work)
            status, out, err = done.returncode, done.stdout, done.stderr
        except subprocess.TimeoutExpired:
            status, out, err = "timeout", b"", b""
        seconds = time.monotonic() - start
        digest = None
        if os.path.exists(output):
            with open(output, "rb") as written:
                digest = hashlib.sha256(written.read()).hexdigest()
    text = err.decode("utf-8", "replace").replace(output, "OUT")
    return relpath, name, {"status": status, "stdout": out.decode("utf-8", "replace"), "stderr": text,
                           "output": digest, "seconds": round(seconds, 3)}


def record(arguments):
    zarvol = os.path.abspath(arguments.zarvol)
    corpus = os.path.abspath(arguments.corpus)
    files = corpus_files(corpus, arguments.only)
    results = {}
    jobs = [(f, r) for f in files for r in RUNS]
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        for count, (relpath, name, result) in enumerate(
                pool.map(lambda job: run_one(zarvol, corpus, job[0], job[1]), jobs), 1):
            results.setdefault(relpath, {})[name] = result
            if count % 500 == 0:
                print(f"{count}/{len(jobs)} runs", file=sys.stderr, flush=True)
    os.makedirs(arguments.dir, exist_ok=True)
    with open(os.path.join(arguments.dir, "results.json"), "w") as out:
        json.dump({"zarvol": zarvol, "corpus": corpus, "files": results}, out)
    print(f"{len(files)} files, {len(jobs)} runs in {time.monotonic() - started:.0f} s")


def diff(arguments):
    with open(os.path.join(arguments.old, "results.json")) as old_file:
        old = json.load(old_file)["files"]
    with open(os.path.join(arguments.new, "results.json")) as new_file:
        new = json.load(new_file)["files"]
    same = differing = 0
    seconds = {"old": 0.0, "new": 0.0}
    for relpath in sorted(set(old) | set(new)):
        for name, _ in RUNS:
            a = old.get(relpath, {}).get(name)
            b = new.get(relpath, {}).get(name)
            if a and b:
                seconds["old"] += a["seconds"]
                seconds["new"] += b["seconds"]
            keys = ("status", "stdout", "stderr", "output")
            if a and b and all(a[k] == b[k] for k in keys):
                same += 1
                continue
            differing += 1
            print(f"DIFFERS {relpath} {name}")
            for key in keys:
                if not a or not b:
                    print("  missing in one build")
                    break
                if a[key] != b[key]:
                    print(f"  {key}: {str(a[key])[:300]!r}\n    -> {str(b[key])[:300]!r}")
    print(f"{same} runs identical, {differing} differing; run time {seconds['old']:.0f} s (old) "
          f"against {seconds['new']:.0f} s (new)")
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="verb", required=True)
    rec = sub.add_parser("record")
    rec.add_argument("zarvol")
    rec.add_argument("dir")
    here = os.path.dirname(os.path.abspath(__file__))
    rec.add_argument("--corpus", default=os.environ.get("ZARVOL_CORPUS", os.path.join(here, "..", "..", "shared", "corpus")))
    rec.add_argument("--jobs", type=int, default=4)
    rec.add_argument("--only", default="")
    dif = sub.add_parser("diff")
    dif.add_argument("old")
    dif.add_argument("new")
    arguments = parser.parse_args()
    if arguments.verb == "record":
        record(arguments)
        return 0
    return diff(arguments)


if __name__ == "__main__":
    sys.exit(main())
