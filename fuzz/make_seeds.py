#!/usr/bin/env python3
"""Writes the fuzz target's seed inputs for the dense input classes into fuzz/seeds/.

Each seed is a header (options, cuts, repeats, as translator_fuzz.cpp reads them) and a
text of one class; the text is repeated so that the output passes the buffer size, and cut
near the block size. Run from anywhere: python3 fuzz/make_seeds.py
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")

PC, MAC, UNIX, ODD = 0, 1, 2, 3
NUL, TAB, STOP = 4, 8, 16
UTF16LE, UTF16BE, UTF32LE, UTF32BE, DETECT = 1 << 5, 2 << 5, 3 << 5, 4 << 5, 5 << 5


def seed(name, options, text, cuts=(65536, 65537), repeats=0xFF):
    header = bytes([options, len(cuts), repeats])
    for cut in cuts:
        header += bytes([cut & 0xFF, (cut >> 8) & 0xFF, (cut >> 16) & 0xFF])
    with open(os.path.join(SEEDS, name), "wb") as f:
        f.write(header + text)


def main():
    os.makedirs(SEEDS, exist_ok=True)
    rng = random.Random(20261215)
    text = bytes(rng.choice(b"abcdefgh  ") for _ in range(40)) + b"\r\n"
    seed("short-lines-to-unix", UNIX, b"ab\r\n" * 1000)
    seed("short-lines-to-pc", PC, b"ab\r\n" * 1000)
    seed("short-lines-lf-cr-to-mac", MAC, b"x\n\r" * 1000)
    seed("tabs-to-blanks", PC | TAB, b"a\tb\t" * 1000)
    seed("all-nul-stripped", PC | NUL, bytes(4000))
    seed("utf16le-stripped-to-unix", UNIX | NUL, bytes(b for c in text * 40 for b in (c, 0)))
    seed("utf16le-stripped-to-pc", PC | NUL, bytes(b for c in text * 40 for b in (c, 0)))
    seed("lf-only-to-pc", PC, b"\n" * 4000)
    seed("lf-only-to-unix", UNIX, b"\n" * 4000)
    seed("cr-only-to-odd-ball", ODD, b"\r" * 4000)
    seed("cr-lf-random-to-pc", PC, bytes(rng.choice(b"\r\n") for _ in range(4000)))
    seed("keys-random-all-options", ODD | NUL | TAB, bytes(rng.choice(b"\r\n\t\0") for _ in range(4000)))
    keys = bytearray(rng.choice(b"\r\n\t\0") for _ in range(4000))
    keys[3000] = 0x1A
    seed("keys-random-stop-at-ctrl-z", UNIX | NUL | TAB | STOP, bytes(keys))
    mixed = bytearray()
    while len(mixed) < 4000:
        mixed += bytes(rng.choice(b"\r\n\r\n\t\0a") for _ in range(rng.randrange(200)))
        mixed += bytes(rng.choice(b"abcdefghijklmnop") for _ in range(rng.randrange(200)))
    seed("dense-and-sparse-by-turns", PC | NUL | TAB, bytes(mixed[:4000]))
    # Wide text: lines of several scripts with keys and look-alike units, in each encoding,
    # with and without a mark, cut inside code units near the block size.
    wide = ("caf\u00e9 \u041f\u0440\u0438 \u4e0a\u4e2d\u0d0a\u0a0d \U0001f600\t"
            "\r\n\n\r\r\n\u0000\u001a")
    for name, codec, flag in (("utf16le", "utf-16-le", UTF16LE), ("utf16be", "utf-16-be", UTF16BE),
                              ("utf32le", "utf-32-le", UTF32LE), ("utf32be", "utf-32-be", UTF32BE)):
        text = (wide * 40).encode(codec)
        seed("wide-" + name + "-to-pc", flag | PC | NUL | TAB, text, cuts=(65535, 65537))
        seed("wide-" + name + "-odd-end-to-unix", flag | UNIX | STOP, text + b"\x0d", cuts=(65533,))
        marked = ("\ufeff" + wide * 40).encode(codec)
        seed("wide-" + name + "-marked-detected-to-odd-ball", DETECT | ODD | NUL, marked,
             cuts=(1, 3, 65538))


if __name__ == "__main__":
    main()
