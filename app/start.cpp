#include "app/start.h"

#include "ablauf/ablaufdatei.h"
#include "app/arbeitsmappe_aufruf.h"
#include "app/klassendialog.h"
#include "app/kommandozeile.h"
#include "app/pult.h"
#include "app/uebersetzung.h"
#include "bruecke/bruecke.h"
#include "control/steuerserver.h"
#include "headless/fensterlos.h"
#include "klasse/klassenlink.h"
#include "record/aufzeichnung.h"
#include "record/aufzeichnungsdaten.h"
#include "session/modell_datei.h"
#include "session/signale.h"
#include "session/sitzung.h"
#include "session/standardkanaele.h"
#include "session/texte.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QSettings>

#include <csignal>
#include <cstdio>

using namespace bxheadless;

using namespace bxwindow;

namespace {

void ausgeben(const QString &text, std::FILE *wohin)
{
    std::fprintf(wohin, "%s\n", text.toLocal8Bit().constData());
    std::fflush(wohin);
}

void sagen(const QString &text)
{
    ausgeben(QStringLiteral("bautrix-usb: %1").arg(text), stderr);
}

QString signalname(int signal)
{
    switch (signal) {
#ifdef SIGTERM
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
#endif
#if defined(SIGHUP) && defined(SIGQUIT)
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
#endif
    default:
        return QStringLiteral("Signal %1").arg(signal);
    }
}

// The model of --model, set and kept for the next start; without it the
// one kept from before. One that cannot be kept, or a broken kept file, is
// said once and costs only the model.
void modell_einrichten(bxsession::Sitzung &sitzung, const Kommandozeile &k)
{
    if (k.modell) {
        if (QString fehler; !bxsession::modell_uebernehmen(sitzung, *k.modell, &fehler))
            sagen(fehler);
        return;
    }
    const auto gemerkt = bxsession::modell_gemerkt();
    if (const auto *f = std::get_if<bxsession::Modellfehler>(&gemerkt)) {
        sagen(QStringLiteral("%1; ohne Modell weiter").arg(f->text));
        return;
    }
    if (const auto &m = std::get<bxsession::Modell>(gemerkt); !m.leer())
        sitzung.modell_setzen(m);
}

// Where the model is kept (and the chart keeps its place and span):
// ~/.config/bautrix-usb/, with a window or without.
void namen_setzen()
{
    QCoreApplication::setOrganizationName(QStringLiteral("bautrix-usb"));
    QCoreApplication::setApplicationName(QStringLiteral("bautrix-usb"));
}

Pult::Vorgaben pult_vorgaben(const Kommandozeile &k)
{
    // The window's settings file, also without a window: origins beyond
    // the bridge's own list, e.g. a school's own copy of the editor.
    const QSettings einstellungen(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("bautrix-usb"),
                                  QStringLiteral("bautrix-usb"));
    return {k.steuerung, k.keine_steuerung, k.bruecke_port,
            einstellungen.value(QStringLiteral("browser-bruecke/herkuenfte")).toStringList()};
}

// --bridge: on from the start. A port that is taken costs only the bridge.
void bruecke_starten(bxbruecke::Bruecke *b)
{
    if (!b->erlauben(true))
        sagen(b->zustand_text());
    else
        sagen(QStringLiteral("Browser-Brücke an %1, Code %2").arg(b->adresse(), b->code()));
}

// The class link with `v`; its state and a stop's sender told as one line
// each, through `sagen`.
void klasse_verbinden(Pult &pult, bxklasse::Klassenvorgaben v, const std::function<void(const QString &, bool)> &sagen)
{
    v.messungen_pro_s = klasse_gemerkt().messungen_pro_s;
    bxklasse::Klassenlink *l = pult.klasse_starten(v);
    QObject::connect(
        l, &bxklasse::Klassenlink::zustand_geaendert, &pult,
        [sagen](const QString &text) {
            sagen(text, text != bxklasse::verbindung_text(bxklasse::Verbindung::verbunden));
        },
        Qt::QueuedConnection);
    QObject::connect(
        l, &bxklasse::Klassenlink::stopp_empfangen, &pult,
        [sagen](const QString &von) { sagen(bxsession::klassenstopp_text(von), true); }, Qt::QueuedConnection);
}

// --klasse, or with a window what "Klasse…" kept: the link on from the start.
void klasse_starten(Pult &pult, const Kommandozeile &k, bool gemerkt,
                    const std::function<void(const QString &, bool)> &sagen)
{
    if (k.klasse) {
        klasse_verbinden(pult, *k.klasse, sagen);
        return;
    }
    const Klasseneinstellung e = klasse_gemerkt();
    if (!gemerkt || !e.an)
        return;
    QString fehler;
    if (const auto v = bxklasse::vorgaben_pruefen(e.adresse, e.station, e.passwortdatei, e.ca, &fehler))
        klasse_verbinden(pult, *v, sagen);
    else
        sagen(QStringLiteral("Klasse: %1").arg(fehler), true);
}

// Runs until a signal or a failed first connect ends it.
int ohne_fenster(int argc, char *argv[], const Kommandozeile &k)
{
    QCoreApplication app(argc, argv);
    namen_setzen();
    Pult pult(pult_vorgaben(k));
    modell_einrichten(*pult.sitzung(), k);
    if (const auto m = pult.sitzung()->modell(); !m->leer())
        sagen(m->name.isEmpty() ? QStringLiteral("Modell ohne Namen") : QStringLiteral("Modell \"%1\"").arg(m->name));
    pult.signale_einrichten();
    Fensterlos::Vorgaben v;
    v.pnr = *k.port;
    v.pnr2 = k.port2;
    v.aufzeichnung = k.aufzeichnung_roh.isEmpty() ? QFile::encodeName(k.aufzeichnung) : k.aufzeichnung_roh;
    v.ueberschreiben = k.ueberschreiben;
    pult.aufzeichnung()->kopf_mit_namen(k.kopf_namen);
    v.fortsetzen = k.fortsetzen;
    v.format = k.format;
    Fensterlos fensterlos(pult.sitzung(), pult.aufzeichnung(), v);
    QObject::connect(&fensterlos, &Fensterlos::aufgeben, &app, [](int status) { QCoreApplication::exit(status); });
    if (!k.ablauf.isEmpty()) {
        // Read against the model in use, before anything connects: a file
        // it refuses sends nothing.
        const bxablauf::Gelesen g = bxablauf::datei_lesen(k.ablauf, *pult.sitzung()->modell());
        if (!g.ablauf) {
            sagen(QStringLiteral("--sequence %1: %2").arg(k.ablauf, g.fehler));
            return Fensterlos::exit_ablauf_datei;
        }
        fensterlos.ablauf_vorsehen(pult.spieler(), *g.ablauf);
    }
    QString fehler;
    if (!fensterlos.starten(&fehler)) {
        sagen(QStringLiteral("--record: %1").arg(fehler));
        return 2;
    }
    // The socket is the only way in without a window; one that cannot be
    // served costs only the socket, as with the window.
    if (QString grund; !pult.steuerung_starten(&grund))
        sagen(grund);
    if (k.bruecke)
        bruecke_starten(pult.bruecke());
    klasse_starten(pult, k, false, [](const QString &text, bool) { sagen(text); });
    const int status = app.exec();
    fensterlos.beenden();
    pult.beenden();
    if (const int signal = signale::beendet_durch()) {
        sagen(QStringLiteral("beendet durch %1; alle Motoren aus").arg(signalname(signal)));
        signale::ende_wie_signal(signal);
    }
    if (status == 0)
        sagen(QStringLiteral("beendet; alle Motoren aus"));
    return status;
}

int mit_fenster(int argc, char *argv[], const Kommandozeile &k, const std::function<void(TF_BXUSB &)> &fenster_steht)
{
    QApplication app(argc, argv);
    namen_setzen();
    qt_deutsch_laden(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.bautrix_usb"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bautrix-usb")));
    Pult pult(pult_vorgaben(k));
    modell_einrichten(*pult.sitzung(), k);
    pult.signale_einrichten();
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &pult, &Pult::notaus);
    if (QString grund; !pult.steuerung_starten(&grund))
        sagen(grund);
    TF_BXUSB F_BXUSB(pult.sitzung(), pult.aufzeichnung());
    if (bxcontrol::Steuerserver *s = pult.steuerung()) {
        F_BXUSB.werkzeuge()->fernsteuerung_anbinden(
            {[s] { return s->zustand_text(); }, [s] { return s->erlaubt(); }, [s](bool an) { s->erlauben(an); }});
        QObject::connect(s, &bxcontrol::Steuerserver::clients_geaendert, F_BXUSB.werkzeuge()->statuszeile(),
                         &bxwindow::Statuszeile::programme, Qt::QueuedConnection);
    }
    F_BXUSB.werkzeuge()->ablauf_anbinden(pult.spieler());
    bxbruecke::Bruecke *b = pult.bruecke();
    if (k.bruecke)
        bruecke_starten(b);
    Werkzeuge *w = F_BXUSB.werkzeuge();
    w->bruecke_anbinden(
        {{[b] { return b->zustand_text(); }, [b] { return b->erlaubt(); }, [b](bool an) { b->erlauben(an); }},
         [b] { return b->code(); }});
    QObject::connect(b, &bxbruecke::Bruecke::geaendert, w, &Werkzeuge::bruecke_zeigen, Qt::QueuedConnection);
    const auto klasse_sagen = [w](const QString &text, bool wichtig) { w->statuszeile()->hinweis(text, wichtig); };
    klasse_starten(pult, k, true, klasse_sagen);
    w->klasse_anbinden([&pult, &F_BXUSB, klasse_sagen] {
        (new Klassendialog(
             [&pult, klasse_sagen](const std::optional<bxklasse::Klassenvorgaben> &v) {
                 if (v) {
                     klasse_verbinden(pult, *v, klasse_sagen);
                 } else {
                     pult.klasse_beenden();
                     klasse_sagen(bxklasse::verbindung_text(bxklasse::Verbindung::aus), false);
                 }
             },
             &F_BXUSB))
            ->show();
    });
    F_BXUSB.show();
    if (fenster_steht)
        fenster_steht(F_BXUSB);
    if (!kommandozeile_anwenden(k, F_BXUSB))
        return exit_aufruf;
    if (!k.oeffnen.isEmpty())
        F_BXUSB.verlauf()->aufzeichnung_oeffnen(k.oeffnen);
    const int status = app.exec();
    if (const int signal = signale::beendet_durch()) {
        pult.beenden();
        signale::ende_wie_signal(signal);
    }
    return status;
}

} // namespace

