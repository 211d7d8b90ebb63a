#include "app/programm.h"

#include "session/signale.h"
#include "control/steuerserver.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

void sagen(const QString &text)
{
    std::fprintf(stderr, "bautrix-usb: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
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

} // namespace

int fensterlos_ausfuehren(int &argc, char **argv, const Fensterlos::Vorgaben &vorgaben)
{
    QCoreApplication app(argc, argv);
    Fensterlos fensterlos(vorgaben);
    // The signals' own thread switches the motors off, then asks the event
    // loop to end, as with the window.
    signale::einrichten(fensterlos.sitzungsthread(),
                        [] { QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection); });
    QObject::connect(&fensterlos, &Fensterlos::aufgeben, &app, [](int status) { QCoreApplication::exit(status); });
    QString fehler;
    if (!fensterlos.starten(&fehler)) {
        sagen(QStringLiteral("--record: %1").arg(fehler));
        return 2;
    }
    // The socket is the only way in without a window; one that cannot be
    // served costs only the socket, as with the window.
    std::unique_ptr<bxcontrol::Steuerserver> steuerung;
    if (!vorgaben.keine_steuerung) {
        steuerung = std::make_unique<bxcontrol::Steuerserver>(fensterlos.sitzung(), vorgaben.steuerung);
        if (!steuerung->starten())
            sagen(steuerung->zustand_text());
    }
    const int status = app.exec();
    // The clients' watchdogs act on a session that still runs.
    steuerung.reset();
    fensterlos.ende();
    if (const int signal = signale::beendet_durch()) {
        sagen(QStringLiteral("beendet durch %1; alle Motoren aus").arg(signalname(signal)));
        signale::ende_wie_signal(signal);
    }
    if (status == 0)
        sagen(QStringLiteral("beendet; alle Motoren aus"));
    return status;
}
