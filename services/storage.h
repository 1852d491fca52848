// What the core and the machine call of the serial bus, storage media and
// peripherals: registration, init, reset and shutdown entry points, and the
// attach and autostart operations of the start-up.
#pragma once

#include <cstdint>

#include "core/types.h"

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
// 1 while a reset autostart asked for is still to come: the datasette then
// keeps the tape where autostart put it.
int autostart_reset_pending();
// Rule 0: ASCII to PETSCII in place (storage/petscii.h); the text.
char *petscii_convert_string(char *text, int rule);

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
struct tap_image;
// The datasette takes the attached TAP image, or none.
void datasette_set_tape_image(tap_image *image);
void iec_device_init();
void iec_device_reset();
int printer_serial_attach();

// What the machine layer calls of the peripherals: keys, options, init,
// reset and key shutdown of the RS232 devices, IEC devices, printers and the
// datasette, and the machine's set-up of attach, tape and autostart.
int rs232dev_resources_init();
int rs232dev_cmdline_options_init();
void rs232dev_init();
void rs232dev_reset();
void rs232dev_resources_shutdown();
int iec_device_resources_init();
int iec_device_cmdline_options_init();
// The main CPU's clock rate, for the devices' timing.
void iec_device_set_clock_rate(int cycles_per_second);
// The software IEC devices run up to the main clock before the bus lines are
// read or written.
void iec_device_update(CLOCK main_clock);
int printer_resources_init();
int printer_cmdline_options_init();
void printer_init();
// Jobs in progress survive a machine reset.
void printer_reset();
void printer_resources_shutdown();
// What the machine's printer glue calls of the printer interfaces: the keys
// "Printer4", "Printer5" and "PrinterUserport", their options, the serial
// interface's log channel, and the closing of the serial printers 4 and 5.
int printer_serial_resources_init();
int printer_userport_resources_init();
int printer_serial_cmdline_options_init();
int printer_userport_cmdline_options_init();
void printer_serial_init();
void printer_serial_shutdown();
int datasette_resources_init();
int datasette_cmdline_options_init();
void datasette_init();
void datasette_reset();
void attach_init();
// Every unit 8 to 11 lets go of its real drive or disk image, unrecorded.
void attach_detach_all_at_exit();
// The result of closing the image, 0 with none attached, -1 for a unit
// other than 1.
int tape_detach_image(int unit);

struct trap_definition;
// The machine's tape parameters: where its KERNAL keeps what the tape traps
// read and write, the traps themselves, and the pulse lengths of the tape
// format.
struct tape_descriptor {
    uint16_t buffer_pointer;  // zero-page word holding the cassette buffer's address
    uint16_t status;          // KERNAL status byte
    uint16_t verify_flag;     // load/verify flag
    uint16_t irq_save;        // the saved IRQ vector; 0 for none
    uint32_t irq_value;       // written to the IRQ save word
    uint16_t start_address;   // zero-page word of the load start
    uint16_t end_address;     // zero-page word of the load end
    uint16_t keyboard_buffer;
    uint16_t keyboard_count;       // keys in the buffer
    const trap_definition *traps;  // ends with a row without a function
    // CPU cycles: short min and max, medium min and max, long min and max.
    int pulse_limits[6];
};
int tape_init(const tape_descriptor *descriptor);

// Autostart waits start_delay cycles after a reset before it looks at the
// screen (0 leaves it unavailable); the zero-page addresses are the KERNAL's
// cursor blink switch (0: none), screen line pointer, cursor column and line
// length (its byte plus 1; a negative value is a fixed length). 0.
int autostart_init(CLOCK start_delay, int handle_true_drive, int blink_mode_address,
                   int screen_line_address, int cursor_column_address, int line_length_address);
// One step, once a frame.
void autostart_frame_step();
// The tape trap handlers: 1 served, 0 declined.
int tape_trap_find_header();
int tape_trap_receive();
