"""The module against a stand-in for the panel that misbehaves: silence,
garbage, endless lines, a flood of events, a connection cut mid-call, and
every refusal mapped to its exception. Each call ends, with the right
exception, within the frist the program gave."""

import json
import os
import shutil
import socket
import tempfile
import threading
import unittest

import bautrix

HALLO = b'{"event":"hello","program":"bautrix-usb","protocol":1,"version":"1.0.0"}\n'
# Short, so that a silent stand-in costs little; the bound itself is what
# is tested: the call returns at all.
FRIST = 1.5


class Standin:
    """A local server that runs `ablauf(verbindung, zeilen)` for each
    connection; `zeilen()` returns the next request as an object."""

    def __init__(self, ablauf):
        self.ordner = tempfile.mkdtemp(prefix="bx-standin-")
        self.adresse = os.path.join(self.ordner, "control")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.adresse)
        self.server.listen(4)
        self.anfragen = []
        self._ablauf = ablauf
        self._fertig = threading.Event()
        self._faden = threading.Thread(target=self._dienen, daemon=True)
        self._faden.start()

    def _dienen(self):
        while not self._fertig.is_set():
            try:
                verbindung, _ = self.server.accept()
            except OSError:
                return
            datei = verbindung.makefile("rb")

            def zeilen():
                zeile = datei.readline()
                if not zeile:
                    raise EOFError
                anfrage = json.loads(zeile)
                self.anfragen.append(anfrage)
                return anfrage

            try:
                self._ablauf(verbindung, zeilen)
            except (OSError, EOFError, ValueError):
                pass
            finally:
                datei.close()
                verbindung.close()

    def beenden(self):
        self._fertig.set()
        # Wakes the accept() that waits.
        try:
            self.server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.server.close()
        self._faden.join(10)
        shutil.rmtree(self.ordner, ignore_errors=True)


def antworte(verbindung, anfrage, **felder):
    felder.setdefault("ok", True)
    felder["id"] = anfrage.get("id")
    verbindung.sendall(json.dumps(felder).encode() + b"\n")


def gruesst_und(schritt):
    """A stand-in that greets, answers the watchdog and then does `schritt`
    with every further request."""

    def ablauf(verbindung, zeilen):
        verbindung.sendall(HALLO)
        antworte(verbindung, zeilen())  # watchdog
        while True:
            schritt(verbindung, zeilen())

    return ablauf


def ewig_warten(verbindung, *_):
    # Says nothing until the program has given up and closed.
    while verbindung.recv(4096):
        pass


