"""The module without a panel: it parses as Python 3.9, imports with
warnings as errors, finds the panel's address by the panel's rule, and
reads as a pupil reads it in help()."""

import ast
import os
import pathlib
import pydoc
import subprocess
import sys
import unittest
from unittest import mock

import umgebung

import bautrix

QUELLE = pathlib.Path(umgebung.MODUL) / "bautrix"


class TestModul(unittest.TestCase):
    def test_python_3_9(self):
        # No syntax newer than 3.9 (match, "X | Y" in annotations evaluated
        # at run time, parenthesised context managers...).
        for datei in sorted(QUELLE.glob("*.py")):
            with self.subTest(datei=datei.name):
                ast.parse(datei.read_text(encoding="utf-8"), filename=str(datei), feature_version=(3, 9))

    def test_import_ohne_warnung(self):
        p = subprocess.run(
            [sys.executable, "-W", "error", "-X", "dev", "-c", "import bautrix; help(bautrix)"],
            env=umgebung.umgebung(PAGER="cat", TERM="dumb"),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=60,
        )
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertEqual(p.stderr, b"")
        self.assertIn("with bautrix.Pult() as pult:", p.stdout.decode())

    def test_hilfe_fuer_schueler(self):
        text = pydoc.render_doc(bautrix, renderer=pydoc.plaintext)
        # What a pupil looks for is there, in German, and nothing private.
        for wort in ("warte_bis", "alle_aus", "Wachhund", "Gestoppt", "Zeitueberschreitung", "messungen"):
            self.assertIn(wort, text)
        self.assertNotIn("_frage", text)
        self.assertNotIn("_PROTOKOLL", text)
        for name in bautrix.__all__:
            objekt = getattr(bautrix, name)
            self.assertTrue(objekt.__doc__, name)
        for name, methode in vars(bautrix.Pult).items():
            if not name.startswith("_"):
                with self.subTest(methode=name):
                    self.assertTrue(methode.__doc__, name)

    def test_fehlerklassen(self):
        for klasse in (bautrix.KeinPult, bautrix.Abgelehnt, bautrix.Zeitueberschreitung):
            self.assertTrue(issubclass(klasse, bautrix.Fehler))
        for klasse in (bautrix.NichtVerbunden, bautrix.Gestoppt):
            self.assertTrue(issubclass(klasse, bautrix.Abgelehnt))
        f = bautrix.Abgelehnt("Nicht verbunden.", "not_connected", "mehr")
        self.assertEqual((f.meldung, f.code, f.detail), ("Nicht verbunden.", "not_connected", "mehr"))
        self.assertEqual(str(f), "Nicht verbunden.\nmehr")

    def test_adresse(self):
        faelle = [
            # (environment, argument, address)
            ({"XDG_RUNTIME_DIR": "/run/user/7"}, None, "/run/user/7/bautrix-usb/control"),
            ({"XDG_RUNTIME_DIR": "/run/user/7", "BAUTRIX_CONTROL": "klasse"}, None, "/run/user/7/bautrix-usb/klasse"),
            ({"XDG_RUNTIME_DIR": "/run/user/7", "BAUTRIX_CONTROL": "/tmp/s"}, None, "/tmp/s"),
            ({"XDG_RUNTIME_DIR": "/run/user/7", "BAUTRIX_CONTROL": "klasse"}, "b", "/run/user/7/bautrix-usb/b"),
            ({"XDG_RUNTIME_DIR": "/run/user/7"}, "./hier", "./hier"),
            ({"XDG_RUNTIME_DIR": "/run/user/7"}, pathlib.Path("/x/y"), "/x/y"),
        ]
        for env, argument, erwartet in faelle:
            with self.subTest(env=env, argument=argument):
                with mock.patch.dict(os.environ, env, clear=True):
                    self.assertEqual(bautrix.adresse(argument), erwartet)

    def test_adresse_ohne_laufzeitordner(self):
        # As the panel's toolkit picks it: runtime-<user> in $TMPDIR, a
        # trailing slash not taken into the path.
        import pwd

        benutzer = pwd.getpwuid(os.getuid()).pw_name
        with mock.patch.dict(os.environ, {"TMPDIR": "/var/tmp/"}, clear=True):
            self.assertEqual(bautrix.adresse(), "/var/tmp/runtime-%s/bautrix-usb/control" % benutzer)
        with mock.patch.dict(os.environ, {}, clear=True):
            self.assertEqual(bautrix.adresse("x"), "/tmp/runtime-%s/bautrix-usb/x" % benutzer)

    def test_kein_pult(self):
        with mock.patch.dict(os.environ, {"XDG_RUNTIME_DIR": "/nonexistent-bx"}, clear=True):
            with self.assertRaises(bautrix.KeinPult) as f:
                bautrix.Pult()
        self.assertEqual(f.exception.code, "no_panel")
        self.assertIn("/nonexistent-bx/bautrix-usb/control", f.exception.meldung)
        self.assertIn("Läuft bautrix-usb?", f.exception.meldung)

    def test_ohne_unix_sockets(self):
        # As on Windows: a clear refusal, not an AttributeError.
        import socket

        familie = socket.AF_UNIX
        del socket.AF_UNIX
        try:
            with self.assertRaises(bautrix.KeinPult) as f:
                bautrix.Pult("/nonexistent-bx/control")
        finally:
            socket.AF_UNIX = familie
        self.assertIn("Linux", f.exception.meldung)


if __name__ == "__main__":
    unittest.main()
