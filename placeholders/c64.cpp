// Until the machine layer exists: a machine with nothing in it.
#include "c64/c64.h"

void c64_setup_context() {}
int machine_init() { return 0; }
void c64_reset() {}
void c64_powerup() {}
void c64_shutdown() {}
int c64_resources_init() { return 0; }
void c64_resources_shutdown() {}
int c64_cmdline_options_init() { return 0; }
int c64_psid_autodetect(const char *) { return 0; }
void c64_handle_pending_alarms(int) {}
void c64_get_line_cycle(unsigned int *line, int *cycle)
{
    *line = 0;
    *cycle = 0;
}
int c64_check_sid_stereo_address(int address)
{
    // Both ends of each range count: $D420 and $DFE0 give 0, while $D400 and $D800 give -1.
    return (address >= 0xD420 && address <= 0xD7E0) || (address >= 0xDE00 && address <= 0xDFE0) ? 0 : -1;
}
