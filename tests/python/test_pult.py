"""Every call of the module against the real window-less panel and the
simulator: what goes out on the wire and in which order, the inputs and
analog values as the simulator sets them, the model's names and scaled
values, sequences, the waits and the watchdog they keep fed, and each
error class as the panel gives it."""

import os
import pathlib
import tempfile
import threading
import time
import unittest

import umgebung

import bautrix


def warte_auf(bedingung, grenze=umgebung.GRENZE):
    ende = time.monotonic() + grenze
    while not bedingung():
        if time.monotonic() > ende:
            return False
        threading.Event().wait(0.01)
    return True


class PultTest(unittest.TestCase):
    modell = None
    verbinden = True

    def setUp(self):
        self.sim = umgebung.Simulator()
        self.addCleanup(self.sim.beenden)
        args = ["--model", self.modell] if self.modell else []
        self.panel = umgebung.Pultprozess(self.sim, *args)
        self.addCleanup(self.panel.beenden)
        self.assertTrue(self.panel.bereit(), "\n".join(self.panel.meldungen.kopie()))
        if not self.verbinden:
            with bautrix.Pult(self.panel.adresse) as pult:
                pult.trennen()

    def pult(self, **args):
        p = bautrix.Pult(self.panel.adresse, **args)
        self.addCleanup(p.schliessen)
        return p

    def auf_der_leitung(self, zeile, ab=0):
        i = self.sim.warte_auf_leitung(zeile, ab=ab)
        self.assertIsNotNone(i, "%r kommt nicht; auf der Leitung: %r" % (zeile, self.sim.leitung()[ab:][-40:]))
        return i

    def nach_einem_zyklus(self):
        # A whole cycle has been read after this: one that began after now
        # has ended once the next one begins.
        ab = len(self.sim.leitung())
        i = self.auf_der_leitung("COM2 EY", ab)
        self.assertIsNotNone(
            self.sim.warte_auf_leitung_wie(lambda z: z.startswith("COM2 M"), ab=i + 1), "kein neuer Zyklus"
        )


