#!/usr/bin/env python3
"""Motor 1 dreht rechts, bis Eingang 1 schließt; dann ist er aus.

Ein Beispiel für das Modul bautrix: es steuert das laufende Pult
bautrix-usb (mit Fenster oder mit --headless). Zum Kopieren und Ändern.

    python3 motor_bis_taster.py [ADRESSE]

ADRESSE ist der Steuer-Socket des Pults; ohne sie $BAUTRIX_CONTROL
oder sein Standard. Ein Name ohne "/" liegt im Ordner des Pults.

Das Programm endet mit 0, sobald Eingang 1 geschlossen ist; mit 1, wenn
das Pult ablehnt (etwa weil es nicht mehr mit dem Interface
verbunden ist), und mit 3, wenn kein Pult da ist oder es geht,
jeweils mit einer Zeile auf der Standardfehlerausgabe. Der Wachhund
schaltet den Motor aus, wenn das Programm abstürzt oder hängt.
"""

import sys

import bautrix


def main():
    adresse = sys.argv[1] if len(sys.argv) > 1 else None
    try:
        with bautrix.Pult(adresse) as pult:
            pult.motor(1, "rechts")
            pult.warte_bis(1, geschlossen=True)
            pult.motor(1, "aus")
    except bautrix.KeinPult as fehler:
        print("motor_bis_taster: %s" % fehler, file=sys.stderr)
        return 3
    except bautrix.Fehler as fehler:
        print("motor_bis_taster: %s" % fehler, file=sys.stderr)
        return 1
    print("E1 geschlossen, Motor 1 aus")
    return 0


if __name__ == "__main__":
    sys.exit(main())
