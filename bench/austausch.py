#!/usr/bin/env python3
"""A change to the wire, two builds side by side in one run: the window-less
panel against the simulator with the line's timing (4800 baud), a raw
client on the control socket.

1. a motor request to its letter on the wire, asked at random phases of
   the cycle;
2. the cycle's period on the wire (EY to EY) while a client changes a
   motor ten times a second, against the wire's floor for one cycle.

    python3 bench/austausch.py BEFORE AFTER     # two build folders

Prints a Markdown table and one JSON line. Not a test: it only reports.
"""

import json
import os
import random
import socket
import statistics
import sys
import threading
import time

HIER = os.path.dirname(os.path.abspath(__file__))
QUELLEN = os.path.dirname(HIER)
sys.path[:0] = [os.path.join(QUELLEN, "tests", "python")]

import umgebung  # noqa: E402

RUNDEN = int(os.environ.get("BX_RUNDEN", "60"))
# One cycle of one interface on the wire: 66 bytes of 10 bits at 4800 baud.
BODEN_MS = 66 * 10 * 1000 / 4800
# One motor command and its reply: 4 of those bytes.
MOTOR_MS = 4 * 10 * 1000 / 4800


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


def quantil(werte, q):
    werte = sorted(werte)
    return werte[min(len(werte) - 1, int(round(q * (len(werte) - 1))))]


def messen(build, zufall):
    umgebung.BXSIM = os.path.join(build, "sim", "bautrix-sim")
    umgebung.BXUSB = os.path.join(build, "app", "bautrix-usb")
    sim = umgebung.Simulator()
    panel = umgebung.Pultprozess(sim)
    try:
        assert panel.bereit(), panel.meldungen.kopie()
        sim.steuern("timing on")
        roh = Roh(panel.adresse)
        zeiten = []
        zustand = "a"
        for _ in range(RUNDEN):
            zustand = "r" if zustand == "a" else "a"
            ab = len(sim.leitung())
            # Anywhere in the cycle.
            time.sleep(zufall.uniform(0.0, 0.3))
            beginn = time.monotonic()
            roh.motor(1, zustand)
            i = sim.warte_auf_leitung("COM2 M1" + zustand, ab=ab)
            if i is not None:
                zeiten.append((sim.zeitpunkt(i) - beginn) * 1000)
        # Ten changes a second, for ten seconds: the cycles' period.
        ende = threading.Event()

        def treiber():
            z = "a"
            while not ende.is_set():
                z = "r" if z == "a" else "a"
                roh.motor(2, z)
                ende.wait(0.1)

        ab = len(sim.leitung())
        t = threading.Thread(target=treiber)
        t.start()
        time.sleep(10)
        ende.set()
        t.join()
        leitung = sim.leitung()
        ey = [sim.zeitpunkt(i) for i in range(ab, len(leitung)) if leitung[i] == "COM2 EY"]
        perioden = [(b - a) * 1000 for a, b in zip(ey, ey[1:])]
        extra = sum(1 for z in leitung[ab:] if z.startswith("COM2 M2")) - len(ey)
        roh.schliessen()
        return zeiten, perioden, extra / max(1, len(ey))
    finally:
        panel.beenden()
        sim.beenden()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    builds = {"before": os.path.abspath(sys.argv[1]), "after": os.path.abspath(sys.argv[2])}
    zufall = random.Random(43)
    ergebnis = {}
    print("| build | n | change to wire p50 | p90 | max | cycle period p50 | p90 | / floor | extra commands a cycle | / floor with them |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    for name, build in builds.items():
        zeiten, perioden, extra = messen(build, zufall)
        p50 = statistics.median(perioden)
        mit = BODEN_MS + extra * MOTOR_MS
        print(
            "| %s | %d of %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.3f | %.2f | %.3f |"
            % (name, len(zeiten), RUNDEN, statistics.median(zeiten), quantil(zeiten, 0.9), max(zeiten), p50,
               quantil(perioden, 0.9), p50 / BODEN_MS, extra, p50 / mit)
        )
        ergebnis[name] = {
            "wire_p50_ms": round(statistics.median(zeiten), 1),
            "wire_p90_ms": round(quantil(zeiten, 0.9), 1),
            "wire_max_ms": round(max(zeiten), 1),
            "period_p50_ms": round(p50, 1),
            "period_p90_ms": round(quantil(perioden, 0.9), 1),
            "period_over_floor": round(p50 / BODEN_MS, 3),
            "extra_commands_per_cycle": round(extra, 2),
            "period_over_floor_with_extras": round(p50 / mit, 3),
        }
    print("\nfloor: %.1f ms a cycle (66 bytes at 4800 baud)" % BODEN_MS)
    print(json.dumps(ergebnis))


if __name__ == "__main__":
    main()
