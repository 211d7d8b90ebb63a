// bautrix-usb: the control panel for one or two USB control interfaces.

#include "kommandozeile.h"
#include "signale.h"
#include "uebersetzung.h"
#include "unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

void ausgeben(const QString &text, std::FILE *wohin)
{
    std::fprintf(wohin, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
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
    signale::einrichten(&F_BXUSB);
    // Logging off or shutting down may not wait for the window to close:
    // switch everything off there and then.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &F_BXUSB, &TF_BXUSB::sofort_abschalten);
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