int starten(int argc, char *argv[], const std::function<void(TF_BXUSB &)> &fenster_steht)
{
    // Before anything opens a descriptor: one that takes the number of a
    // closed standard channel would get the program's lines.
    standardkanaele::einrichten();
    // The command line is read before QApplication exists: help, version and
    // a wrong value need no display, and a missing display is reported in
    // one line instead of Qt's abort.
    QList<QByteArray> args;
    for (int i = 0; i < argc; ++i)
        args << QByteArray(argv[i]);
    // A workbook from a recording needs neither the session nor a display.
    if (const std::optional<int> status = arbeitsmappe_aufruf(args))
        return *status;
    const Kommandozeile kommandozeile = lese_kommandozeile(args);
    if (kommandozeile.beenden) {
        ausgeben(kommandozeile.ausgabe, kommandozeile.exit_code == 0 ? stdout : stderr);
        return kommandozeile.exit_code;
    }
    // A file that is no recording is refused before a window opens; its
    // rows are read later, on the chart's worker.
    if (!kommandozeile.oeffnen.isEmpty()) {
        QString fehler;
        if (!Aufzeichnungsdaten::pruefen(kommandozeile.oeffnen, &fehler)) {
            ausgeben(fehler, stderr);
            return 1;
        }
    }
    // Without a window nothing here needs a display, nor creates a widget.
    if (kommandozeile.fensterlos)
        return ohne_fenster(argc, argv, kommandozeile);
    if (const QString fehlt = kein_bildschirm(kommandozeile); !fehlt.isEmpty()) {
        ausgeben(fehlt, stderr);
        return exit_kein_bildschirm;
    }
    return mit_fenster(argc, argv, kommandozeile, fenster_steht);
}
