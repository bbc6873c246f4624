#!/usr/bin/env python3
"""Writes a reproducible folder of odd spectrum files for checking band power against the anchor.

400 files of about 60 written rows around 440-464 nm, with odd rows mixed in (signs, blanks,
exponents, hex floats, inf/nan, NUL bytes, long numbers, CR, text) and odd counts on the first line
(0, negative, beyond an int, not a number, followed by text), some without their last line feed;
and two files that cannot be read. Compare, for example:

    bench/bandpower_oddfiles.py DIR
    /usr/bin/python3 bandpower_numpy.py -c 452 -w 10 --exact DIR > a.txt
    build/release/bench/bench_bandpower --folder DIR -c 452 -w 10 > b.txt && cmp a.txt b.txt

Usage: bandpower_oddfiles.py DIR
"""
import os
import random
import sys

ODD_ROWS = [
    "450.12,0.87", "  9.50,2.50", "450.12,-0.87", "-0.00,-0.00", "+1.50,+2.25", "450,1", "450.,1.",
    ".5,.25", "00000450.120000,0000.870000", "451.5,2\r", "451.5,2 trailing", "451.5,2,3",
    "\t451.5,2", "\v451.5,2", "451.5, 2", "451.5 ,2", "++1,2", "451,+", "451e0,2", "4.51E2,2.5e+2",
    "451e,2", "451e+,2", "451,2e", "0x1p8,0x10", "0x,1", "0X1.C3P8,1", "inf,nan", "-INF,+nan",
    "infinity,1", "nan(123),1", "451,nan()", "451.000000059604644775390625,1", "451,16777217",
    "451,98765432109876543210.123456789012345678901", "451,1e39", "451,1e-50",
    "451,0.000000000000000000000000000000000000011754942", "", " ", "451.5", "451.5,", ",2", "1;2",
    "451,x", "451\x00,2", "451,2\x00 3", "\xd9\xa1,\xd9\xa2", "451.5,2\xff", "452." + "0" * 300 + ",1",
    "449.9999999999999999999,1", "455.00000001,1", "454.99999999,3",
]
COUNTS = ["2000", "40", "0", "-3", "99999999999", "4294967297", "x", "  +30", "30x", "1.5e1", "2000\r"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(5)
    for k in range(400):
        lines = []
        for i in range(60):
            x = 440 + i * 0.4 + rnd.random() * 0.01
            lines.append("%5.2f,%1.2f" % (x, rnd.uniform(-1, 5)))
        for _ in range(rnd.randint(0, 8)):
            lines.insert(rnd.randint(0, len(lines)), rnd.choice(ODD_ROWS))
        text = rnd.choice(COUNTS) + "\n" + "\n".join(lines) + rnd.choice(["\n", "", "\n\n"])
        with open(os.path.join(out, "f%03d.csv" % k), "wb") as fh:
            fh.write(text.encode("latin-1"))
    with open(os.path.join(out, "g_short.csv"), "wb") as fh:
        fh.write(b"1\n1,2")
    with open(os.path.join(out, "g_nul.csv"), "wb") as fh:
        fh.write(b"\x002\n451,2\n")


if __name__ == "__main__":
    main()
