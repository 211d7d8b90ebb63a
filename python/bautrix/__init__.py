"""Das Pult bautrix-usb aus Python steuern.

Solange bautrix-usb läuft (mit Fenster oder mit --headless), schaltet ein
Python-Programm darüber die Motoren und liest die Eingänge. Ein Beispiel:

    import bautrix

    with bautrix.Pult() as pult:
        pult.motor(1, "rechts")
        pult.warte_bis(3, geschlossen=True, hoechstens=10)
        pult.motor(1, "aus")

Was die Aufrufe tun:

    pult.verbinden(port=2)           das Interface an Port 2 verbinden
    pult.motor(1, "rechts")          Motor 1: "rechts", "links" oder "aus"
    pult.motor("Kabine", "auf")      mit den Namen des Modells
    pult.motoren("r-l-")             mehrere Motoren zugleich ("-": wie bisher)
    pult.alle_aus()                  alle Motoren aus
    pult.eingang(3)                  True (geschlossen) oder False (offen)
    pult.analog("EX")                ein Messwert, im Modell in seiner Einheit
    pult.lesen()                     eine Messung von allem
    pult.warte(2)                    2 Sekunden warten
    pult.warte_bis(3, geschlossen=True, hoechstens=10)
    pult.warte_bis_analog("EX", ueber=120, hoechstens=30)
    for messung in pult.messungen(): jede neue Messung
    pult.ablauf("ablauf.txt")        einen Ablauf laufen lassen
    pult.modell()                    das Modell, das das Pult nutzt

Der Wachhund: Am Ende des with-Blocks gehen die Motoren dieses Programms
aus, auch bei einem Fehler oder Strg+C. Stürzt das Programm ab oder hängt
es länger als eine Sekunde (Pult(wachhund=1)), schaltet das Pult
seine Motoren selbst aus. Darum zum Warten pult.warte() statt
time.sleep() nehmen: die Aufrufe des Moduls halten den Wachhund wach.

Fehler kommen als Ausnahmen mit dem deutschen Text des Pults:
Fehler (alle), KeinPult, Abgelehnt, NichtVerbunden, Gestoppt,
Zeitueberschreitung. Kein Aufruf wartet ewig auf ein Pult, das weg
ist oder schweigt.
"""

import collections
import json
import os
import pathlib
import re
import socket
import time
import weakref

__all__ = [
    "Pult",
    "Messung",
    "Ablaufende",
    "Fehler",
    "KeinPult",
    "Abgelehnt",
    "NichtVerbunden",
    "Gestoppt",
    "Zeitueberschreitung",
    "adresse",
]

__version__ = "1.0.0"

# The protocol this module speaks.
_PROTOKOLL = 1
# A request line may hold this many bytes, its line end not counted.
_MAX_ANFRAGE = 4096
# The longest line the panel sends is far shorter; more is not taken.
_MAX_ZEILE = 64 * 1024
# The codes of a stop cause: a motor stopped so is refused with its cause
# until the program switches it off itself (or sends stop).
_STOPP_GRUENDE = frozenset(
    ["stopped", "key", "client", "watchdog", "window", "lost", "signal", "sequence", "exit", "interlock", "limit"]
)
# How a stop cause reads in a sentence.
_STOPP_TEXTE = {
    "key": "mit F12 oder „Alle Motoren aus“ im Fenster",
    "client": "von einem Programm (alle_aus)",
    "watchdog": "vom Wachhund",
    "window": "weil das Fenster nicht mehr antwortete",
    "lost": "weil ein Interface verloren ging",
    "signal": "weil das Pult beendet wird",
    "sequence": "vom Ablauf",
    "exit": "weil das Pult endete",
    "interlock": "vom Endschalter",
    "limit": "nach seiner längsten Laufzeit",
}
_RICHTUNGEN = {"rechts": "r", "links": "l", "aus": "a", "r": "r", "l": "l", "a": "a"}


class Fehler(Exception):
    """Etwas ging schief. `meldung` ist der deutsche Text, `code` das Kennwort
    des Fehlers (etwa "not_connected"), `detail` mehr dazu (oder "")."""

    def __init__(self, meldung, code="", detail=""):
        super().__init__(meldung)
        self.meldung = meldung
        self.code = code
        self.detail = detail

    def __str__(self):
        return self.meldung + ("\n" + self.detail if self.detail else "")


class KeinPult(Fehler):
    """Kein Pult zu erreichen: bautrix-usb läuft nicht, hat die
    Verbindung beendet, antwortet nicht oder sendet Unverständliches."""


