// Until the VIC-II has its light pen: the trigger is dropped.
#include "video/vicii/vicii.h"

void vicii_latch_light_pen(CLOCK) {}
