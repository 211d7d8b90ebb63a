// bautrix-usb: the control panel for one or two USB control interfaces.

#include "signale.h"
#include "unit1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("bautrix-usb"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bautrix-usb")));
    TF_BXUSB F_BXUSB;
    signale::einrichten(&F_BXUSB);
    // Logging off or shutting down may not wait for the window to close:
    // switch everything off there and then.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &F_BXUSB, &TF_BXUSB::sofort_abschalten);
    F_BXUSB.show();
    const int status = app.exec();
    if (const int signal = signale::beendet_durch()) {
        F_BXUSB.sofort_abschalten();
        signale::ende_wie_signal(signal);
    }
    return status;
}