class TestFeindlich(unittest.TestCase):
    def pult(self, ablauf, **args):
        s = Standin(ablauf)
        self.addCleanup(s.beenden)
        args.setdefault("frist", FRIST)
        return s, lambda: bautrix.Pult(s.adresse, **args)

    def test_beim_verbinden(self):
        faelle = [
            ("schweigt", ewig_warten, "no_answer"),
            ("unsinn", lambda v, z: v.sendall(b"\x00\xffkein json\n"), "bad_line"),
            ("kein objekt", lambda v, z: v.sendall(b"[1,2]\n"), "bad_line"),
            ("protokoll 2", lambda v, z: v.sendall(HALLO.replace(b'"protocol":1', b'"protocol":2')), "bad_line"),
            ("lange zeile", lambda v, z: v.sendall(b"x" * (1 << 20)), "bad_line"),
            ("legt auf", lambda v, z: None, "closed"),
            ("zu viele", lambda v, z: v.sendall(b'{"error":"too_many_clients","event":"error"}\n'), "too_many_clients"),
            ("nicht erlaubt", lambda v, z: v.sendall(b'{"error":"not_allowed","event":"error"}\n'), "not_allowed"),
        ]
        for name, ablauf, code in faelle:
            with self.subTest(name):
                _, oeffnen = self.pult(ablauf)
                with self.assertRaises(bautrix.KeinPult) as f:
                    oeffnen()
                self.assertEqual(f.exception.code, code)
                self.assertTrue(f.exception.meldung)

    def test_mitten_im_aufruf(self):
        def tropfen(v, anfrage):
            # One byte at a time, never a line end: each byte within the
            # frist, the whole reply never.
            while True:
                v.sendall(b" ")
                threading.Event().wait(FRIST / 4)

        def flut(v, anfrage):
            while True:
                v.sendall(b'{"event":"motor","nr":1,"dir":"a"}\n' * 100)

        def auflegen(v, anfrage):
            v.shutdown(socket.SHUT_RDWR)
            raise EOFError

        faelle = [
            ("schweigt", ewig_warten, "no_answer"),
            ("tropft", tropfen, "no_answer"),
            ("flut von ereignissen", flut, "no_answer"),
            ("unsinn", lambda v, a: v.sendall(b"}{\n"), "bad_line"),
            ("lange zeile", lambda v, a: v.sendall(b'{"id":' + b" " * (200 * 1024) + b"}\n"), "bad_line"),
            ("legt auf", auflegen, "closed"),
        ]
        for name, schritt, code in faelle:
            with self.subTest(name):
                _, oeffnen = self.pult(gruesst_und(schritt))
                pult = oeffnen()
                with self.assertRaises(bautrix.KeinPult) as f:
                    pult.motor(1, "rechts")
                self.assertEqual(f.exception.code, code)
                # The connection is given up: the next call says so at once.
                with self.assertRaises(bautrix.KeinPult):
                    pult.eingang(1)
                pult.schliessen()

    def test_keine_zyklen_beim_warten(self):
        # No cycle comes while the program waits for a switch: nothing at
        # all, or only other events, without end.
        def still(v, anfrage):
            antworte(v, anfrage, motors="aaaa", connected=True)

        def flut(v, anfrage):
            antworte(v, anfrage, motors="aaaa", connected=True)
            if anfrage["cmd"] == "watch" and anfrage["on"]:
                while True:
                    v.sendall(b'{"event":"step","line":1}\n' * 100)

        for name, schritt in (("still", still), ("flut", flut)):
            with self.subTest(name):
                _, oeffnen = self.pult(gruesst_und(schritt))
                with oeffnen() as pult:
                    with self.assertRaises(bautrix.KeinPult) as f:
                        pult.warte_bis(1, hoechstens=None)
                    with self.assertRaises(bautrix.KeinPult):
                        pult.warte(0.1)
                self.assertEqual(f.exception.code, "no_answer")

    def test_ablehnungen(self):
        faelle = [
            ("not_connected", bautrix.NichtVerbunden),
            ("bad_value", bautrix.Abgelehnt),
            ("busy", bautrix.Abgelehnt),
            ("stopped", bautrix.Gestoppt),
            ("watchdog", bautrix.Gestoppt),
            ("limit", bautrix.Gestoppt),
            ("interlock", bautrix.Gestoppt),
            ("key", bautrix.Gestoppt),
        ]
        for code, klasse in faelle:
            with self.subTest(code):

                def schritt(v, anfrage, code=code):
                    antworte(v, anfrage, ok=False, error=code, message="Text für %s." % code)

                _, oeffnen = self.pult(gruesst_und(schritt))
                with oeffnen() as pult:
                    with self.assertRaises(klasse) as f:
                        pult.motor(1, "rechts")
                    self.assertIs(type(f.exception), klasse)
                    self.assertEqual(f.exception.code, code)
                    self.assertEqual(f.exception.meldung, "Text für %s." % code)
                    # The connection stays: a refusal is no end.
                    with self.assertRaises(klasse):
                        pult.motoren("r---")

    def test_antwort_mit_falschen_typen(self):
        def schritt(v, anfrage):
            # A reply of another request, one without ok, then one refused
            # without code or message: none is taken for this request's
            # success.
            v.sendall(b'{"id":999,"ok":true}\n{"id":%d}\n' % anfrage["id"])
            v.sendall(b'{"id":%d,"ok":false,"error":7,"message":null}\n' % anfrage["id"])

        s, oeffnen = self.pult(gruesst_und(schritt))
        with oeffnen() as pult:
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.alle_aus()
        self.assertTrue(f.exception.meldung)
        self.assertEqual(s.anfragen[-1]["cmd"], "stop")

    def test_schon_verbunden(self):
        # Already connected to the ports asked for: that is what the program
        # wanted. To other ports: refused.
        def schritt(v, anfrage):
            if anfrage["cmd"] == "connect":
                antworte(v, anfrage, ok=False, error="already_connected", message="Schon verbunden.")
            else:
                antworte(v, anfrage, connected=True, interfaces=1, ports=[2], motors="aaaa")

        _, oeffnen = self.pult(gruesst_und(schritt))
        with oeffnen() as pult:
            self.assertEqual(pult.verbinden(port=2), 1)
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.verbinden(port=3)
            self.assertEqual(f.exception.code, "already_connected")
            with self.assertRaises(bautrix.Abgelehnt):
                pult.verbinden(port=2, port2=3)

    def test_zu_lange_anfrage(self):
        # Refused here: the panel would close the connection for it.
        s, oeffnen = self.pult(gruesst_und(lambda v, a: antworte(v, a)))
        with oeffnen() as pult:
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.ablauf("warte 1\n" * 600)
            self.assertEqual(f.exception.code, "too_long")
            pult.alle_aus()
        self.assertNotIn("run", [a["cmd"] for a in s.anfragen])


if __name__ == "__main__":
    unittest.main()