class Abgelehnt(Fehler):
    """Das Pult hat den Wunsch abgelehnt (falscher Wert, ...)."""


class NichtVerbunden(Abgelehnt):
    """Das Pult ist mit keinem Interface verbunden."""


class Gestoppt(Abgelehnt):
    """Ein Motor wurde gestoppt (Taste F12, Wachhund, Endschalter, ...).
    `code` sagt, wodurch. Er bleibt aus, bis das Programm ihn selbst
    ausschaltet (pult.motor(1, "aus")); nach F12 (code "key") erst nach
    pult.alle_aus() oder einem Klick im Fenster."""


class Zeitueberschreitung(Fehler):
    """Worauf gewartet wurde, kam nicht innerhalb von `hoechstens` Sekunden."""


def _gestoppt(stopp, motoren):
    # A stopped event of the panel, for the motors it hit, as the exception.
    grund = stopp.get("cause") if isinstance(stopp.get("cause"), str) else "stopped"
    text = stopp.get("message") if isinstance(stopp.get("message"), str) else ""
    if not text:
        text = "%s %s gestoppt %s." % (
            "Motor" if len(motoren) == 1 else "Motoren",
            ", ".join(str(m) for m in motoren),
            _STOPP_TEXTE.get(grund, "(%s)" % grund),
        )
    return Gestoppt(text, grund)


def _pult_ordner():
    # The panel's private folder: in $XDG_RUNTIME_DIR, or where that is not
    # set, in runtime-<user name> in $TMPDIR (by default /tmp), as the panel
    # finds its own.
    laufzeit = os.environ.get("XDG_RUNTIME_DIR")
    if not laufzeit:
        try:
            import pwd

            benutzer = pwd.getpwuid(os.getuid()).pw_name
        except (ImportError, KeyError):
            benutzer = ""
        laufzeit = os.path.join(os.path.normpath(os.environ.get("TMPDIR") or "/tmp"), "runtime-" + benutzer)
    return os.path.join(laufzeit, "bautrix-usb")


def adresse(name=None):
    """Wo das Pult zu finden ist: `name`, sonst $BAUTRIX_CONTROL, sonst
    "control". Ein Name ohne "/" liegt im Ordner des Pults."""
    if not name:
        name = os.environ.get("BAUTRIX_CONTROL") or "control"
    name = os.fspath(name)
    return name if "/" in name else os.path.join(_pult_ordner(), name)


_adresse = adresse


def _richtung(richtung):
    if not isinstance(richtung, str):
        raise Abgelehnt('Ungültige Richtung %r: erwartet "rechts", "links" oder "aus".' % (richtung,), "bad_value")
    return _RICHTUNGEN.get(richtung.lower(), richtung)


def _code(nr):
    # "E3" for 3; a name of the model stays as it is.
    if isinstance(nr, bool):
        raise Abgelehnt("Ungültiger Eingang %r." % (nr,), "bad_value")
    if isinstance(nr, int):
        return "E%d" % nr
    if isinstance(nr, str):
        return nr
    raise Abgelehnt("Ungültiger Eingang %r." % (nr,), "bad_value")


def _abschliessen(sock, gesetzt, frist):
    # Ends a connection: this program's motors off with an "a" of its own,
    # then the end. The panel's watchdog would switch them off at the end
    # as well, but as a stop that holds them against the next program, so
    # that a second run of the same program would be refused.
    try:
        if gesetzt:
            richtungen = "".join("a" if nr in gesetzt else "-" for nr in range(1, max(gesetzt) + 1))
            # A line end first ends whatever an interrupted request left.
            zeile = b"\n" + json.dumps({"cmd": "motors", "dirs": richtungen, "id": "ende"}).encode() + b"\n"
            sock.settimeout(frist)
            sock.sendall(zeile)
        # The panel answers what it has and closes: wait (briefly) for
        # that, so that the motors are off when this returns.
        sock.shutdown(socket.SHUT_WR)
        ende = time.monotonic() + frist
        while True:
            rest = ende - time.monotonic()
            if rest <= 0:
                break
            sock.settimeout(rest)
            if not sock.recv(65536):
                break
    except OSError:
        pass
    finally:
        gesetzt.clear()
        sock.close()


