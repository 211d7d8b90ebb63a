#!/usr/bin/env python3
"""Opens recordings in LibreOffice Calc as a German user would and counts
the cells that hold what was recorded.

tabelle_pruefen.py PROFIL_ORDNER AUSGABE_ORDNER DATEI.csv...

Each file is imported headless with the import dialog's options as they
stand in a fresh profile on a German system (see IMPORTE), converted to
.xlsx and read back with openpyxl; the values recorded come from the file
itself, read by the rules the panel writes it by (comma and decimal point,
or semicolon and decimal comma). Prints one JSON object: per file and
import, the cells right and the cells recorded.
"""
import csv
import json
import os
import subprocess
import sys

import openpyxl

# The CSV filter's options, as LibreOffice's text import dialog shows them
# on first use: separators, text delimiter ("), character set (76: UTF-8),
# first line 1, no column types, language, quoted field as text (off),
# detect special numbers (off). Language 1031 is "Standard – Deutsch
# (Deutschland)", the dialog's default where the interface is German;
# 1033 is English (USA), the one to choose by hand for the standard format.
IMPORTE = {
    # What the dialog offers on first use: tab, comma and semicolon.
    "Dialog": "9/44/59,34,76,1,,1031,false,false",
    # The CSV filter's own default without the dialog: the comma only.
    "Vorgabe": "44,34,76,1,,1031,false,false",
    # The dialog with its language set to English (USA).
    "Dialog, Sprache Englisch": "9/44/59,34,76,1,,1033,false,false",
}


def erwartet(pfad):
    with open(pfad, encoding="utf-8-sig", newline="") as f:
        erste = f.readline()
        sep = ";" if erste.startswith("zeit_s;") else ","
        f.seek(0)
        text = f.read()
    if text.startswith("\ufeff"):
        text = text[1:]
    zeilen = list(csv.reader(text.splitlines(), delimiter=sep, quotechar='"'))
    werte = []
    for z in zeilen:
        w = []
        for feld in z:
            if feld == "":
                w.append(None)
                continue
            zahl = feld.replace(",", ".") if sep == ";" else feld
            try:
                w.append(float(zahl))
            except ValueError:
                w.append(feld)
        werte.append(w)
    return werte


def gleich(soll, ist):
    if soll is None:
        return ist is None or ist == ""
    if isinstance(soll, float):
        return isinstance(ist, (int, float)) and not isinstance(ist, bool) and abs(ist - soll) < 1e-9
    return ist == soll


def pruefen(profil, aus, pfad, optionen):
    name = os.path.splitext(os.path.basename(pfad))[0]
    ziel = os.path.join(aus, name + ".xlsx")
    if os.path.exists(ziel):
        os.remove(ziel)
    subprocess.run(
        ["soffice", "-env:UserInstallation=file://" + os.path.abspath(profil), "--headless",
         "--infilter=Text - txt - csv (StarCalc):" + optionen, "--convert-to", "xlsx", "--outdir", aus, pfad],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
    blatt = openpyxl.load_workbook(ziel).active
    soll = erwartet(pfad)
    richtig = gesamt = 0
    for r, zeile in enumerate(soll):
        for c, wert in enumerate(zeile):
            gesamt += 1
            if gleich(wert, blatt.cell(row=r + 1, column=c + 1).value):
                richtig += 1
    return {"richtig": richtig, "gesamt": gesamt}


def main():
    profil, aus, dateien = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(aus, exist_ok=True)
    ergebnis = {}
    for pfad in dateien:
        ergebnis[os.path.basename(pfad)] = {
            art: pruefen(profil, aus, pfad, optionen) for art, optionen in IMPORTE.items()}
    print(json.dumps(ergebnis, ensure_ascii=False))


if __name__ == "__main__":
    main()
