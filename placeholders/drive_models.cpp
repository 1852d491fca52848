// Until the drive families exist: no model maps memory, no ROM is loaded and
// no controller takes an image.
#include "drive/drivemodels.h"
#include "services/iecbus.h"

const drive_family drive_family_iec = {};
const drive_family drive_family_via2 = {};
const drive_family drive_family_ieee = {};

// The parallel cable's strobe reaches the 1541 family's VIA1.
void drive_via1_signal_cb1(unsigned int) {}
