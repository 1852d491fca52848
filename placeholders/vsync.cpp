#include "core/vsync.h"

// No frame pacer yet: there is no speed measure to restart.
void vsync_restart_speed_measure() {}
