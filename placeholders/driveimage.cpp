// Until the GCR drives exist: no unit takes an image.
#include "services/drive.h"

int driveimage_attach(disk_image *, unsigned int) { return -1; }
int driveimage_detach(disk_image *, unsigned int) { return 0; }
