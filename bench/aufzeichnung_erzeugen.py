#!/usr/bin/env python3
"""Writes a recording as the panel writes it, for the benchmarks and the
spreadsheet tests: N seconds of cycles at a given rate, one interface, in
either format, with the codes' header or a model's names and units.

aufzeichnung_erzeugen.py OUT.csv SEKUNDEN [--rate 7] [--excel] [--namen]
"""
import argparse
import math

p = argparse.ArgumentParser()
p.add_argument("aus")
p.add_argument("sekunden", type=float)
p.add_argument("--rate", type=float, default=7.0)
p.add_argument("--excel", action="store_true")
p.add_argument("--namen", action="store_true")
a = p.parse_args()

sep = ";" if a.excel else ","
codes = ["E%d" % i for i in range(1, 9)] + ["EX", "EY"] + ["M%d" % i for i in range(1, 5)]
namen = list(codes)
if a.namen:
    namen[0], namen[1] = "oben", "unten"
    namen[8], namen[9] = "Temperatur [°C]", "Licht"


def dezimal(x, stellen):
    t = ("%." + str(stellen) + "f") % x
    if stellen == 4:
        t = t.rstrip("0").rstrip(".")
    if a.excel and "." in t:
        return '"' + t.replace(".", ",") + '"'
    return t


with open(a.aus, "w", encoding="utf-8", newline="\n") as f:
    if a.excel:
        f.write("\ufeff")
    f.write("zeit_s" + sep + sep.join(namen) + "\n")
    n = int(a.sekunden * a.rate)
    for i in range(n):
        t = i / a.rate
        felder = [dezimal(t, 3)]
        felder += ["1" if (i // (7 + k)) % 2 else "0" for k in range(8)]
        roh_x = int(512 + 400 * math.sin(t / 30.0))
        if i % 97 == 13:
            felder.append("")  # a reading that failed its check
        elif a.namen:
            felder.append(dezimal(roh_x * 0.1 - 10, 4))  # scaled, °C
        else:
            felder.append(str(roh_x))
        felder.append(str(int(300 + 200 * math.cos(t / 11.0))))
        felder += ["r" if (i // 50) % 3 == 1 else "l" if (i // 50) % 3 == 2 else "a", "a", "a", "a"]
        f.write(sep.join(felder) + "\n")
