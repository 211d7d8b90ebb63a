#include "unit1.h"

// Stand-in so the menu entry links; the motor-group code brings the real
// one and this file goes.
void TF_BXUSB::alle_motoren_aus()
{
    gruppen_auf_aus();
}
