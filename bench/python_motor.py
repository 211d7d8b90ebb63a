#!/usr/bin/env python3
"""The module bautrix against the window-less panel and the simulator:

1. the first program of docs/python.md, run as a teacher copies it, with
   the simulator's wire log from its first motor command to its last;
2. a motor request to its letter on the wire, three ways in one run,
   interleaved: pult.motor(), bautrix-ctl motor, and a raw JSON line on
   the control socket, with and without the line's timing.

    python3 bench/python_motor.py [BUILD]      # BUILD: build-release

Prints Markdown tables and one JSON line. Not a test: it only reports.
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import time

HIER = os.path.dirname(os.path.abspath(__file__))
QUELLEN = os.path.dirname(HIER)
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(QUELLEN, "build-release"))
os.environ.setdefault("BXSIM_PATH", os.path.join(BUILD, "sim", "bautrix-sim"))
os.environ.setdefault("BXUSB_PATH", os.path.join(BUILD, "app", "bautrix-usb"))
os.environ.setdefault("BXCTL_PATH", os.path.join(BUILD, "ctl", "bautrix-ctl"))
sys.path[:0] = [os.path.join(QUELLEN, "python"), os.path.join(QUELLEN, "tests", "python")]

import bautrix  # noqa: E402
import umgebung  # noqa: E402

RUNDEN = int(os.environ.get("BX_RUNDEN", "40"))


def erstes_programm():
    sys.path.insert(0, os.path.join(QUELLEN, "tests", "python"))
    from test_wachhund import erster_block

    programm = erster_block(os.path.join(QUELLEN, "docs", "python.md"), "import bautrix")
    sim = umgebung.Simulator()
    panel = umgebung.Pultprozess(sim)
    try:
        assert panel.bereit(), panel.meldungen.kopie()
        ab = len(sim.leitung())
        kind = umgebung.python("-c", programm, BAUTRIX_CONTROL=panel.adresse)
        an = sim.warte_auf_leitung("COM2 M1r", ab=ab)
        assert an is not None
        # Two cycles with the motor running, then the switch closes.
        ey = sim.warte_auf_leitung("COM2 EY", ab=an)
        sim.warte_auf_leitung("COM2 EY", ab=ey + 1)
        sim.steuern("input 2 3 1")
        ausgabe, fehler = kind.communicate(timeout=30)
        aus = sim.warte_auf_leitung("COM2 M1a", ab=an)
        ende = sim.warte_auf_leitung("COM2 EY", ab=aus)
        # From the cycle before the one with M1r.
        vorher = max(i for i, z in enumerate(sim.leitung()[: an]) if z == "COM2 M1a")
        leitung = sim.leitung()[vorher : ende + 1]
    finally:
        panel.beenden()
        sim.beenden()
    print("## The first program of docs/python.md\n")
    print("```python\n" + programm + "```\n")
    print("exit status %d, stdout %r, stderr %r\n" % (kind.returncode, ausgabe.decode(), fehler.decode()))
    print("The simulator's wire log (`bautrix-sim --log`), one cycle a line, from the cycle before `M1r`")
    print("to the first with `M1a`:\n")
    zyklen = []
    for zeile in leitung:
        if zeile.startswith("COM2 M1") or not zyklen:
            zyklen.append([])
        zyklen[-1].append(zeile.split(" ", 1)[1])
    print("\n".join("    COM2 " + " ".join(z) for z in zyklen if len(z) == 14 and z[0].startswith("M")) + "\n")


class Roh:
    """A raw client: JSON lines on the socket, nothing else."""

    def __init__(self, adresse):
        self.s = socket.socket(socket.AF_UNIX)
        self.s.connect(adresse)
        self.f = self.s.makefile("rwb")
        self.f.readline()
        self.nr = 0

    def motor(self, nr, richtung):
        self.nr += 1
        self.f.write(json.dumps({"cmd": "motor", "nr": nr, "dir": richtung, "id": self.nr}).encode() + b"\n")
        self.f.flush()
        while json.loads(self.f.readline()).get("id") != self.nr:
            pass

    def schliessen(self):
        self.f.close()
        self.s.close()


def latenzen(timing):
    sim = umgebung.Simulator()
    panel = umgebung.Pultprozess(sim)
    try:
        assert panel.bereit(), panel.meldungen.kopie()
        if timing:
            sim.steuern("timing on")
        pult = bautrix.Pult(panel.adresse, wachhund=0)
        roh = Roh(panel.adresse)

        def ctl(nr, richtung):
            subprocess.run(
                [os.environ["BXCTL_PATH"], "--control", panel.adresse, "motor", str(nr), richtung],
                check=True,
                stdout=subprocess.DEVNULL,
            )

        wege = [("pult.motor()", pult.motor), ("bautrix-ctl motor", ctl), ("raw socket", roh.motor)]
        zeiten = {name: [] for name, _ in wege}
        zustand = "a"
        for runde in range(RUNDEN):
            for name, aufruf in wege:
                zustand = "r" if zustand == "a" else "a"
                ab = len(sim.leitung())
                # Each starts at another point of the cycle, as a program's
                # requests do.
                time.sleep(0.0137 * (runde % 11))
                beginn = time.monotonic()
                aufruf(1, zustand)
                i = sim.warte_auf_leitung("COM2 M1" + zustand, ab=ab)
                if i is None:
                    continue
                zeiten[name].append((sim.zeitpunkt(i) - beginn) * 1000)
        pult.schliessen()
        roh.schliessen()
        return zeiten
    finally:
        panel.beenden()
        sim.beenden()


def quantil(werte, q):
    werte = sorted(werte)
    return werte[min(len(werte) - 1, int(round(q * (len(werte) - 1))))]


def main():
    erstes_programm()
    ergebnis = {}
    for timing in (True, False):
        zeiten = latenzen(timing)
        titel = "with the line's timing (4800 baud)" if timing else "without line timing"
        print("## A motor request to its letter on the wire, %s\n" % titel)
        print("| way | n | p50 | p90 | max |\n| --- | --- | --- | --- | --- |")
        for name, werte in zeiten.items():
            print(
                "| %s | %d of %d | %.1f ms | %.1f ms | %.1f ms |"
                % (name, len(werte), RUNDEN, statistics.median(werte), quantil(werte, 0.9), max(werte))
            )
            ergebnis["%s, %s" % (name, "timing" if timing else "no timing")] = {
                "p50_ms": round(statistics.median(werte), 2),
                "p90_ms": round(quantil(werte, 0.9), 2),
            }
        print()
    print(json.dumps(ergebnis, ensure_ascii=False))


if __name__ == "__main__":
    main()
