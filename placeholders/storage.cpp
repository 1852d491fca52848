// Until the storage subsystem exists: no keys, no devices, and attaches that
// fail with a message.
#include "services/storage.h"

#include "core/log.h"
#include "storage/serial/serial.h"

int fliplist_resources_init() { return 0; }
int fliplist_cmdline_options_init() { return 0; }
int fsdevice_resources_init() { return 0; }
int fsdevice_cmdline_options_init() { return 0; }

int autostart_autodetect(const char *image_name, const char *, int, int)
{
    log_print_error(LOG_DEFAULT, "Autostart is not supported yet (`%s').", image_name);
    return -1;
}

void autostart_reset() {}
int autostart_reset_pending() { return 0; }

void autostart_shutdown() {}
void printer_shutdown() {}
void fliplist_free_last_attached() {}
void fsdevice_resources_shutdown() {}
void fliplist_shutdown() {}

void fliplist_set_last_attached(unsigned int, const char *) {}
// The file-system device takes the unit's bus entry, but answers nothing yet.
int fsdevice_attach_to_bus(unsigned int unit, const char *name)
{
    return serial_device_register(unit, name, serial_device_absent, serial_device_absent,
                                  serial_device_absent, serial_device_absent, nullptr, nullptr);
}
void iec_device_init() {}
void iec_device_reset() {}
int printer_serial_attach() { return 0; }

int rs232dev_resources_init() { return 0; }
int rs232dev_cmdline_options_init() { return 0; }
void rs232dev_init() {}
void rs232dev_reset() {}
void rs232dev_resources_shutdown() {}
int iec_device_resources_init() { return 0; }
int iec_device_cmdline_options_init() { return 0; }
void iec_device_set_clock_rate(int) {}
int printer_resources_init() { return 0; }
int printer_cmdline_options_init() { return 0; }
void printer_init() {}
void printer_reset() {}
void printer_resources_shutdown() {}
void autostart_init(CLOCK, int, int, int, int, int) {}
void autostart_frame_step() {}