class Messung:
    """Eine Messung des Pults: alle Eingänge und Messwerte eines Zyklus.

    messung.zeit        Sekunden seit dem Verbinden
    messung.eingang(3)  True (geschlossen), False (offen), None (nicht lesbar)
    messung.analog("EX")  der Messwert, mit Modell in seiner Einheit
    messung.motoren     was an die Motoren ging, z. B. "raal"
    """

    def __init__(self, werte, namen=None):
        self.werte = dict(werte)
        self._namen = namen or {}
        zeit = werte.get("t")
        self.zeit = zeit if isinstance(zeit, (int, float)) and not isinstance(zeit, bool) else None
        motoren = werte.get("motors")
        self.motoren = motoren if isinstance(motoren, str) else ""

    def _code(self, name):
        code = _code(name)
        return self._namen.get(code, code)

    def eingang(self, nr):
        """True, wenn der Eingang (Nummer oder Name) geschlossen ist, False
        wenn offen, None wenn er in diesem Zyklus nicht lesbar war."""
        wert = self.werte.get(self._code(nr))
        if wert is True or wert == 1:
            return True
        if wert is False or wert == 0:
            return False
        return None

    def analog(self, name):
        """Der Messwert ("EX", "EY" oder sein Name im Modell), in der Einheit
        des Modells, wo es eine hat; None, wenn er nicht lesbar war."""
        code = self._code(name)
        einheiten = self.werte.get("units")
        if isinstance(einheiten, dict) and isinstance(einheiten.get(code), dict):
            wert = einheiten[code].get("value")
        else:
            wert = self.werte.get(code)
        if isinstance(wert, (int, float)) and not isinstance(wert, bool):
            return wert
        return None

    def einheit(self, name):
        """Die Einheit eines Messwerts im Modell ("°C"), sonst ""."""
        einheiten = self.werte.get("units")
        eintrag = einheiten.get(self._code(name)) if isinstance(einheiten, dict) else None
        einheit = eintrag.get("unit") if isinstance(eintrag, dict) else None
        return einheit if isinstance(einheit, str) else ""

    def __repr__(self):
        teile = ["zeit=%r" % self.zeit]
        for code in sorted(
            (k for k in self.werte if k[:1] == "E" and k[1:].isdigit()), key=lambda k: int(k[1:])
        ):
            teile.append("%s=%r" % (code, self.eingang(code)))
        for code in ("EX", "EY", "EZ", "ET"):
            if code in self.werte:
                teile.append("%s=%r%s" % (code, self.analog(code), self.einheit(code)))
        teile.append("motoren=%r" % self.motoren)
        return "Messung(%s)" % ", ".join(teile)


class Ablaufende:
    """Wie ein Ablauf endete: `ok` (True, wenn er bis zum Ende lief),
    `grund` ("done", "sequence", "key", ...), `zeile` (der letzte Schritt)
    und `text` (ein deutscher Satz)."""

    def __init__(self, ereignis):
        self.ok = ereignis.get("ok") is True
        self.grund = ereignis.get("reason") if isinstance(ereignis.get("reason"), str) else ""
        zeile = ereignis.get("line")
        self.zeile = zeile if isinstance(zeile, int) and not isinstance(zeile, bool) else None
        self.text = ereignis.get("text") if isinstance(ereignis.get("text"), str) else ""

    def __bool__(self):
        return self.ok

    def __repr__(self):
        return "Ablaufende(ok=%r, grund=%r, zeile=%r, text=%r)" % (self.ok, self.grund, self.zeile, self.text)


