// bautrix-usb: the control panel for one or two USB control interfaces.

#include "unit1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("bautrix-usb"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("bautrix-usb")));
    TF_BXUSB F_BXUSB;
    F_BXUSB.show();
    return app.exec();
}
