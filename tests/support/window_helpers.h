#pragma once

// Driving the window as a user would and waiting, within a bound, for what
// the session reports back.

#include "window/unit1.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace bxwindow;

// The lamps' colours: an open input, a closed one, none known.
const QColor rot(255, 0, 0), gruen(0, 128, 0), grau(128, 128, 128);

// Waits until `fertig` holds, looking again at each of `signal`'s emissions.
template <typename Signal>
bool warte_auf(TF_BXUSB &w, Signal signal, const std::function<bool()> &fertig, int grenze_ms)
{
    QSignalSpy spy(&w, signal);
    const QDeadlineTimer frist(grenze_ms);
    while (!fertig() && !frist.hasExpired())
        spy.wait(int(std::max<qint64>(1, frist.remainingTime())));
    return fertig();
}

// Clicks "Port öffnen" and waits for the session's answer.
inline bool verbinde(TF_BXUSB &w, int grenze_ms = 8000)
{
    w.b_oeffnenClick();
    return warte_auf(
        w, &TF_BXUSB::zustand_geaendert, [&w] { return !w.verbindet(); }, grenze_ms);
}

// Clicks "Port schließen" and waits until the ports are closed.
inline bool trenne(TF_BXUSB &w, int grenze_ms = 8000)
{
    w.b_schliessenClick();
    return warte_auf(
        w, &TF_BXUSB::zustand_geaendert, [&w] { return !w.verbunden; }, grenze_ms);
}

// Waits until the window has shown `n` more cycles' readings.
inline bool warte_zyklen(TF_BXUSB &w, int n, int grenze_ms = 8000)
{
    int gesehen = 0;
    const auto c = QObject::connect(&w, &TF_BXUSB::gemessen, &w, [&gesehen] { ++gesehen; });
    const bool ok = warte_auf(
        w, &TF_BXUSB::gemessen, [&gesehen, n] { return gesehen >= n; }, grenze_ms);
    QObject::disconnect(c);
    return ok;
}
