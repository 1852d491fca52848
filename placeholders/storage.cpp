// Until the storage subsystem exists: no keys, no devices, and attaches that
// fail with a message.
#include "services/storage.h"

#include "core/log.h"

int fliplist_resources_init() { return 0; }
int fliplist_cmdline_options_init() { return 0; }

int autostart_autodetect(const char *image_name, const char *, int, int)
{
    log_print_error(LOG_DEFAULT, "Autostart is not supported yet (`%s').", image_name);
    return -1;
}

void autostart_reset() {}
int autostart_reset_pending() { return 0; }

void autostart_shutdown() {}
void fliplist_free_last_attached() {}
void fliplist_shutdown() {}

void fliplist_set_last_attached(unsigned int, const char *) {}
void iec_device_init() {}
void iec_device_reset() {}

int iec_device_resources_init() { return 0; }
int iec_device_cmdline_options_init() { return 0; }
void iec_device_set_clock_rate(int) {}
void autostart_init(CLOCK, int, int, int, int, int) {}
void autostart_frame_step() {}