class TestPult(PultTest):
    def test_motoren_auf_der_leitung(self):
        with self.pult() as pult:
            pult.motor(1, "rechts")
            a = self.auf_der_leitung("COM2 M1r")
            pult.motor(2, "l")
            b = self.auf_der_leitung("COM2 M2l", a)
            pult.motoren("a-r-")
            c = self.auf_der_leitung("COM2 M3r", b)
            self.auf_der_leitung("COM2 M1a", b)
            self.assertEqual(pult.zustand()["motors"], "alra")
            pult.alle_aus()
            self.assertEqual(pult.zustand()["motors"], "aaaa")
            self.auf_der_leitung("COM2 M2a", c)
            self.auf_der_leitung("COM2 M3a", c)

    def test_eingaenge_und_analog(self):
        with self.pult() as pult:
            self.sim.steuern("input 2 3 1")
            self.sim.steuern("analog 2 X 123")
            self.nach_einem_zyklus()
            self.assertIs(pult.eingang(3), True)
            self.assertIs(pult.eingang(4), False)
            self.assertEqual(pult.analog("EX"), 123)
            messung = pult.lesen()
            self.assertIs(messung.eingang(3), True)
            self.assertIs(messung.eingang("E2"), False)
            self.assertEqual(messung.analog("EX"), 123)
            self.assertEqual(messung.einheit("EX"), "")
            self.assertEqual(messung.motoren, "aaaa")
            self.assertIn("E3=True", repr(messung))
            self.assertEqual(pult.modell(), {})

    def test_warte_bis_haelt_den_wachhund_wach(self):
        # The wait lasts several times the watchdog's time; the motor keeps
        # running all along, and goes off only when the program says so.
        with self.pult(wachhund=0.5) as pult:
            pult.motor(1, "rechts")
            an = self.auf_der_leitung("COM2 M1r")
            beginn = time.monotonic()

            def schliessen():
                warte_auf(lambda: pult._beobachtet and time.monotonic() - beginn > 2.0)
                self.sim.steuern("input 2 3 1")

            t = threading.Thread(target=schliessen)
            t.start()
            messung = pult.warte_bis(3, geschlossen=True, hoechstens=umgebung.GRENZE)
            t.join()
            self.assertIs(messung.eingang(3), True)
            self.assertNotIn("COM2 M1a", self.sim.leitung()[an:])
            pult.motor(1, "aus")
            self.auf_der_leitung("COM2 M1a", an)
            # Open again, and waited for as such.
            self.sim.steuern("input 2 3 0")
            self.assertIs(pult.warte_bis(3, geschlossen=False, hoechstens=umgebung.GRENZE).eingang(3), False)

    def test_warte_bis_zu_lange(self):
        with self.pult() as pult:
            with self.assertRaises(bautrix.Zeitueberschreitung) as f:
                pult.warte_bis(5, hoechstens=0.3)
            self.assertEqual(f.exception.code, "timeout")
            self.assertIn("Eingang 5 ist nicht geschlossen", f.exception.meldung)
            # No longer watching: the connection answers as before.
            self.assertFalse(pult._beobachtet)
            self.assertIs(pult.eingang(5), False)

    def test_warte_bis_analog(self):
        with self.pult() as pult:
            self.sim.steuern("analog 2 Y 10")

            def steigt():
                warte_auf(lambda: pult._beobachtet)
                self.sim.steuern("analog 2 Y 200")

            t = threading.Thread(target=steigt)
            t.start()
            messung = pult.warte_bis_analog("EY", ueber=120, hoechstens=umgebung.GRENZE)
            t.join()
            self.assertEqual(messung.analog("EY"), 200)
            self.assertEqual(pult.warte_bis_analog("EY", unter=201, hoechstens=umgebung.GRENZE).analog("EY"), 200)
            with self.assertRaises(bautrix.Zeitueberschreitung):
                pult.warte_bis_analog("EY", unter=100, hoechstens=0.2)

    def test_messungen(self):
        with self.pult() as pult:
            zeiten = []
            for messung in pult.messungen():
                zeiten.append(messung.zeit)
                if len(zeiten) == 5:
                    break
            self.assertEqual(zeiten, sorted(set(zeiten)))
            self.assertFalse(pult._beobachtet)
            # alle=: no more than one a period, each a new cycle.
            beginn = time.monotonic()
            gekommen, zeiten = [], []
            for messung in pult.messungen(alle=0.2):
                gekommen.append(time.monotonic() - beginn)
                zeiten.append(messung.zeit)
                if len(zeiten) == 4:
                    break
            for i, t in enumerate(gekommen):
                self.assertGreaterEqual(t, i * 0.2)
            self.assertEqual(zeiten, sorted(set(zeiten)))
            # hoechstens= ends the loop by itself.
            self.assertTrue(list(pult.messungen(hoechstens=0.3)))
            self.assertIs(pult.eingang(1), False)

    def test_ablauf(self):
        with self.pult() as pult:
            ende = pult.ablauf("motoren r---\nwarte 0.2\nmotoren a---\n")
            self.assertTrue(ende.ok)
            self.assertEqual(ende.grund, "done")
            a = self.auf_der_leitung("COM2 M1r")
            self.auf_der_leitung("COM2 M1a", a)
            with tempfile.TemporaryDirectory() as ordner:
                datei = pathlib.Path(ordner, "ablauf.txt")
                datei.write_text("motoren -l--\nwarte 0.1\nmotoren aaaa\n", encoding="utf-8")
                for art in (datei, str(datei)):
                    ab = len(self.sim.leitung())
                    self.assertTrue(pult.ablauf(art).ok)
                    b = self.auf_der_leitung("COM2 M2l", ab)
                    self.auf_der_leitung("COM2 M2a", b)
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.ablauf("motoren r---\nspringe\n")
            self.assertEqual(f.exception.code, "bad_value")
            self.assertIn("Zeile 2", f.exception.meldung)
            with self.assertRaises(bautrix.Zeitueberschreitung):
                pult.ablauf("motoren r---\nwarte 30\n", hoechstens=0.3)
            self.assertEqual(pult.zustand()["motors"], "aaaa")

    def test_abgelehnt(self):
        with self.pult() as pult:
            for aufruf in (lambda: pult.motor(9, "rechts"), lambda: pult.motor(1, "vorwaerts"),
                           lambda: pult.motoren("rrrrr"), lambda: pult.eingang(99)):
                with self.subTest():
                    with self.assertRaises(bautrix.Abgelehnt) as f:
                        aufruf()
                    self.assertIs(type(f.exception), bautrix.Abgelehnt)
                    self.assertEqual(f.exception.code, "bad_value")
                    self.assertTrue(f.exception.meldung.startswith("Ungültiger Wert"), f.exception.meldung)
            pult.motor(1, "aus")

    def test_ende_mit_ausnahme(self):
        with self.assertRaises(ZeroDivisionError):
            with self.pult() as pult:
                pult.motor(1, "rechts")
                pult.motor(3, "links")
                an = self.auf_der_leitung("COM2 M3l")
                1 / 0
        # Off when the block has ended, not only some time later.
        ab = len(self.sim.leitung())
        self.auf_der_leitung("COM2 M1a", an)
        self.auf_der_leitung("COM2 M3a", an)
        with self.pult() as zweites:
            self.assertEqual(zweites.zustand()["motors"], "aaaa")
        del ab

    def test_gehaltener_motor(self):
        # A motor the watchdog stopped stays off against this program's
        # requests, as Gestoppt with the cause, until it switches it off
        # itself or stops every motor.
        for freigabe in ("aus", "alle_aus"):
            with self.subTest(freigabe):
                with self.pult(wachhund=0.2) as pult:
                    ab = len(self.sim.leitung())
                    pult.motor(1, "rechts")
                    an = self.auf_der_leitung("COM2 M1r", ab)
                    # Silent until the watchdog has acted on the wire.
                    self.auf_der_leitung("COM2 M1a", an)
                    with self.assertRaises(bautrix.Gestoppt) as f:
                        pult.motor(1, "links")
                    self.assertEqual(f.exception.code, "watchdog")
                    self.assertTrue(f.exception.meldung)
                    with self.assertRaises(bautrix.Gestoppt):
                        pult.motoren("l---")
                    if freigabe == "aus":
                        pult.motor(1, "aus")
                    else:
                        pult.alle_aus()
                    ab = len(self.sim.leitung())
                    pult.motor(1, "links")
                    self.auf_der_leitung("COM2 M1l", ab)

    def test_stopp_beim_warten(self):
        # Another program stops every motor while this one waits for a
        # switch with its motor running: it learns so at once.
        with self.pult() as pult, self.pult() as anderes:
            pult.motor(1, "rechts")

            def stoppen():
                warte_auf(lambda: pult._beobachtet)
                anderes.alle_aus()

            t = threading.Thread(target=stoppen)
            t.start()
            with self.assertRaises(bautrix.Gestoppt) as f:
                pult.warte_bis(3, hoechstens=umgebung.GRENZE)
            t.join()
            self.assertEqual(f.exception.code, "client")
            self.assertIn("Motor 1 gestoppt", f.exception.meldung)

    def test_pult_geht_mitten_im_warten(self):
        with self.pult() as pult:
            pult.motor(1, "rechts")

            def toeten():
                warte_auf(lambda: pult._beobachtet)
                self.panel.toeten()

            t = threading.Thread(target=toeten)
            t.start()
            with self.assertRaises(bautrix.KeinPult) as f:
                pult.warte_bis(3, hoechstens=None)
            t.join()
            self.assertEqual(f.exception.code, "closed")
            with self.assertRaises(bautrix.KeinPult):
                pult.motor(1, "aus")

    def test_pult_trennt_mitten_im_warten(self):
        with self.pult() as pult, self.pult() as anderes:

            def trennen():
                warte_auf(lambda: pult._beobachtet)
                anderes.trennen()

            t = threading.Thread(target=trennen)
            t.start()
            with self.assertRaises(bautrix.NichtVerbunden):
                pult.warte_bis(3, hoechstens=None)
            t.join()
            with self.assertRaises(bautrix.NichtVerbunden) as f:
                pult.motor(1, "rechts")
            self.assertEqual(f.exception.meldung, "Nicht verbunden.")
            with self.assertRaises(bautrix.NichtVerbunden):
                pult.eingang(1)
            # And connected again, to the same port; a second time is no error.
            self.assertEqual(pult.verbinden(port=2), 1)
            self.assertEqual(pult.verbinden(port=2), 1)
            self.assertTrue(pult.verbunden())
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.verbinden(port=3)
            self.assertTrue(f.exception.code.startswith("already"), f.exception.code)

    def test_kein_pult(self):
        with self.assertRaises(bautrix.KeinPult) as f:
            bautrix.Pult(os.path.join(self.panel.ordner, "anderes"))
        self.assertEqual(f.exception.code, "no_panel")


