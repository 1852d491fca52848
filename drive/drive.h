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

struct drivecpu_state;
struct drivecpu_memory;
struct drive_ieee_lines;
struct via_context;
struct cia_context;
struct riot_context;

// One per unit, created at start-up and never replaced. The chip records
// belong to the drive families, which allocate them.
struct drive_context {
    int index;  // 0 to 3 for units 8 to 11
    CLOCK *clock;
    drive_state *drive;
    drivecpu_state *cpu;
    drivecpu_memory *cpu_memory;
    drive_ieee_lines *ieee_lines;
    via_context *via1_1541;
    via_context *via1_2031;
    via_context *via2;
    cia_context *cia1571;
    cia_context *cia1581;
    riot_context *riot1;
    riot_context *riot2;
};

// The units' drive clocks.
extern CLOCK drive_clocks[DRIVE_NUM];
// The four contexts, NULL before drive_create_contexts.
extern drive_context *drive_contexts[DRIVE_NUM];
// The LED colour handed to the status bar: 1 green, 0 red.
extern int drive_led_color[DRIVE_NUM];
// drive_init has finished.
extern int drive_rom_loaded;
// The value of "DriveTrueEmulation".
extern int drive_true_emulation;
extern log_channel drive_log;
extern log_channel drive_rom_log;

// Properties of a drive type by its model number.
// The name the JAM question shows ("  Drive" for an unknown type).
const char *drive_type_name(int type);
// 2 for the 1551 and the 1581, else 1.
int drive_type_clock_frequency(int type);
// Where the head goes after a type change: 76 for 1001, 8050 and 8250.
int drive_type_initial_half_track(int type);
// 1 for the types whose lit LED is green (1541-II, 1581).
int drive_type_led_green(int type);
// 1 once drive_init found no drive ROM: no unit is switched on until the
// core is shut down.
int drive_init_has_failed();

void drive_create_contexts();
void drive_early_init();
int drive_init();
void drive_shutdown();
int drive_switch_on(drive_context *ctx);
void drive_switch_off(drive_context *ctx);
int drive_set_type(int type, drive_context *ctx);
void drive_set_led_color(int type, int unit_index);
void drive_reset_all();
void drive_on_vsync();
void drive_update_ui();
void drive_catch_up_all(CLOCK main_clock);
// Autostart's hand-over to the true drive.
void drive_preset_dos_state(const uint8_t *disk_id, int track, int sector, drive_context *ctx);
void drive_preset_sector_buffer(int track, int sector, const uint8_t *data, drive_context *ctx);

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
