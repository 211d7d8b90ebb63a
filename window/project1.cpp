// bautrix-usb: the control panel for one or two USB control interfaces.

#include "kommandozeile.h"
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
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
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
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.bautrix_usb"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bautrix-usb")));
    TF_BXUSB F_BXUSB;
    F_BXUSB.show();
    kommandozeile_anwenden(kommandozeile, F_BXUSB);
    return app.exec();
}
