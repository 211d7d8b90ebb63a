#!/usr/bin/env python3
"""Every manual page fits an 80-column terminal: formatted as man(1) does
for MANWIDTH=80, no line is wider than 80 characters."""
import os
import pathlib
import subprocess
import sys

BREITE = 80
seiten = sorted(pathlib.Path(sys.argv[1]).glob("*.[17]"))
if not seiten:
    sys.exit("no manual pages in " + sys.argv[1])
umgebung = dict(os.environ, MANWIDTH=str(BREITE), LANG="C.UTF-8", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
zu_breit = 0
for seite in seiten:
    text = subprocess.run(["man", "-l", str(seite)], env=umgebung, capture_output=True, text=True, check=True).stdout
    if not text.strip():
        print(f"{seite.name}: man printed nothing")
        zu_breit += 1
    for nr, zeile in enumerate(text.splitlines(), 1):
        if len(zeile) > BREITE:
            print(f"{seite.name}:{nr}: {len(zeile)} columns: {zeile.strip()}")
            zu_breit += 1
    print(f"{seite.name}: checked")
sys.exit(1 if zu_breit else 0)
