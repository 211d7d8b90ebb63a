#!/usr/bin/env python3
"""Turn motor 1 right until input 1 closes, then switch it off.

An example of driving a running bautrix-usb (with its window or with
--headless) through its control socket, with nothing but Python 3's
standard library. Copy it and change what it does.

    python3 motor_bis_taster.py [ADDRESS]

ADDRESS is the control socket; by default $BAUTRIX_CONTROL, otherwise the
panel's default, $XDG_RUNTIME_DIR/bautrix-usb/control.

The watchdog of 500 ms makes the panel switch motor 1 off by itself if this
script dies or stops sending for that long, so the script asks for the
inputs at least every 100 ms.
"""

import json
import os
import socket
import sys
import time


def standard_adresse():
    laufzeit = os.environ.get("XDG_RUNTIME_DIR") or "/tmp/runtime-" + os.environ.get("USER", "")
    return os.path.join(laufzeit, "bautrix-usb", "control")


class Pult:
    """One connection to the panel: a request out, its reply back."""

    def __init__(self, adresse, frist=5.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(frist)  # no answer within 5 s is no panel
        self.sock.connect(adresse)
        self.zeilen = self.sock.makefile("rb")
        self.naechste_id = 1
        hallo = self.lesen()
        if hallo.get("event") != "hello" or hallo.get("protocol") != 1:
            raise ConnectionError("kein Steuerpult mit Protokoll 1: %r" % hallo)

    def lesen(self):
        zeile = self.zeilen.readline(65536)
        if not zeile:
            raise ConnectionError("das Steuerpult hat die Verbindung beendet")
        return json.loads(zeile)

    def frage(self, cmd, **werte):
        anfrage = dict(werte, cmd=cmd, id=self.naechste_id)
        self.naechste_id += 1
        self.sock.sendall((json.dumps(anfrage) + "\n").encode("utf-8"))
        while True:
            antwort = self.lesen()
            if antwort.get("id") == anfrage["id"] and "ok" in antwort:
                if not antwort["ok"]:
                    raise RuntimeError("%s: %s" % (antwort["error"], antwort["message"]))
                return antwort
            # anything else is an event; this script does not watch


def main():
    adresse = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("BAUTRIX_CONTROL") or standard_adresse()
    try:
        pult = Pult(adresse)
    except OSError as fehler:
        print("kein Steuerpult unter %s: %s" % (adresse, fehler), file=sys.stderr)
        return 3
    try:
        pult.frage("watchdog", ms=500)
        pult.frage("motor", nr=1, dir="r")
        while pult.frage("read").get("E1") != 1:  # 1: closed; None: not valid this cycle
            time.sleep(0.1)
        pult.frage("motor", nr=1, dir="a")
    except RuntimeError as fehler:
        print("abgelehnt: %s" % fehler, file=sys.stderr)
        return 1
    print("E1 geschlossen, Motor 1 aus")
    return 0


if __name__ == "__main__":
    sys.exit(main())
