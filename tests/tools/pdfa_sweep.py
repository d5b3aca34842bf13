#!/usr/bin/python3
"""Saves files as PDF/A with `zarvol pdfa` and judges each output by independent tools.

pdfa_sweep.py ZARVOL LINT LEVELS [--jobs N] [--every K] PATH...
    PATH is a PDF file or a folder (its *.pdf files, recursively); --every K keeps every K-th file
    of the folders' sorted list (named files are all kept); --jobs N (at most 4) judges N files at a time. For each file and each level
    of LEVELS (comma-separated, such as PDFA_1B,PDFA_2B,PDFA_2U) prints one tab-separated line:
        row FILE LEVEL SAVE CHECK QPDF WORST PAGES LINT CODES
    SAVE: the exit status of `zarvol pdfa FILE OUT --level LEVEL` (124 when it ran out of time);
    CHECK: of `zarvol check OUT --level LEVEL` (-1 when nothing was written); QPDF: of `qpdf --check
    OUT`; WORST: the lowest page PSNR of OUT against FILE at 30 dpi (pdftoppm; 99 for equal pages,
    0 for a page missing, -1 when the input does not render); PAGES: the input's page count as
    rendered; LINT: what LINT (pdfa_lint.py) says of OUT, its lines joined by " | " ("-" for
    nothing); CODES: the codes the check of OUT reports, comma-separated ("-" for none).
    Then a summary per level, a "broken" line for each save that returned 0 while a judge objects,
    and a "left" line for each save that returned -1 with the findings the check of its output
    still reports.
"""
import contextlib
import io
import multiprocessing
import os
import re
import runpy
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_judge import psnr, render  # noqa: E402

CODE = re.compile(r"^code (\d+) ")
MIN_PSNR = 30.0
MAX_JOBS = 4  # the machine is shared: a corpus sweep runs at most four files at a time


def run(command, timeout):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        return done.returncode, done.stdout.decode("latin-1")
    except subprocess.TimeoutExpired:
        return 124, ""


def lint(script, path, level):
    out = io.StringIO()
    saved = sys.argv
    sys.argv = [script, path, level]
    try:
        with contextlib.redirect_stdout(out):
            runpy.run_path(script, run_name="__main__")
    except SystemExit:
        pass
    except Exception as error:  # noqa: BLE001 - a lint that breaks is a finding too
        out.write("lint failed: %s\n" % error)
    finally:
        sys.argv = saved
    lines = [line for line in out.getvalue().splitlines() if line.strip()]
    return " | ".join(lines) if lines else "-"


def judge(task):
    """The rows of one file: [path, level, save, check, qpdf, worst, pages, lint, codes] per level."""
    zarvol, script, levels, path = task
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.pdf")
        before = render(path, 30, "pdftoppm", folder, "in")
        for level in levels:
            if os.path.exists(out):
                os.remove(out)
            save, _ = run([zarvol, "pdfa", path, out, "--level", level, "--quiet"], 300)
            check, qpdf, worst, text, codes = -1, -1, -1.0, "-", "-"
            if os.path.exists(out):
                check, listing = run([zarvol, "check", out, "--level", level], 300)
                found = sorted({int(m.group(1)) for m in map(CODE.match, listing.splitlines()) if m})
                codes = ",".join(map(str, found)) if found else "-"
                qpdf, _ = run(["qpdf", "--check", out], 120)
                text = lint(script, out, level.split("_")[1])
                after = render(out, 30, "pdftoppm", folder, "out")
                if before and after is not None:
                    worst = 99.0
                    for index, page in enumerate(before):
                        worst = min(worst, psnr(page, after[index] if index < len(after) else None))
                    if len(after) != len(before):
                        worst = 0.0
            pages = len(before) if before is not None else -1
            rows.append([path, level, save, check, qpdf, worst, pages, text, codes])
    return rows


def pdf_files(paths, every):
    """The files named, and every K-th of the folders' files in sorted order."""
    named, found = [], []
    for path in paths:
        if os.path.isdir(path):
            for top, _, names in os.walk(path):
                found += [os.path.join(top, n) for n in names if n.lower().endswith(".pdf")]
        else:
            named.append(path)
    return named + [path for path in sorted(found)[::every] if path not in named]


def broken(row):
    """What a judge objects to in the output of a save that returned 0."""
    _, _, save, check, qpdf, worst, pages, text, codes = row
    if save != 0:
        return []
    why = []
    if check != 0:
        why.append("check %d (%s)" % (check, codes))
    if qpdf != 0:
        why.append("qpdf --check %d" % qpdf)
    if text != "-":
        why.append("lint: " + text)
    if pages > 0 and worst < MIN_PSNR:
        why.append("PSNR %.2f" % worst)
    return why


def main():
    args = sys.argv[1:]
    jobs, every = 1, 1
    for flag in ("--jobs", "--every"):
        if flag in args:
            at = args.index(flag)
            value = int(args[at + 1])
            del args[at:at + 2]
            if flag == "--jobs":
                jobs = max(1, min(MAX_JOBS, value))
            else:
                every = max(1, value)
    zarvol, script, levels, paths = args[0], args[1], args[2].split(","), args[3:]
    tasks = [(zarvol, script, levels, path) for path in pdf_files(paths, every)]
    rows = []
    with multiprocessing.Pool(jobs) as pool:
        for file_rows in pool.imap(judge, tasks):
            for row in file_rows:
                rows.append(row)
                shown = row[:5] + ["%.2f" % row[5]] + row[6:]
                print("\t".join(["row"] + [str(f).replace("\t", " ") for f in shown]), flush=True)

    print("%-8s %6s %6s %6s %6s %7s %7s %7s %7s" %
          ("level", "files", "save 0", "-1", "other", "check", "qpdf", "lint", "pixels"))
    for level in levels:
        mine = [r for r in rows if r[1] == level]
        saved = [r for r in mine if r[2] == 0]
        print("%-8s %6d %6d %6d %6d %7d %7d %7d %7d" % (
            level, len(mine), len(saved), sum(r[2] == 255 for r in mine), sum(r[2] not in (0, 255) for r in mine),
            sum(r[3] != 0 for r in saved), sum(r[4] != 0 for r in saved), sum(r[7] != "-" for r in saved),
            sum(r[6] > 0 and r[5] < MIN_PSNR for r in saved)))
    for row in rows:
        why = broken(row)
        if why:
            print("broken\t%s\t%s\t%s" % (row[0], row[1], "; ".join(why)))
    for row in rows:
        if row[2] != 0:
            print("left\t%s\t%s\tsave %d\t%s" % (row[0], row[1], row[2], row[8]))


if __name__ == "__main__":
    main()
