#pragma once

// "bautrix-usb --workbook IN.csv [OUT.xlsx]": writes the workbook of a
// recording and ends, without a window or a display. Exit 0 when it was
// written, 1 when it could not be (not a recording, not writable), 2 for a
// malformed call.

#include <QByteArray>
#include <QList>

#include <optional>

// The exit code when the arguments ask for a workbook; none otherwise.
std::optional<int> arbeitsmappe_aufruf(const QList<QByteArray> &args);
