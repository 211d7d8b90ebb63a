#pragma once

// The control socket's address, for the panel that serves it and for
// bautrix-ctl that looks for it: one function, so both find the same.

#include <QString>

namespace bxcontrol {

// On Unix the socket "bautrix-usb/control" in the runtime folder
// ($XDG_RUNTIME_DIR); on Windows the pipe "bautrix-usb-control-<user>".
QString standard_adresse();

// An address from the command line as the server takes it: on Unix a bare
// name (no '/') becomes a socket in the same private folder as the default.
QString adresse_aufloesen(const QString &adresse);

} // namespace bxcontrol
