// bautrix-usb: the control panel for one or two USB control interfaces.

#include "app/start.h"

int main(int argc, char *argv[])
{
    return starten(argc, argv);
}
