// Until the IEEE-488 family exists: no IEEE model maps memory, loads a ROM
// or takes an image.
#include "drive/drivemodels.h"

const drive_family drive_family_ieee = {};
