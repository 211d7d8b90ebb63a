"""A program on the module as a process of its own, ended as programs end:
killed (SIGKILL), interrupted (Ctrl+C), hanging; its motors go off on the
wire each time. And the first program of docs/python.md, as a teacher
copies it."""

import os
import signal
import textwrap
import unittest

import umgebung

import bautrix

PROGRAMM = textwrap.dedent(
    """
    import sys, time, bautrix
    pult = bautrix.Pult(wachhund=float(sys.argv[1]))
    pult.motor(1, "rechts")
    print("läuft", flush=True)
    if sys.argv[2] == "warte_bis":
        pult.warte_bis(3, hoechstens=None)
    elif sys.argv[2] == "with":
        with pult:
            pult.warte(600)
    else:
        time.sleep(600)   # hangs: says nothing to the panel
    """
)


def erster_block(datei, merkmal):
    """The first code block (indented by four) of a Markdown page that holds
    `merkmal`, as a reader copies it."""
    return next(b for b in bloecke(datei) if merkmal in b)


def bloecke(datei):
    """Every code block (indented by four) of a Markdown page."""
    block, bloecke = [], []
    with open(datei, encoding="utf-8") as f:
        for zeile in f.read().split("\n") + [""]:
            if zeile.startswith("    "):
                block.append(zeile[4:])
            elif zeile == "" and block:
                block.append("")
            elif block:
                bloecke.append("\n".join(block).strip() + "\n")
                block = []
    return bloecke


