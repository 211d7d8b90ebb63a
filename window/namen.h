#pragma once

// What the panel's tool tips say of the model in use: a motor group's,
// an input lamp's and an analog field's name, with what the model adds
// (the directions' names, end switches, limits, units). Empty where the
// model says nothing of it, so that a panel without a model shows no tips.

#include "session/modell.h"

#include <QString>

#include <optional>

namespace bxwindow {

// Motor group nr (1..8).
QString motor_tipp(const bxsession::Modell &modell, int nr);
// Input lamp nr (1..16).
QString eingang_tipp(const bxsession::Modell &modell, int nr);
// Analog field index (0..3: EX, EY, EZ, ET), with the value shown in the
// model's unit while there is a reading.
QString analog_tipp(const bxsession::Modell &modell, int index, std::optional<int> roh);

} // namespace bxwindow
