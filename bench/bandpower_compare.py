#!/usr/bin/env python3
"""Band power: the numpy anchor and bench_bandpower side by side, on the same folders.

For each folder size (default 100, 1,000 and 10,000 files of 2,000 points, made once with the
anchor's gen_spectra.py), checks that `bench_bandpower --folder` prints exactly what
`bandpower_numpy.py --exact` prints, then measures in interleaved rounds: per round and size, one
anchor run (its "read+parse+band" figure, after its imports), one program run with the threads it
chooses and one with a single thread (each one press of "Calculate" in a fresh process). Prints a
Markdown table of the medians.

Usage: bench/bandpower_compare.py --bench build/release/bench/bench_bandpower \\
           [--anchor-dir DIR] [--data DIR] [--rounds 7] [--sizes 100 1000 10000]

The anchor's folder lies outside the repository: by default shared/bandpower beside the checkout
(../shared/bandpower from the checkout's top folder); --anchor-dir names another.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

PYTHON = "/usr/bin/python3"  # the interpreter that has python3-numpy
ANCHOR_TIME = re.compile(r"read\+parse\+band ([0-9.]+) ms")
PROGRAM_TIME = re.compile(r"calculate ms: median ([0-9.]+)")
CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_ANCHOR_DIR = os.path.join(os.path.dirname(CHECKOUT), "shared", "bandpower")


def run(argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", required=True, help="the bench_bandpower executable")
    ap.add_argument("--anchor-dir", default=DEFAULT_ANCHOR_DIR,
                    help="folder of bandpower_numpy.py and gen_spectra.py, outside the repository "
                         "(default: ../shared/bandpower beside the checkout, %(default)s)")
    ap.add_argument("--data", help="folder for the spectrum folders (default: a new temporary one)")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--sizes", type=int, nargs="+", default=[100, 1000, 10000])
    ap.add_argument("-c", "--centre", type=int, default=450)
    ap.add_argument("-w", "--width", type=int, default=10)
    a = ap.parse_args()

    anchor = os.path.join(a.anchor_dir, "bandpower_numpy.py")
    if not os.path.isfile(anchor):
        sys.exit("no anchor at %s: the anchor's folder lies outside the repository; name it with "
                 "--anchor-dir" % anchor)
    data = a.data or tempfile.mkdtemp(prefix="bandpower_compare_")
    band = ["-c", str(a.centre), "-w", str(a.width)]
    folders = {}
    for n in a.sizes:
        folder = os.path.join(data, "f%d" % n)
        if not os.path.isdir(folder):
            run([PYTHON, os.path.join(a.anchor_dir, "gen_spectra.py"), "-o", folder, "-f", str(n),
                 "-p", "2000"])
        folders[n] = folder
        want = run([PYTHON, anchor, *band, "--exact", folder]).stdout
        got = run([a.bench, "--folder", folder, *band]).stdout
        if want != got:
            sys.exit("%d files: bench_bandpower and the anchor differ" % n)
        print("%d files: the program's %d sums equal the anchor's" % (n, len(want.splitlines())),
              file=sys.stderr)

    load_before = " ".join("%.1f" % v for v in os.getloadavg())
    times = {n: {"anchor": [], "auto": [], "one": []} for n in a.sizes}
    for r in range(a.rounds):
        for n in a.sizes:
            err = run([PYTHON, anchor, *band, "--timing", folders[n]]).stderr
            times[n]["anchor"].append(float(ANCHOR_TIME.search(err).group(1)))
            err = run([a.bench, "--folder", folders[n], *band]).stderr
            times[n]["auto"].append(float(PROGRAM_TIME.search(err).group(1)))
            err = run([a.bench, "--folder", folders[n], *band, "--threads", "1"]).stderr
            times[n]["one"].append(float(PROGRAM_TIME.search(err).group(1)))
        print("round %d of %d done" % (r + 1, a.rounds), file=sys.stderr)

    print("| files | numpy anchor, ms | Calculate, ms | anchor / Calculate "
          "| Calculate on 1 thread, ms | anchor / 1 thread | sums |")
    print("|---:|---:|---:|---:|---:|---:|---|")
    for n in a.sizes:
        t = times[n]
        med = {k: statistics.median(v) for k, v in t.items()}
        span = {k: "%.1f-%.1f" % (min(v), max(v)) for k, v in t.items()}
        # the ratio within each round, where the runs stood side by side in time
        ratio = {k: statistics.median(x / y for x, y in zip(t["anchor"], t[k])) for k in ("auto", "one")}
        print("| %d | %.1f (%s) | %.2f (%s) | %.1fx | %.2f (%s) | %.1fx | identical |"
              % (n, med["anchor"], span["anchor"], med["auto"], span["auto"], ratio["auto"],
                 med["one"], span["one"], ratio["one"]))
    print("\nMedians of %d interleaved rounds (range in brackets); a ratio is the median of the"
          " rounds' ratios. Load average before: %s; after: %s"
          % (a.rounds, load_before, " ".join("%.1f" % v for v in os.getloadavg())))


if __name__ == "__main__":
    main()