class TestWachhund(unittest.TestCase):
    def setUp(self):
        self.sim = umgebung.Simulator()
        self.addCleanup(self.sim.beenden)
        self.panel = umgebung.Pultprozess(self.sim)
        self.addCleanup(self.panel.beenden)
        self.assertTrue(self.panel.bereit(), "\n".join(self.panel.meldungen.kopie()))

    def starten(self, *args, programm=PROGRAMM):
        kind = umgebung.python("-c", programm, *args, BAUTRIX_CONTROL=self.panel.adresse)
        self.addCleanup(self.aufraeumen, kind)
        i = self.sim.warte_auf_leitung("COM2 M1r")
        self.assertIsNotNone(i, kind.stderr.read().decode() if kind.poll() is not None else "M1r kommt nicht")
        return kind, i

    def aufraeumen(self, kind):
        if kind.poll() is None:
            kind.kill()
        kind.communicate()

    def aus_auf_der_leitung(self, ab):
        self.assertIsNotNone(self.sim.warte_auf_leitung("COM2 M1a", ab=ab), self.sim.leitung()[ab:][-30:])

    def test_getoetet(self):
        for art in ("warte_bis", "with"):
            with self.subTest(art):
                kind, an = self.starten("60", art)
                self.assertEqual(kind.stdout.readline().decode().strip(), "läuft")
                kind.send_signal(signal.SIGKILL)
                kind.wait(umgebung.GRENZE)
                self.aus_auf_der_leitung(an)
                # The watchdog's stop holds motor 1 against the next
                # program until it is switched off on purpose.
                with bautrix.Pult(self.panel.adresse) as pult:
                    with self.assertRaises(bautrix.Gestoppt) as f:
                        pult.motor(1, "rechts")
                    self.assertEqual(f.exception.code, "watchdog")
                    pult.motor(1, "aus")

    def test_zweimal_hintereinander(self):
        # A program that ended in order (the with-block's end, an exception,
        # Ctrl+C, the interpreter's end without with) has switched its
        # motors off itself: the same program runs again at once.
        # Each ends once its motor has gone out in a cycle.
        bis_draussen = "next(m for m in p.messungen() if m.motoren[0] != 'a')"
        programme = {
            "with": "import bautrix\nwith bautrix.Pult() as p:\n    p.motor(1, 'rechts'); p.motoren('-l'); %s\n",
            "ausnahme": "import bautrix\nwith bautrix.Pult() as p:\n    p.motor('M1', 'rechts'); %s; 1 / 0\n",
            "ohne with": "import bautrix\np = bautrix.Pult()\np.motor(1, 'links'); %s\n",
        }
        for name, programm in programme.items():
            with self.subTest(name):
                for lauf in range(2):
                    ab = len(self.sim.leitung())
                    kind = umgebung.python("-c", programm % bis_draussen, BAUTRIX_CONTROL=self.panel.adresse)
                    _, fehler = kind.communicate(timeout=umgebung.GRENZE)
                    self.assertNotIn(b"Gestoppt", fehler, (lauf, fehler.decode()))
                    self.assertEqual(kind.returncode, 1 if name == "ausnahme" else 0, fehler.decode())
                    an = self.sim.warte_auf_leitung_wie(lambda z: z in ("COM2 M1r", "COM2 M1l"), ab=ab)
                    self.assertIsNotNone(an)
                    self.aus_auf_der_leitung(an)
                with bautrix.Pult(self.panel.adresse) as pult:
                    self.assertEqual(pult.zustand().get("latched", []), [])

    def test_strg_c(self):
        kind, an = self.starten("60", "with")
        self.assertEqual(kind.stdout.readline().decode().strip(), "läuft")
        kind.send_signal(signal.SIGINT)
        _, fehler = kind.communicate(timeout=umgebung.GRENZE)
        self.assertNotEqual(kind.returncode, 0)
        self.assertIn("KeyboardInterrupt", fehler.decode())
        self.aus_auf_der_leitung(an)

    def test_haengt(self):
        # It still runs, but has said nothing for longer than its watchdog.
        kind, an = self.starten("0.3", "haengt")
        self.aus_auf_der_leitung(an)
        self.assertIsNone(kind.poll())

    def test_erstes_programm_der_anleitung(self):
        programm = erster_block(os.path.join(umgebung.QUELLEN, "docs", "python.md"), "import bautrix")
        self.assertLessEqual(len(programm.strip().split("\n")), 5, programm)
        kind, an = self.starten(programm=programm)
        self.sim.steuern("input 2 3 1")
        ausgabe, fehler = kind.communicate(timeout=umgebung.GRENZE)
        self.assertEqual(kind.returncode, 0, fehler.decode())
        self.assertEqual(fehler, b"")
        self.aus_auf_der_leitung(an)

    def test_programme_der_anleitung(self):
        # Every Python program of the page but the one that draws (it needs
        # matplotlib and a minute), as a teacher copies it.
        programme = [
            b
            for b in bloecke(os.path.join(umgebung.QUELLEN, "docs", "python.md"))
            if "import bautrix" in b and "matplotlib" not in b
        ]
        self.assertGreaterEqual(len(programme), 3)
        for programm in programme:
            with self.subTest(programm.split("\n")[2]):
                ab = len(self.sim.leitung())
                kind = umgebung.python("-c", programm, BAUTRIX_CONTROL=self.panel.adresse)
                self.addCleanup(self.aufraeumen, kind)
                an = self.sim.warte_auf_leitung("COM2 M1r", ab=ab)
                self.assertIsNotNone(an)
                if "warte_bis(3" in programm:
                    self.sim.steuern("input 2 3 1")
                ausgabe, fehler = kind.communicate(timeout=umgebung.GRENZE)
                self.assertEqual(kind.returncode, 0, fehler.decode())
                self.assertEqual(fehler, b"")
                if "Taster gedrückt" in programm:
                    self.assertEqual(ausgabe.decode(), "Taster gedrückt\n")
                if "ablauf(" in programm:
                    links = self.sim.warte_auf_leitung("COM2 M1l", ab=an)
                    self.assertIsNotNone(links)
                    self.assertIsNotNone(self.sim.warte_auf_leitung("COM2 M1a", ab=links))
                    self.assertTrue(ausgabe.strip())
                self.aus_auf_der_leitung(an)
                self.sim.steuern("input 2 3 0")


if __name__ == "__main__":
    unittest.main()
