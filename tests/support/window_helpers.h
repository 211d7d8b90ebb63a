#pragma once

// Driving the window as a user would and waiting, within a bound, for what
// the session reports back.

#include "window/unit1.h"

#include <QApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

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

// Clicks "Port öffnen" and waits for the session's answer. A test that
// expects a box takes it with a BoxWatcher at once; a box still open after
// a moment is one the test did not expect (its port refused, taken by
// another program, or silent): it is closed, its text reported, and the
// connect counts as failed, instead of waiting for a click until the test
// runner's time-out.
inline bool verbinde(TF_BXUSB &w, int grenze_ms = 8000)
{
    constexpr int unerwartet_nach_ms = 250;
    QString unerwartet;
    QPointer<QMessageBox> offen;
    QElapsedTimer offen_seit;
    QTimer schliesser;
    schliesser.setInterval(50);
    QObject::connect(&schliesser, &QTimer::timeout, &schliesser, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            offen = nullptr;
            return;
        }
        if (box != offen) {
            offen = box;
            offen_seit.start();
            return;
        }
        if (offen_seit.elapsed() < unerwartet_nach_ms)
            return;
        unerwartet
            = box->text() + QLatin1Char(' ') + box->informativeText().replace(QLatin1Char('\n'), QLatin1Char(' '));
        box->reject();
    });
    schliesser.start();
    w.b_oeffnenClick();
    const bool beantwortet = warte_auf(
        w, &TF_BXUSB::zustand_geaendert, [&w] { return !w.verbindet(); }, grenze_ms);
    if (!unerwartet.isEmpty()) {
        qWarning("Verbinden abgelehnt: %s", qPrintable(unerwartet));
        return false;
    }
    return beantwortet;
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
