// The 6502 of a drive unit: its state, its memory record with the page
// tables and the main-to-drive cycle tables, and the lazy catch-up that runs
// it until it corresponds to a given main clock.
//
// A drive runs in chunks of at most 4,096 main cycles. Each chunk's length
// in drive cycles comes from the unit's cycle tables (16.16 fixed point,
// the fraction carried in cycle_accum); the last instruction's overrun past
// the chunk's stop clock is carried into the next chunk as cycle_correction,
// so however a stretch of main cycles is split into catch-ups, the drive
// ends within one instruction of the same clock.
#pragma once

#include <cstdint>

#include "c64/cpu/cpu6502core.h"
#include "core/types.h"

struct alarm_context;
struct clock_guard;
struct drive_context;
struct interrupt_status;
struct mon_interface;
struct snapshot;

using drive_read_func = uint8_t (*)(drive_context *ctx, uint16_t address);
using drive_store_func = void (*)(drive_context *ctx, uint16_t address, uint8_t value);

constexpr int DRIVE_RAM_SIZE = 0x2000;
// Pages $00-$FF and entry 256, a copy of entry 0 for accesses past $FFFF.
constexpr int DRIVE_PAGE_ENTRIES = 0x101;
// The cycle tables cover chunks of 0 to 4,096 main cycles.
constexpr int DRIVE_CHUNK_CYCLES = 4096;

struct drivecpu_memory {
    uint8_t ram[DRIVE_RAM_SIZE];
    // The active tables, the only ones the CPU uses: a copy of the plain or
    // the watch tables.
    drive_read_func read_table[DRIVE_PAGE_ENTRIES];
    drive_store_func store_table[DRIVE_PAGE_ENTRIES];
    drive_read_func read_table_watch[DRIVE_PAGE_ENTRIES];
    drive_store_func store_table_watch[DRIVE_PAGE_ENTRIES];
    drive_read_func read_table_plain[DRIVE_PAGE_ENTRIES];
    drive_store_func store_table_plain[DRIVE_PAGE_ENTRIES];
    uint32_t cycles_whole[DRIVE_CHUNK_CYCLES + 1];
    uint32_t cycles_fraction[DRIVE_CHUNK_CYCLES + 1];
};

struct drivecpu_core;

struct drivecpu_state {
    interrupt_status *int_status;
    alarm_context *alarms;  // the unit's alarm context, "DRIVE#%d"
    clock_guard *guard;     // over the unit's clock
    mon_interface *monitor_interface;
    CLOCK last_main_clock;   // the main clock the unit has been run up to
    CLOCK cycle_correction;  // the previous chunk's overrun past its stop clock
    CLOCK stop_clock;        // where the current chunk ends
    uint32_t cycle_accum;    // fraction of a drive cycle, below 0x10000
    uint8_t *fetch_base;     // fetch_base + PC addresses the opcode ...
    int fetch_limit;         // ... while PC < fetch_limit; -1 no window
    uint32_t last_opcode_info;
    cpu_registers registers;  // current after every catch-up
    uint8_t *stack_page;      // the drive RAM page that holds the stack
    int memspace;             // the unit's monitor memory space
    char snapshot_name[24];   // "DRIVECPU%d"
    char alarm_name[24];      // "DRIVE#%d"
    drivecpu_core *core;      // the instruction core and its bus
};

// Drive microseconds per main cycle in 16.16 fixed point.
extern uint32_t drive_sync_factor;
// The JAM question's text before the answer; the drive type's name and PC.
constexpr const char *DRIVECPU_JAM_FORMAT = "%s CPU: JAM at $%04X  ";

// Allocates the unit's CPU state, memory and IEEE line table, the interrupt
// status and the monitor interface; names them after the unit.
void drivecpu_setup(drive_context *ctx);
// Per unit: the clock guard and the alarm context.
void drivecpu_early_init(drive_context *ctx);
// Frees everything drivecpu_setup and drivecpu_early_init made, and the
// unit's chip records.
void drivecpu_free(drive_context *ctx);

void drivecpu_catch_up(drive_context *ctx, CLOCK main_clock);
void drivecpu_reset(drive_context *ctx);
void drivecpu_setup_memory_and_reset(drive_context *ctx, int type);
// The user interface's drive reset: RESET raised on the unit's status.
void drivecpu_request_reset(int unit_index);
void drivecpu_resync(drive_context *ctx);
void drivecpu_wake_up(drive_context *ctx);
void drivecpu_sleep(drive_context *ctx);
// Recomputes the fetch window for the current PC.
void drivecpu_set_bank_base(drive_context *ctx);
// The instruction core's PC and registers, as the monitor would set them.
void drivecpu_set_registers(drive_context *ctx, const cpu_registers &registers);
void drivecpu_jam(drive_context *ctx);
// Rebuilds the unit's main-to-drive cycle tables for its clock frequency.
void drivecpu_build_cycle_tables(drive_context *ctx);
// The unit's clock-guard callback, registered by the drive init.
void drivecpu_register_clock_overflow(drive_context *ctx);

mon_interface *drivecpu_get_monitor_interface(int unit_index);
// The main clock was pulled back by amount (0 when it was not).
void drive_prevent_clock_overflow(CLOCK amount);

int drivecpu_write_snapshot(drive_context *ctx, snapshot *s);
int drivecpu_read_snapshot(drive_context *ctx, snapshot *s);
// Bytes of drive RAM the "DRIVECPU%d" module holds for a type.
int drivecpu_snapshot_ram_size(int type);
