// bautrix-usb: the control panel for one or two USB control interfaces.

#include "unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TF_BXUSB F_BXUSB;
    F_BXUSB.show();
    return app.exec();
}
