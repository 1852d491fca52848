// The drive units 8 to 11 of true drive emulation: the drive types, each
// unit's state record and its clock.
#pragma once

#include <cstdint>

#include "core/log.h"
#include "core/types.h"

struct disk_image;
struct gcr_image;

// Units 8 to 11 are indices 0 to 3.
constexpr int DRIVE_NUM = 4;

// A drive type is its model number.
enum drive_type : int {
    DRIVE_TYPE_NONE = 0,
    DRIVE_TYPE_1001 = 1001,
    DRIVE_TYPE_1541 = 1541,
    DRIVE_TYPE_1541II = 1542,
    DRIVE_TYPE_1551 = 1551,
    DRIVE_TYPE_1570 = 1570,
    DRIVE_TYPE_1571 = 1571,
    DRIVE_TYPE_1571CR = 1573,
    DRIVE_TYPE_1581 = 1581,
    DRIVE_TYPE_2031 = 2031,
    DRIVE_TYPE_2040 = 2040,
    DRIVE_TYPE_3040 = 3040,
    DRIVE_TYPE_4040 = 4040,
    DRIVE_TYPE_8050 = 8050,
    DRIVE_TYPE_8250 = 8250,
};

constexpr int DRIVE_ROM_SIZE = 0x8000;  // the unit's ROM copy covers $8000-$FFFF
constexpr int DRIVE_RAM_EXPANSIONS = 5;
constexpr int DRIVE_ROTATION_COPY_WORDS = 5;
// byte_ready_active when the spindle turns and byte-ready reaches the CPU.
constexpr int DRIVE_BYTE_READY_ACTIVE = 6;

struct drive_state {
    int index;
    CLOCK *clock;
    int led_status;          // one bit per LED, written by the drive's own port
    int current_half_track;  // half track 2 is track 1
    int enable;              // true emulation of this unit runs
    int type;
    int side;
    int idle_method;            // 0 none, 1 skip cycles, 2 trap idle
    uint8_t rom_idle_saved[5];  // the ROM bytes under the 1541 idle patch
    int byte_ready_level;
    int byte_ready_edge;  // the latch the CPU's V flag sees
    uint8_t disk_id[2];
    int gcr_dirty_track;
    uint8_t gcr_write_value;
    uint8_t *gcr_track_data;
    int gcr_track_size;
    int gcr_head_offset;
    int read_write_mode;    // nonzero reading, 0 writing
    int byte_ready_active;  // bit 1 byte-ready output, bit 2 spindle motor
    int clock_frequency;    // MHz
    // Disk-change timing, 0 when not running.
    uint32_t attach_clock;
    uint32_t detach_clock;
    uint32_t attach_detach_clock;
    uint8_t gcr_read_byte;
    uint32_t rotation_copy[DRIVE_ROTATION_COPY_WORDS];
    // What the status bar was last told.
    int old_led_status;
    int old_half_track;
    int gcr_image_loaded;
    int read_only;
    int extend_image_policy;  // 0 never, 1 ask, 2 on access
    int parallel_cable;
    int ask_extend_disk_image;  // the 40-track question may still be asked
    log_channel log;
    disk_image *image;  // the bound image, NULL when none
    gcr_image *gcr;
    uint8_t *ram_expansion[DRIVE_RAM_EXPANSIONS];
    int ram_expansion_enabled[DRIVE_RAM_EXPANSIONS];
    uint16_t rom_start;           // the lowest address served from rom
    uint8_t rom[DRIVE_ROM_SIZE];  // the unit's copy of its DOS ROM
};

// The units' drive clocks.
extern CLOCK drive_clocks[DRIVE_NUM];

// Allocates every unit's zeroed state with its index and clock.
void drive_states_create();
// Frees every unit's GCR store and state.
void drive_states_free();
// The unit's state (index 0 to 3), NULL outside that range or before
// drive_states_create.
drive_state *drive_state_of(int index);

// Opens each unit's "Drive %i" channel and sets its clock to 0.
void drive_states_open_logs();
// Per unit: a new GCR store with the single-sided layout, the disk
// controller's idle values, the rotation reset and the head on track 18.
void drive_states_setup_disks();
