// Until the monitor exists.
#include "services/monitor.h"

void mon_shutdown() {}

int mon_check_mask(int) { return 0; }
int mon_has_watch_lists(int) { return 0; }
void mon_set_current_space(int) {}
void mon_step_note_interrupt() {}
int mon_take_register_change(int) { return 0; }
int mon_check_checkpoints(int, uint16_t) { return 0; }
void mon_enter() {}
void mon_step_check(uint16_t) {}
void mon_watch_check(uint16_t) {}
void mon_watch_note_load(uint16_t, int) {}
void mon_watch_note_store(uint16_t, int) {}
void mon_add_io_area(std::vector<mon_io_area> &list, const char *name, uint16_t start, uint16_t end)
{
    list.push_back({name, start, end});
}
void mon_init(mon_interface *, mon_interface *const[4]) {}