class Pult:
    """Die Verbindung zum Pult bautrix-usb.

    with bautrix.Pult() as pult:
        ...

    adresse: wo das Pult ist (sonst $BAUTRIX_CONTROL oder sein Standard).
    wachhund: nach so vielen Sekunden ohne ein Wort dieses Programms schaltet
        das Pult seine Motoren aus (0: nur, wenn das Programm endet).
    frist: so viele Sekunden wartet jeder Aufruf höchstens auf eine Antwort.
    """

    def __init__(self, adresse=None, wachhund=1.0, frist=5.0):
        self.adresse = _adresse(adresse)
        self.frist = float(frist)
        self._puffer = b""
        self._naechste_id = 1
        self._zuletzt_gesendet = 0.0
        self._wachhund = 0.0
        self._beobachtet = False
        self._zyklen = collections.deque(maxlen=10000)
        self._stopps = collections.deque(maxlen=64)
        self._abgelaufen = collections.deque(maxlen=16)
        self._getrennt = None
        self._modell = None
        self._sock = None
        if not hasattr(socket, "AF_UNIX"):
            # The panel's pipe on Windows has no bounded read in the
            # standard library.
            raise KeinPult("Das Modul bautrix läuft bisher nur unter Linux und anderen Unix-Systemen.", "no_panel")
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # The motors this program has set turning, switched off at its end.
        self._gesetzt = set()
        # Also at the interpreter's end where no with-block or schliessen()
        # did it (Ctrl+C at the top level).
        self._ende = weakref.finalize(self, _abschliessen, self._sock, self._gesetzt, min(self.frist, 1.0))
        try:
            self._sock.settimeout(self.frist)
            try:
                self._sock.connect(self.adresse)
            except socket.timeout:
                raise KeinPult("Das Pult unter %s antwortet nicht." % self.adresse, "no_panel") from None
            except OSError as e:
                raise KeinPult(
                    "Kein Pult unter %s (%s). Läuft bautrix-usb?" % (self.adresse, e.strerror or e), "no_panel"
                ) from None
            hallo = self._zeile(time.monotonic() + self.frist)
            if hallo.get("event") == "error":
                code = hallo.get("error") if isinstance(hallo.get("error"), str) else "error"
                text = {
                    "too_many_clients": "Am Pult sind schon 16 Programme.",
                    "not_allowed": "Am Pult ist die Fernsteuerung ausgeschaltet "
                    "(„Fernsteuerung erlauben“ im Kontextmenü).",
                }.get(code, "Das Pult nimmt keine Verbindung an (%s)." % code)
                raise KeinPult(text, code)
            if hallo.get("event") != "hello" or hallo.get("protocol") != _PROTOKOLL:
                raise KeinPult("Unter %s ist kein Pult mit Protokoll 1." % self.adresse, "bad_line")
            self.version = hallo.get("version") if isinstance(hallo.get("version"), str) else ""
            self.wachhund(wachhund)
        except BaseException:
            self._ende.detach()
            if self._sock is not None:
                self._sock.close()
                self._sock = None
            raise

    # -- the connection --------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, art, wert, verlauf):
        self.schliessen()
        return False

    def schliessen(self):
        """Beendet die Verbindung und schaltet die Motoren aus, die dieses
        Programm gestellt hat. Der with-Block tut das am Ende selbst."""
        self._sock = None
        self._ende()

    def _fehler_weg(self, text, code):
        if self._sock is not None:
            self._ende.detach()
            self._sock.close()
            self._sock = None
        return KeinPult(text, code)

    def _senden(self, anfrage):
        if self._sock is None:
            raise KeinPult("Die Verbindung zum Pult ist geschlossen.", "closed")
        zeile = json.dumps(anfrage, ensure_ascii=False).encode("utf-8")
        if len(zeile) > _MAX_ANFRAGE:
            raise Abgelehnt("Anfrage länger als %d Bytes." % _MAX_ANFRAGE, "too_long")
        try:
            self._sock.settimeout(self.frist)
            self._sock.sendall(zeile + b"\n")
        except socket.timeout:
            raise self._fehler_weg("Das Pult nimmt nichts mehr an.", "no_answer") from None
        except OSError:
            raise self._fehler_weg("Das Pult hat die Verbindung beendet.", "closed") from None
        self._zuletzt_gesendet = time.monotonic()

    def _zeile(self, ende):
        # The next line the panel sends, as an object, by `ende` at the latest.
        while True:
            stelle = self._puffer.find(b"\n")
            if stelle >= 0:
                text, self._puffer = self._puffer[:stelle], self._puffer[stelle + 1 :]
                try:
                    objekt = json.loads(text.decode("utf-8"))
                except ValueError:
                    objekt = None
                if not isinstance(objekt, dict):
                    raise self._fehler_weg("Das Pult sendet Unverständliches.", "bad_line")
                return objekt
            if len(self._puffer) > _MAX_ZEILE:
                raise self._fehler_weg("Das Pult sendet eine zu lange Zeile.", "bad_line")
            rest = ende - time.monotonic()
            if rest <= 0:
                raise self._fehler_weg("Das Pult antwortet nicht (%g s)." % self.frist, "no_answer")
            if self._sock is None:
                raise KeinPult("Die Verbindung zum Pult ist geschlossen.", "closed")
            try:
                self._sock.settimeout(rest)
                stueck = self._sock.recv(_MAX_ZEILE + 1 - len(self._puffer))
            except socket.timeout:
                continue
            except OSError:
                stueck = b""
            if not stueck:
                raise self._fehler_weg("Das Pult hat die Verbindung beendet.", "closed")
            self._puffer += stueck

    def _ereignis(self, e):
        art = e.get("event")
        if art == "cycle":
            if self._beobachtet:
                self._zyklen.append(e)
        elif art == "stopped":
            self._stopps.append(e)
        elif art == "sequence_end":
            self._abgelaufen.append(e)
        elif art == "disconnected":
            self._getrennt = e
        elif art == "connected":
            self._getrennt = None
        elif art == "error":
            raise self._fehler_weg("Das Pult hat die Verbindung beendet (%s)." % e.get("error"), "closed")

    def _frage(self, cmd, **werte):
        # Sends a request and returns its reply; a refusal raises.
        antwort = self._roh_fragen(cmd, **werte)
        if antwort.get("ok") is True:
            return antwort
        raise self._ablehnung(antwort)

    def _roh_fragen(self, cmd, **werte):
        nr = self._naechste_id
        self._naechste_id += 1
        anfrage = dict(werte, cmd=cmd, id=nr)
        self._senden(anfrage)
        ende = time.monotonic() + self.frist
        while True:
            # Also where lines keep coming: events alone are no answer.
            if time.monotonic() >= ende:
                raise self._fehler_weg("Das Pult antwortet nicht (%g s)." % self.frist, "no_answer")
            zeile = self._zeile(ende)
            if "event" in zeile:
                self._ereignis(zeile)
            elif zeile.get("id") == nr and isinstance(zeile.get("ok"), bool):
                return zeile
            # Anything else answers a request sent before (one that fed the
            # watchdog, or one cut short by Ctrl+C).

    @staticmethod
    def _ablehnung(antwort):
        code = antwort.get("error") if isinstance(antwort.get("error"), str) else ""
        meldung = antwort.get("message") if isinstance(antwort.get("message"), str) else ""
        detail = antwort.get("detail") if isinstance(antwort.get("detail"), str) else ""
        if not meldung:
            meldung = "Abgelehnt (%s)." % (code or "ohne Grund")
        if code == "not_connected":
            return NichtVerbunden(meldung, code, detail)
        if code in _STOPP_GRUENDE:
            return Gestoppt(meldung, code, detail)
        return Abgelehnt(meldung, code, detail)

    def _fuettern(self):
        # Sends a status request when the watchdog would otherwise act
        # soon; its reply is skipped where it comes.
        if self._wachhund > 0 and time.monotonic() - self._zuletzt_gesendet >= self._wachhund / 3:
            nr = self._naechste_id
            self._naechste_id += 1
            self._senden({"cmd": "status", "id": nr})

    # -- what a program asks for ----------------------------------------

    def wachhund(self, sekunden):
        """Stellt den Wachhund: sagt das Programm so viele Sekunden lang nichts
        (0,05 bis 60), schaltet das Pult seine Motoren aus. 0: nur,
        wenn die Verbindung endet. None: nie (nicht empfohlen)."""
        if sekunden is None:
            ms = -1
        else:
            ms = int(round(float(sekunden) * 1000))
        self._frage("watchdog", ms=ms)
        self._wachhund = max(ms, 0) / 1000.0

    def zustand(self):
        """Der Zustand des Pults als Wörterbuch: "connected", "ports",
        "motors", ..."""
        antwort = self._frage("status")
        antwort.pop("id", None)
        antwort.pop("ok", None)
        return antwort

    def verbunden(self):
        """True, wenn das Pult mit einem Interface verbunden ist."""
        return self.zustand().get("connected") is True

    def verbinden(self, port=2, port2=None):
        """Verbindet das Pult mit dem Interface an `port` (1 bis 9), mit
        `port2` auch mit einem zweiten. Gibt die Zahl der Interfaces zurück.
        Ist es mit genau diesen Ports schon verbunden, ist das kein Fehler."""
        werte = {"port": port}
        if port2 is not None:
            werte["port2"] = port2
        # Probing an interface takes up to 2.5 s each.
        frist, self.frist = self.frist, max(self.frist, 8.0)
        try:
            antwort = self._roh_fragen("connect", **werte)
        finally:
            self.frist = frist
        if antwort.get("ok") is True:
            # Every connection starts with every motor off.
            self._gesetzt.clear()
            return antwort.get("interfaces")
        fehler = self._ablehnung(antwort)
        if fehler.code.startswith("already"):
            stand = self.zustand()
            gewuenscht = [port] if port2 is None else [port, port2]
            if stand.get("connected") is True and stand.get("ports") == gewuenscht:
                return stand.get("interfaces")
        raise fehler

    def trennen(self):
        """Trennt das Pult vom Interface; alle Motoren gehen aus."""
        frist, self.frist = self.frist, max(self.frist, 8.0)
        try:
            self._frage("disconnect")
            self._gesetzt.clear()
        finally:
            self.frist = frist

    def motor(self, motor, richtung):
        """Stellt einen Motor: motor(1, "rechts"), motor(2, "links"),
        motor(1, "aus"); mit Modell auch motor("Kabine", "auf")."""
        werte = {"dir": _richtung(richtung)}
        if isinstance(motor, bool) or not isinstance(motor, (int, str)):
            raise Abgelehnt("Ungültiger Motor %r." % (motor,), "bad_value")
        if isinstance(motor, int):
            werte["nr"] = motor
        else:
            werte["name"] = motor
        self._frage("motor", **werte)
        nr = motor if isinstance(motor, int) else self._motor_nr(motor)
        if nr is not None:
            if werte["dir"] == "a":
                self._gesetzt.discard(nr)
            else:
                self._gesetzt.add(nr)

    def _motor_nr(self, name):
        # A motor's number from its name ("M2", or the model's), where known.
        treffer = re.fullmatch(r"[Mm]([1-8])", name)
        if treffer:
            return int(treffer.group(1))
        if self._modell is None:
            try:
                self.modell()
            except Fehler:
                return None
        motoren = self._modell.get("motors")
        for nr, eintrag in (motoren.items() if isinstance(motoren, dict) else ()):
            if isinstance(eintrag, dict) and eintrag.get("name") == name and nr.isdigit():
                return int(nr)
        return None

    def motoren(self, richtungen):
        """Stellt mehrere Motoren zugleich, einen Buchstaben je Motor ab
        Motor 1: "r" rechts, "l" links, "a" aus, "-" wie bisher. Beispiel:
        motoren("r-l-")."""
        if not isinstance(richtungen, str):
            raise Abgelehnt("Ungültige Richtungen %r: erwartet etwa \"r-l-\"." % (richtungen,), "bad_value")
        self._frage("motors", dirs=richtungen)
        for nr, richtung in enumerate(richtungen, 1):
            if richtung in "rl":
                self._gesetzt.add(nr)
            elif richtung == "a":
                self._gesetzt.discard(nr)

    def alle_aus(self):
        """Schaltet alle Motoren aus, wer sie auch gestellt hat (wie F12),
        und gibt gestoppte Motoren wieder frei."""
        self._frage("stop")
        self._gesetzt.clear()

    def _lesen_roh(self, **werte):
        # "No reading yet" right after connecting: ask again, within the frist.
        ende = time.monotonic() + self.frist
        while True:
            antwort = self._roh_fragen("read", **werte)
            if antwort.get("ok") is True:
                return antwort
            if antwort.get("error") != "no_reading" or time.monotonic() >= ende:
                raise self._ablehnung(antwort)
            self.warte(0.02)

    def _namen(self):
        # The model's names of inputs and analog values, by their codes.
        if self._modell is None:
            self._modell = self.modell()
        namen = {}
        eingaenge = self._modell.get("inputs")
        if isinstance(eingaenge, dict):
            for nr, name in eingaenge.items():
                if isinstance(name, str):
                    namen[name] = "E" + nr
        analoge = self._modell.get("analog")
        if isinstance(analoge, dict):
            for code, eintrag in analoge.items():
                if isinstance(eintrag, dict) and isinstance(eintrag.get("name"), str):
                    namen[eintrag["name"]] = code
        return namen

    @staticmethod
    def _wert_code(antwort, gefragt):
        # A read by name holds its value under the code ("E1"), the name
        # under "name".
        for schluessel in antwort:
            if schluessel not in ("ok", "id", "t", "name", "units", "motors"):
                return schluessel
        return gefragt

    def eingang(self, nr):
        """True, wenn Eingang `nr` (1 bis 8, oder sein Name im Modell)
        geschlossen ist, False wenn offen, None wenn nicht lesbar."""
        antwort = self._lesen_roh(name=_code(nr))
        return Messung(antwort).eingang(self._wert_code(antwort, _code(nr)))

    def analog(self, name):
        """Der Messwert "EX" oder "EY" (oder sein Name im Modell): mit Modell
        in dessen Einheit (etwa °C), sonst 0 bis 255; None, wenn nicht
        lesbar."""
        antwort = self._lesen_roh(name=_code(name), scaled=True)
        return Messung(antwort).analog(self._wert_code(antwort, _code(name)))

    def lesen(self):
        """Eine Messung von allem (siehe Messung)."""
        return Messung(self._lesen_roh(scaled=True), self._namen())

    def modell(self):
        """Das Modell, das das Pult nutzt, als Wörterbuch ({} ohne)."""
        modell = self._frage("model").get("model")
        self._modell = modell if isinstance(modell, dict) else {}
        return self._modell

    # -- waiting ---------------------------------------------------------

    def warte(self, sekunden):
        """Wartet so viele Sekunden und hält dabei den Wachhund wach (statt
        time.sleep())."""
        ende = time.monotonic() + max(0.0, float(sekunden))
        if self._sock is None:
            raise KeinPult("Die Verbindung zum Pult ist geschlossen.", "closed")
        while True:
            rest = ende - time.monotonic()
            if rest <= 0:
                return
            self._fuettern()
            schritt = rest if self._wachhund <= 0 else min(rest, self._wachhund / 3)
            self._warte_auf_zeilen(time.monotonic() + schritt)

    def _warte_auf_zeilen(self, bis):
        # Takes in what the panel sends until `bis`, however much it sends.
        while time.monotonic() < bis:
            if self._puffer.find(b"\n") < 0:
                rest = bis - time.monotonic()
                if rest <= 0 or self._sock is None:
                    return
                try:
                    self._sock.settimeout(rest)
                    stueck = self._sock.recv(65536)
                except socket.timeout:
                    return
                except OSError:
                    stueck = b""
                if not stueck:
                    raise self._fehler_weg("Das Pult hat die Verbindung beendet.", "closed")
                self._puffer += stueck
                if len(self._puffer) > _MAX_ZEILE and self._puffer.find(b"\n") < 0:
                    raise self._fehler_weg("Das Pult sendet eine zu lange Zeile.", "bad_line")
                continue
            zeile = self._zeile(bis)
            if "event" in zeile:
                self._ereignis(zeile)

    def _beobachten(self, an):
        self._beobachtet = an
        self._zyklen.clear()
        if an:
            self._getrennt = None
            self._stopps.clear()
        self._frage("watch", on=an, scaled=True)

    def _naechster_zyklus(self, ende, motoren_laufen=()):
        # The next cycle while watching; feeds the watchdog while it waits.
        # A cycle must come within the frist, or the panel is gone.
        still_bis = time.monotonic() + self.frist
        while True:
            if self._getrennt is not None:
                raise NichtVerbunden("Das Pult wurde vom Interface getrennt.", "not_connected")
            for stopp in self._stopps:
                gestoppt = stopp.get("motors") if isinstance(stopp.get("motors"), list) else []
                getroffen = sorted(m for m in gestoppt if isinstance(m, int) and m in motoren_laufen)
                if getroffen:
                    raise _gestoppt(stopp, getroffen)
            if self._zyklen:
                return Messung(self._zyklen.popleft(), self._namen())
            jetzt = time.monotonic()
            if ende is not None and jetzt >= ende:
                return None
            if jetzt >= still_bis:
                raise self._fehler_weg("Vom Pult kommt keine Messung (%g s)." % self.frist, "no_answer")
            self._fuettern()
            schritt = 0.1 if self._wachhund <= 0 else self._wachhund / 3
            bis = min(jetzt + schritt, still_bis)
            if ende is not None:
                bis = min(bis, ende)
            self._warte_auf_zeilen(bis)

    def _warte_auf(self, erfuellt, hoechstens, was):
        if self._beobachtet:
            raise Fehler("Innerhalb von messungen() erst die Schleife verlassen.", "busy")
        ende = None if hoechstens is None else time.monotonic() + float(hoechstens)
        motoren = self.zustand().get("motors")
        laufen = {i + 1 for i, r in enumerate(motoren if isinstance(motoren, str) else "") if r != "a"}
        self._beobachten(True)
        try:
            while True:
                messung = self._naechster_zyklus(ende, motoren_laufen=laufen)
                if messung is None:
                    raise Zeitueberschreitung("%s nach %g s." % (was, hoechstens), "timeout")
                if erfuellt(messung):
                    return messung
        finally:
            self._ende_beobachten()

    def _ende_beobachten(self):
        if self._sock is None:
            self._beobachtet = False
            return
        try:
            self._beobachten(False)
        except KeinPult:
            pass

    def warte_bis(self, eingang, geschlossen=True, hoechstens=None):
        """Wartet, bis der Eingang (Nummer oder Name) geschlossen ist (oder mit
        geschlossen=False offen), höchstens `hoechstens` Sekunden
        (None: ohne Grenze). Gibt die Messung zurück, in der es so war.
        Kommt es nicht rechtzeitig: Zeitueberschreitung. Wird ein laufender
        Motor gestoppt: Gestoppt."""
        soll = bool(geschlossen)
        return self._warte_auf(
            lambda m: m.eingang(eingang) is soll,
            hoechstens,
            "Eingang %s ist nicht %s" % (eingang, "geschlossen" if soll else "offen"),
        )

    def warte_bis_analog(self, name, ueber=None, unter=None, hoechstens=None):
        """Wartet, bis der Messwert `name` ("EX", "EY" oder sein Name im
        Modell) über `ueber` oder unter `unter` liegt, höchstens
        `hoechstens` Sekunden. Gibt die Messung zurück."""
        if ueber is None and unter is None:
            raise Fehler("warte_bis_analog braucht ueber= oder unter=.", "bad_value")

        def erfuellt(m):
            wert = m.analog(name)
            if wert is None:
                return False
            return (ueber is None or wert > ueber) and (unter is None or wert < unter)

        bedingung = " und ".join(
            t for t in (ueber is not None and "über %g" % ueber, unter is not None and "unter %g" % unter) if t
        )
        return self._warte_auf(erfuellt, hoechstens, "%s ist nicht %s" % (name, bedingung))

    def messungen(self, alle=None, hoechstens=None):
        """Jede neue Messung, für eine for-Schleife:

            for messung in pult.messungen():
                print(messung.analog("EX"))

        alle=1: nur eine Messung je Sekunde (die neueste). hoechstens: so
        viele Sekunden lang, dann endet die Schleife. Die Schleife soll
        nicht lange brauchen (kein time.sleep() darin): der Wachhund wartet
        nicht."""
        if self._beobachtet:
            raise Fehler("messungen() läuft schon.", "busy")
        ende = None if hoechstens is None else time.monotonic() + float(hoechstens)
        self._beobachten(True)
        try:
            naechste = time.monotonic()
            while True:
                messung = self._naechster_zyklus(ende)
                if messung is None:
                    return
                if alle is not None:
                    if time.monotonic() < naechste:
                        continue
                    # The newest one, not one that waited in the queue.
                    while self._zyklen:
                        messung = Messung(self._zyklen.popleft(), self._namen())
                    naechste += float(alle)
                    if naechste < time.monotonic():
                        naechste = time.monotonic() + float(alle)
                yield messung
        finally:
            self._ende_beobachten()

    def ablauf(self, ablauf, hoechstens=None):
        """Lässt einen Ablauf laufen, als Text ("motoren r---\\nwarte 2\\n")
        oder aus einer Datei, und wartet, bis er endet. Gibt zurück, wie er
        endete (Ablaufende: ok, grund, zeile, text)."""
        if isinstance(ablauf, pathlib.PurePath) or (
            isinstance(ablauf, str) and "\n" not in ablauf and os.path.isfile(ablauf)
        ):
            try:
                with open(ablauf, "rb") as datei:
                    roh = datei.read(_MAX_ANFRAGE + 1)
            except OSError as e:
                raise Fehler("Ablauf %s lässt sich nicht lesen: %s" % (ablauf, e.strerror or e), "no_file") from None
            if len(roh) > _MAX_ANFRAGE:
                raise Abgelehnt("Ablauf %s ist länger als %d Bytes." % (ablauf, _MAX_ANFRAGE), "too_long")
            try:
                text = roh.decode("utf-8")
            except UnicodeDecodeError:
                raise Abgelehnt("Ablauf %s ist kein UTF-8-Text." % ablauf, "bad_value") from None
        elif isinstance(ablauf, str):
            text = ablauf
        else:
            raise Abgelehnt("Ein Ablauf ist ein Text oder eine Datei, nicht %r." % (ablauf,), "bad_value")
        if not text.endswith("\n"):
            text += "\n"
        self._abgelaufen.clear()
        self._frage("run", sequence=text)
        ende = None if hoechstens is None else time.monotonic() + float(hoechstens)
        while not self._abgelaufen:
            if ende is not None and time.monotonic() >= ende:
                self.alle_aus()
                raise Zeitueberschreitung("Der Ablauf ist nach %g s nicht zu Ende." % hoechstens, "timeout")
            # A status now and then: it feeds the watchdog and shows that
            # the panel is still there.
            self._frage("status")
            bis = time.monotonic() + (0.2 if self._wachhund <= 0 else min(0.2, self._wachhund / 3))
            if ende is not None:
                bis = min(bis, ende)
            self._warte_auf_zeilen(bis)
        return Ablaufende(self._abgelaufen.popleft())

    def __repr__(self):
        return "Pult(%r)" % self.adresse
