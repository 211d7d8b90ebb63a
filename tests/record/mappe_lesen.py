#!/usr/bin/env python3
"""Reads a workbook back with openpyxl and prints what a test compares, as
JSON: the sheets, the data sheet's header, its rows (each cell's value and
type), the frozen cell, the charts with their series, and the second
sheet's rows."""
import json
import sys

import openpyxl

mappe = openpyxl.load_workbook(sys.argv[1])
daten = mappe.worksheets[0]
zeilen = []
for zeile in daten.iter_rows(min_row=2, values_only=True):
    zeilen.append([[w, type(w).__name__] for w in zeile])
diagramme = []
for d in daten._charts:
    diagramme.append({"art": d.tagname, "reihen": len(d.series)})
print(json.dumps({
    "blaetter": mappe.sheetnames,
    "kopf": [c.value for c in daten[1]],
    "kopf_fett": all(c.font.b for c in daten[1]),
    "fixiert": daten.freeze_panes,
    "zeilen": zeilen,
    "diagramme": diagramme,
    "angaben": [[a, b] for a, b in mappe.worksheets[1].iter_rows(values_only=True)],
}, ensure_ascii=False, default=str))
