// Until the monitor can step: nothing steps.
#include "services/monitor.h"

void mon_step_check(uint16_t) {}
void mon_step_note_interrupt() {}
