// bautrix-usb: the control panel for one or two USB control interfaces.

#include "app/kommandozeile.h"
#include "app/programm.h"
#include "session/signale.h"
#include "session/standardkanaele.h"
#include "app/uebersetzung.h"
#include "window/unit1.h"
#include "window/zusaetze.h"

#include "control/steuerserver.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void ausgeben(const QString &text, std::FILE *wohin)
{
    std::fprintf(wohin, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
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
    const Kommandozeile kommandozeile = lese_kommandozeile(args);
    if (kommandozeile.beenden) {
        ausgeben(kommandozeile.ausgabe, kommandozeile.exit_code == 0 ? stdout : stderr);
        return kommandozeile.exit_code;
    }
    // Without a window nothing here needs a display, nor creates a widget.
    if (kommandozeile.fensterlos) {
        Fensterlos::Vorgaben v;
        v.pnr = *kommandozeile.port;
        v.pnr2 = kommandozeile.port2;
        v.aufzeichnung = kommandozeile.aufzeichnung_roh.isEmpty() ? QFile::encodeName(kommandozeile.aufzeichnung)
                                                                : kommandozeile.aufzeichnung_roh;
        v.ueberschreiben = kommandozeile.ueberschreiben;
        v.steuerung = kommandozeile.steuerung;
        v.keine_steuerung = kommandozeile.keine_steuerung;
        return fensterlos_ausfuehren(argc, argv, v);
    }
    if (const QString fehlt = kein_bildschirm(kommandozeile); !fehlt.isEmpty()) {
        ausgeben(fehlt, stderr);
        return exit_kein_bildschirm;
    }

    QApplication app(argc, argv);
    // Where the chart keeps its place and span: ~/.config/bautrix-usb/.
    QCoreApplication::setOrganizationName(QStringLiteral("bautrix-usb"));
    QCoreApplication::setApplicationName(QStringLiteral("bautrix-usb"));
    qt_deutsch_laden(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.bautrix_usb"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bautrix-usb")));
    TF_BXUSB F_BXUSB;
    // The signals' own thread switches the motors off; only then is the
    // window asked to go, by a message that a stuck window never reads.
    signale::einrichten(F_BXUSB.sitzungsthread(),
                        [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); });
    // Logging off or shutting down may not wait for the window to close:
    // switch everything off there and then.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &F_BXUSB, &TF_BXUSB::abmelden);
    // For the tests of the ways out: once a motor runs, the window's thread
    // stops answering for this long, as a stuck window would.
    if (const int ms = qEnvironmentVariableIntValue("BAUTRIX_TEST_FENSTER_HAENGT"); ms > 0) {
        QObject::connect(&F_BXUSB, &TF_BXUSB::gemessen, &F_BXUSB, [&F_BXUSB, ms] {
            static bool einmal = false;
            const bxsession::Richtungen r = F_BXUSB.sitzung() ? F_BXUSB.sitzung()->richtungen() : bxsession::Richtungen {};
            if (!einmal && std::any_of(r.begin() + 1, r.end(), [](bxsession::Richtung c) { return c != bxsession::Richtung::aus; })) {
                einmal = true;
                QThread::msleep(ulong(ms));
            }
        });
    }
    // The control socket is a second view of the window's session. A
    // folder it may not use, or another panel serving the address, costs
    // only the socket: the window starts all the same.
    std::unique_ptr<bxcontrol::Steuerserver> steuerung;
    if (!kommandozeile.keine_steuerung) {
        steuerung = std::make_unique<bxcontrol::Steuerserver>(F_BXUSB.sitzung(), kommandozeile.steuerung);
        if (!steuerung->starten())
            ausgeben(QStringLiteral("bautrix-usb: %1").arg(steuerung->zustand_text()), stderr);
        bxcontrol::Steuerserver *s = steuerung.get();
        F_BXUSB.zusaetze()->fernsteuerung_anbinden({[s] { return s->zustand_text(); }, [s] { return s->erlaubt(); },
                                                    [s](bool an) { s->erlauben(an); }});
    }
    F_BXUSB.show();
    if (!kommandozeile_anwenden(kommandozeile, F_BXUSB))
        return exit_aufruf;
    const int status = app.exec();
    if (const int signal = signale::beendet_durch()) {
        F_BXUSB.sofort_abschalten();
        signale::ende_wie_signal(signal);
    }
    return status;
}
