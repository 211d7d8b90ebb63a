#pragma once

// The window as the program puts it together, for the tests: handed a
// session and the recorder that follows it, which outlive it.

#include "app/pult.h"
#include "record/aufzeichnung.h"
#include "session/sitzung.h"
#include "window/unit1.h"

using namespace bxwindow;

// The program's own owner: the session on a thread of its own, the views'
// sign of life; no control socket (tests that want one make their own).
struct Pultteil {
    Pult pult {Pult::Vorgaben {{}, true, 8769, {}}};
};

class Pultfenster : public Pultteil, public TF_BXUSB {
public:
    Pultfenster() : TF_BXUSB(pult.sitzung(), pult.aufzeichnung()) { }
};

// The session on the test's own thread, so that a test can run single
// cycles by hand against fake ports.
struct Sitzung_hier {
    bxsession::Sitzung eigene_sitzung;
    Aufzeichnung eigene_aufzeichnung;
    Sitzung_hier() { eigene_aufzeichnung.folgen(&eigene_sitzung); }
    ~Sitzung_hier()
    {
        eigene_aufzeichnung.beenden();
        eigene_sitzung.notaus(0);
    }
};

class Fenster : public Sitzung_hier, public TF_BXUSB {
public:
    Fenster() : TF_BXUSB(&eigene_sitzung, &eigene_aufzeichnung) { }
};
