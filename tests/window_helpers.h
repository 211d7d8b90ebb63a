#pragma once

// Driving the window as a user would and waiting, within a bound, for what
// the session reports back.

#include <unit1.h>

#include <QElapsedTimer>
#include <QTest>

// Clicks "Port öffnen" and waits for the session's answer.
inline bool verbinde(TF_BXUSB &w, int grenze_ms = 8000)
{
    w.b_oeffnenClick();
    QElapsedTimer t;
    t.start();
    while (w.verbindet() && t.elapsed() < grenze_ms)
        QTest::qWait(1);
    return !w.verbindet();
}

// Clicks "Port schließen" and waits until the ports are closed.
inline bool trenne(TF_BXUSB &w, int grenze_ms = 8000)
{
    w.b_schliessenClick();
    QElapsedTimer t;
    t.start();
    while (w.verbunden && t.elapsed() < grenze_ms)
        QTest::qWait(1);
    return !w.verbunden;
}

// Waits until the window has shown `n` more cycles' readings.
inline bool warte_zyklen(TF_BXUSB &w, int n, int grenze_ms = 8000)
{
    int gesehen = 0;
    const auto c = QObject::connect(&w, &TF_BXUSB::gemessen, &w, [&gesehen] { ++gesehen; });
    QElapsedTimer t;
    t.start();
    while (gesehen < n && t.elapsed() < grenze_ms)
        QTest::qWait(1);
    QObject::disconnect(c);
    return gesehen >= n;
}
