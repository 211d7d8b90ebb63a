#!/usr/bin/env python3
"""Turn motor 1 right until input 1 closes, then switch it off.

An example of driving a running bautrix-usb (with its window or with
--headless) through its control socket, with nothing but Python 3's
standard library and without the module bautrix: the protocol by hand, as
a client in another language speaks it. For Python programs,
motor_bis_taster.py does the same with the module.

    python3 motor_bis_taster_socket.py [ADDRESS]

ADDRESS is the control socket; by default $BAUTRIX_CONTROL, otherwise the
panel's default, $XDG_RUNTIME_DIR/bautrix-usb/control. A name without a
slash is a socket in that same folder, as for the panel's --control and
bautrix-ctl.

It ends with 0 once input 1 has closed; with 1 when the panel refuses (for
example because it is no longer connected to the interface) and 3 when
there is no panel or it has gone, each with one line on standard error.

The watchdog of 500 ms makes the panel switch motor 1 off by itself if this
script dies or stops sending for that long, so the script asks for the
inputs at least every 100 ms.
"""

import json
import os
import pwd
import socket
import sys
import time


def pult_ordner():
    """The panel's private folder: in $XDG_RUNTIME_DIR, or where that is not
    set, in runtime-<user name> in $TMPDIR (by default /tmp), as Qt picks it."""
    laufzeit = os.environ.get("XDG_RUNTIME_DIR")
    if not laufzeit:
        try:
            benutzer = pwd.getpwuid(os.getuid()).pw_name
        except KeyError:
            benutzer = ""
        laufzeit = os.path.join(os.path.normpath(os.environ.get("TMPDIR") or "/tmp"), "runtime-" + benutzer)
    return os.path.join(laufzeit, "bautrix-usb")


def adresse_aufloesen(adresse):
    """A bare name (no slash) is a socket in the panel's folder."""
    return adresse if "/" in adresse else os.path.join(pult_ordner(), adresse)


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
            raise ConnectionError("kein Pult mit Protokoll 1: %r" % hallo)

    def lesen(self):
        zeile = self.zeilen.readline(65536)
        if not zeile:
            raise ConnectionError("das Pult hat die Verbindung beendet")
        return json.loads(zeile)

    def frage(self, cmd, harmlos=(), **werte):
        """The reply to one request; a refusal raises RuntimeError, unless
        its code is among `harmlos`."""
        anfrage = dict(werte, cmd=cmd, id=self.naechste_id)
        self.naechste_id += 1
        self.sock.sendall((json.dumps(anfrage) + "\n").encode("utf-8"))
        while True:
            antwort = self.lesen()
            if antwort.get("id") == anfrage["id"] and "ok" in antwort:
                if not antwort["ok"] and antwort["error"] not in harmlos:
                    raise RuntimeError("%s: %s" % (antwort["error"], antwort["message"]))
                return antwort
            # anything else is an event; this script does not watch


def main():
    adresse = adresse_aufloesen(
        sys.argv[1] if len(sys.argv) > 1 else os.environ.get("BAUTRIX_CONTROL") or "control")
    try:
        pult = Pult(adresse)
    except (OSError, ValueError) as fehler:
        print("kein Pult unter %s: %s" % (adresse, fehler), file=sys.stderr)
        return 3
    try:
        pult.frage("watchdog", ms=500)
        pult.frage("motor", nr=1, dir="r")
        # 1: closed; None: not valid this cycle, or no cycle yet since the
        # panel connected. A refusal (the panel is no longer connected, say)
        # ends the loop as RuntimeError.
        while pult.frage("read", harmlos=("no_reading",)).get("E1") != 1:
            time.sleep(0.1)
        pult.frage("motor", nr=1, dir="a")
    except RuntimeError as fehler:
        print("abgelehnt: %s" % fehler, file=sys.stderr)
        return 1
    except (OSError, ValueError) as fehler:
        # The panel has gone (ended, killed) or answers no more; with the
        # connection the watchdog switched motor 1 off, if there was a panel.
        print("Pult unter %s nicht mehr da: %s" % (adresse, fehler), file=sys.stderr)
        return 3
    print("E1 geschlossen, Motor 1 aus")
    return 0


if __name__ == "__main__":
    sys.exit(main())
