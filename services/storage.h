// What the core and the machine call of the serial bus, storage media and
// peripherals: registration, init, reset and shutdown entry points, and the
// attach and autostart operations of the start-up.
#pragma once

struct vdrive;

int fliplist_resources_init();
int fliplist_cmdline_options_init();
int attach_resources_init();
int attach_cmdline_options_init();
int fsdevice_resources_init();
int fsdevice_cmdline_options_init();
int disk_image_resources_init();
int disk_image_cmdline_options_init();

void serial_devices_init();
void disk_image_init();
void vdrive_init();

// Negative on failure.
int attach_disk(int unit, const char *name);
int tape_attach_image(int unit, const char *name);
int autostart_autodetect(const char *image_name, const char *program_name, int program_number,
                         int mode);
void autostart_reset();
// Mode 0: ASCII to PETSCII in place.
void petscii_convert_string(char *text, int mode);

void autostart_shutdown();
void printer_shutdown();
void fliplist_free_last_attached();
void attach_shutdown();
void tape_shutdown();
void fsdevice_resources_shutdown();
void disk_image_shutdown();
void fliplist_shutdown();

// Datasette lines of the processor port: the motor runs (on = 1) while port
// bit 5 is driven low; the write line level is 0 or 8.
void datasette_motor_line(int on);
void datasette_write_line_changed(int level);

// Neighbours of the serial bus within storage: the unit's virtual drive
// (units 8 to 11, else NULL), the software IEC devices and the serial
// printers 4 and 5 (0, or -1 when a printer cannot be registered).
vdrive *attach_get_vdrive(unsigned int unit);
// The fliplist remembers the image last attached to a unit.
void fliplist_set_last_attached(unsigned int unit, const char *name);
// Registers the file-system device for the unit: 0, or 1 when refused.
int fsdevice_attach_to_bus(unsigned int unit, const char *name);
// Writes an empty TAP image: 0 or -1.
int tap_create(const char *name);
// The fliplist remembers the image last attached to a unit.
void fliplist_set_last_attached(unsigned int unit, const char *name);
// Registers the file-system device for the unit: 0, or 1 when refused.
int fsdevice_attach_to_bus(unsigned int unit, const char *name);
// Writes an empty TAP image: 0 or -1.
int tap_create(const char *name);
void iec_device_init();
void iec_device_reset();
int printer_serial_attach();
