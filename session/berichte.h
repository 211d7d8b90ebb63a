#pragma once

// What the session reports of its interfaces: the link's own findings,
// passed on unchanged, so that views need nothing else from the layers
// below.

#include "link/befunde.h"

namespace bxsession {

using bxlink::antwort_max_bytes;
using bxlink::Diagnose;
using bxlink::Notaus;
using bxlink::Verlust;
using bxlink::Verlustgrund;

} // namespace bxsession
