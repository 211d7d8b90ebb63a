// The program as it is, with one thing more for the tests of the ways out:
// once a motor runs, the window's thread stops answering for
// BAUTRIX_TEST_FENSTER_HAENGT milliseconds, as a stuck window would.

#include "app/start.h"
#include "window/unit1.h"

#include <QThread>

#include <algorithm>

using namespace bxwindow;

int main(int argc, char *argv[])
{
    const int ms = qEnvironmentVariableIntValue("BAUTRIX_TEST_FENSTER_HAENGT");
    return starten(argc, argv, [ms](TF_BXUSB &fenster) {
        if (ms <= 0)
            return;
        QObject::connect(&fenster, &TF_BXUSB::gemessen, &fenster, [&fenster, ms] {
            static bool einmal = false;
            const bxsession::Richtungen r = fenster.sitzung()->richtungen();
            if (!einmal && std::any_of(r.begin() + 1, r.end(), [](bxsession::Richtung c) {
                    return c != bxsession::Richtung::aus;
                })) {
                einmal = true;
                QThread::msleep(ulong(ms));
            }
        });
    });
}
