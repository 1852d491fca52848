// The console program plays no sound on the host: only the file devices
// exist.
#include "services/platform.h"

void hostsound_init_devices() {}
