"""The simulator and the window-less panel as child processes, for the
module's tests: each in private folders of its own, so that runs side by
side share no socket and no ports folder.

The programs come from the environment: BXSIM_PATH, BXUSB_PATH (and
BXCTL_PATH for bautrix-ctl), as tests/CMakeLists.txt passes them.
"""

import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BXSIM = os.environ.get("BXSIM_PATH", "bautrix-sim")
BXUSB = os.environ.get("BXUSB_PATH", "bautrix-usb")
BXCTL = os.environ.get("BXCTL_PATH", "bautrix-ctl")
QUELLEN = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MODUL = os.path.join(QUELLEN, "python")
AUFZUG = os.path.join(QUELLEN, "examples", "aufzug.json")
# How long a test waits for evidence at most: long enough for a loaded
# machine, and only ever reached when something is wrong.
GRENZE = 20.0


def umgebung(**mehr):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BAUTRIX_CONTROL"):
        env.pop(name, None)
    env["PYTHONPATH"] = MODUL
    env.update(mehr)
    return env


class Zeilenleser:
    """The lines a child writes to one of its channels, read by a thread."""

    def __init__(self, strom):
        self.zeilen = []
        # When each line was read (time.monotonic()), for the benchmark.
        self.zeiten = []
        self._neu = threading.Condition()
        self._faden = threading.Thread(target=self._lesen, args=(strom,), daemon=True)
        self._faden.start()

    def _lesen(self, strom):
        for roh in iter(strom.readline, b""):
            with self._neu:
                self.zeilen.append(roh.decode("utf-8", "replace").rstrip("\n"))
                self.zeiten.append(time.monotonic())
                self._neu.notify_all()
        with self._neu:
            self.zeilen.append(None)
            self._neu.notify_all()

    def warte_auf(self, passt, ab=0, grenze=GRENZE):
        """The index of the first line from `ab` on that `passt` (a text it
        contains, or a test); None when none comes within the bound."""
        if isinstance(passt, str):
            text = passt
            passt = lambda z: text in z  # noqa: E731
        ende = time.monotonic() + grenze
        with self._neu:
            while True:
                for i in range(ab, len(self.zeilen)):
                    if self.zeilen[i] is not None and passt(self.zeilen[i]):
                        return i
                if None in self.zeilen[ab:]:
                    return None
                rest = ende - time.monotonic()
                if rest <= 0:
                    return None
                self._neu.wait(rest)

    def ende_abwarten(self):
        self._faden.join(GRENZE)

    def anzahl(self):
        with self._neu:
            return len(self.zeilen)

    def kopie(self):
        with self._neu:
            return [z for z in self.zeilen if z is not None]


def schliessen(prozess):
    for strom in (prozess.stdin, prozess.stdout, prozess.stderr):
        if strom is not None:
            strom.close()


class Simulator:
    """bautrix-sim --headless --log with its ports in a folder of its own."""

    def __init__(self, ports="2"):
        self.konfig = tempfile.mkdtemp(prefix="bx-sim-")
        self.prozess = subprocess.Popen(
            [BXSIM, "--headless", "--log", "--ports", ports],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            env=umgebung(XDG_CONFIG_HOME=self.konfig),
        )
        self.ausgabe = Zeilenleser(self.prozess.stdout)
        if self.ausgabe.warte_auf(lambda z: z == "bereit") is None:
            self.beenden()
            raise RuntimeError("bautrix-sim meldet sich nicht bereit")

    def leitung(self):
        """The commands on the wire so far, as "COM2 M1r"."""
        return [z for z in self.ausgabe.kopie() if z.startswith("COM") and z.count(" ") == 1]

    def zeitpunkt(self, i):
        """When line i of leitung() was read."""
        with self.ausgabe._neu:
            paare = [(z, t) for z, t in zip(self.ausgabe.zeilen, self.ausgabe.zeiten) if z is not None]
        return [t for z, t in paare if z.startswith("COM") and z.count(" ") == 1][i]

    def warte_auf_leitung(self, zeile, ab=0, grenze=GRENZE):
        """The position in leitung() of `zeile` from position `ab` on; None
        when it does not come in time."""
        return self.warte_auf_leitung_wie(lambda z: z == zeile, ab, grenze)

    def warte_auf_leitung_wie(self, passt, ab=0, grenze=GRENZE):
        """The position in leitung() of the first line from `ab` on that
        `passt`; None when none comes in time."""
        ende = time.monotonic() + grenze
        neu = self.ausgabe._neu
        with neu:
            while True:
                leitung = [z for z in self.ausgabe.zeilen if z is not None and z.startswith("COM") and z.count(" ") == 1]
                for i in range(ab, len(leitung)):
                    if passt(leitung[i]):
                        return i
                rest = ende - time.monotonic()
                if rest <= 0 or None in self.ausgabe.zeilen:
                    return None
                neu.wait(rest)

    def steuern(self, zeile):
        """One control line (input 2 3 1), once the simulator took it."""
        ab = self.ausgabe.anzahl()
        self.prozess.stdin.write((zeile + "\n").encode())
        self.prozess.stdin.flush()
        if self.ausgabe.warte_auf(lambda z: z == "ok " + zeile, ab=ab) is None:
            raise RuntimeError("bautrix-sim nimmt %r nicht an" % zeile)

    def beenden(self):
        if self.prozess.poll() is None:
            self.prozess.terminate()
            try:
                self.prozess.wait(5)
            except subprocess.TimeoutExpired:
                self.prozess.kill()
                self.prozess.wait()
        self.ausgabe.ende_abwarten()
        schliessen(self.prozess)
        shutil.rmtree(self.konfig, ignore_errors=True)


class Pultprozess:
    """bautrix-usb --headless against the simulator, serving the control
    socket in a folder of its own (self.adresse)."""

    def __init__(self, sim, *args):
        self.ordner = tempfile.mkdtemp(prefix="bx-pult-")
        self.adresse = os.path.join(self.ordner, "control")
        self.prozess = subprocess.Popen(
            [BXUSB, "--headless", "--control", self.adresse, "--port", "2"] + list(args),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            env=umgebung(XDG_CONFIG_HOME=sim.konfig),
        )
        self.meldungen = Zeilenleser(self.prozess.stderr)

    def bereit(self, text="verbunden mit 1 Interface"):
        # The socket is served before the first connect is made.
        return self.meldungen.warte_auf(text) is not None and self.warte_auf_socket()

    def warte_auf_socket(self):
        ende = time.monotonic() + GRENZE
        while time.monotonic() < ende:
            if os.path.exists(self.adresse):
                return True
            if self.prozess.poll() is not None:
                return False
            self.meldungen.warte_auf(lambda z: False, ab=self.meldungen.anzahl(), grenze=0.05)
        return False

    def toeten(self):
        self.prozess.send_signal(signal.SIGKILL)
        self.prozess.wait(GRENZE)

    def beenden(self):
        if self.prozess.poll() is None:
            self.prozess.terminate()
            try:
                self.prozess.wait(10)
            except subprocess.TimeoutExpired:
                self.prozess.kill()
                self.prozess.wait()
        self.meldungen.ende_abwarten()
        schliessen(self.prozess)
        shutil.rmtree(self.ordner, ignore_errors=True)


def python(*args, **env):
    """A child Python with the module on its path, as a user runs it."""
    return subprocess.Popen(
        [sys.executable, "-W", "error", "-X", "dev"] + list(args),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=umgebung(**env),
    )