class TestOhneVerbindung(PultTest):
    verbinden = False

    def test_verbinden(self):
        with self.pult() as pult:
            self.assertFalse(pult.verbunden())
            with self.assertRaises(bautrix.NichtVerbunden):
                pult.motor(1, "rechts")
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.verbinden(port=8)
            self.assertEqual(f.exception.code, "wrong_port")
            self.assertTrue(f.exception.detail)
            self.assertEqual(pult.verbinden(port=2), 1)
            pult.motor(1, "rechts")
            self.auf_der_leitung("COM2 M1r")
            ab = len(self.sim.leitung())
            pult.trennen()
            self.auf_der_leitung("COM2 M1a", ab)
            self.assertFalse(pult.verbunden())


class TestModell(PultTest):
    modell = umgebung.AUFZUG

    def test_namen_und_einheiten(self):
        with self.pult() as pult:
            self.assertEqual(pult.modell()["name"], "Aufzug")
            self.sim.steuern("analog 2 X 100")
            self.sim.steuern("input 2 3 1")
            self.nach_einem_zyklus()
            # 100 * 0.5 - 20
            self.assertEqual(pult.analog("Temperatur"), 30)
            self.assertEqual(pult.analog("EX"), 30)
            self.assertEqual(pult.analog("EY"), 0)
            self.assertIs(pult.eingang("Lichtschranke"), True)
            self.assertIs(pult.eingang("oben"), False)
            messung = pult.lesen()
            self.assertEqual(messung.analog("Temperatur"), 30)
            self.assertEqual(messung.einheit("Temperatur"), "°C")
            self.assertIs(messung.eingang("Lichtschranke"), True)
            self.assertIn("EX=30°C", repr(messung))
            pult.motor("Kabine", "auf")
            a = self.auf_der_leitung("COM2 M1r")
            pult.motor("Kabine", "ab")
            self.auf_der_leitung("COM2 M1l", a)
            with self.assertRaises(bautrix.Abgelehnt) as f:
                pult.motor("Fahrstuhl", "auf")
            self.assertEqual(f.exception.code, "bad_value")
            self.assertEqual(pult.warte_bis("Lichtschranke", hoechstens=umgebung.GRENZE).eingang(3), True)
            self.assertGreater(pult.warte_bis_analog("Temperatur", ueber=25, hoechstens=umgebung.GRENZE)
                               .analog("Temperatur"), 25)
            pult.motor("Kabine", "aus")

    def test_endschalter(self):
        with self.pult() as pult:
            self.sim.steuern("input 2 1 1")
            self.nach_einem_zyklus()
            with self.assertRaises(bautrix.Gestoppt) as f:
                pult.motor("Kabine", "auf")
            self.assertEqual(f.exception.code, "interlock")
            self.assertEqual(f.exception.meldung, "Kabine aus: Endschalter oben")


if __name__ == "__main__":
    unittest.main()
