// Until the monitor has checkpoints, stepping and watchpoints: the lists
// are empty, nothing steps and nothing is watched.
#include "services/monitor.h"

int mon_check_checkpoints(int, uint16_t) { return 0; }
void mon_step_check(uint16_t) {}
void mon_watch_check(uint16_t) {}
void mon_step_note_interrupt() {}
int mon_has_watch_lists(int) { return 0; }
void mon_watch_note_load(uint16_t, int) {}
void mon_watch_note_store(uint16_t, int) {}
