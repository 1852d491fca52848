// The MOS 6532 RAM-I/O-Timer of the IEEE-488 drives: two ports, a prescaled
// interval timer with its interrupt flag, and the PA7 edge detector. The
// chip's RAM belongs to the drive's memory map, not to the core. The core
// reports its interrupt line to the owner, which drives the CPU's line.
//
// The timer is computed, not counted: the count at a reference clock, and
// the divider (cycles per count). Once the count passes 0 it counts on from
// 255 at one count per cycle. Stores act at the CPU clock itself; reads at
// it too, reads within one clock value taking successive cycles.
#pragma once

#include <cstdint>
#include <string>

#include "core/log.h"
#include "core/types.h"

struct alarm;
struct alarm_context;
struct clock_guard;
struct snapshot;

// Bits of the interrupt flags.
constexpr uint8_t RIOT_IM_TIMER = 0x80;
constexpr uint8_t RIOT_IM_PA7 = 0x40;

// Bits of the edge control.
constexpr uint8_t RIOT_PA7_RISING = 0x01;
constexpr uint8_t RIOT_PA7_IRQ = 0x02;

struct riot_context;

// The owner's side of the chip. The port reads and set_int must be set;
// any other may be NULL.
struct riot_callbacks {
    // Port outputs (data OR NOT direction) of a restored snapshot.
    void (*restore_port_a)(riot_context *riot, uint8_t byte);
    void (*restore_port_b)(riot_context *riot, uint8_t byte);
    // A port register was written: the output byte.
    void (*store_port_a)(riot_context *riot, uint8_t byte);
    void (*store_port_b)(riot_context *riot, uint8_t byte);
    // The byte the CPU sees.
    uint8_t (*read_port_a)(riot_context *riot);
    uint8_t (*read_port_b)(riot_context *riot);
    // The end of riot_reset.
    void (*reset)(riot_context *riot);
    // The interrupt line changed to level (1 active), from clk on.
    void (*set_int)(riot_context *riot, int level, CLOCK clk);
    // The line of a restored snapshot.
    void (*restore_int)(riot_context *riot, int level);
};

// Allocate with new, then riot_context_clear; the owner fills the name,
// clock, read-modify-write flag and callbacks before riot_init. Freed by
// riot_context_free.
struct riot_context {
    uint8_t port_a = 0;
    uint8_t ddr_a = 0;
    uint8_t port_b = 0;
    uint8_t ddr_b = 0;
    uint8_t last_port_a = 0xFF;  // data OR NOT direction as last stored
    uint8_t last_port_b = 0xFF;
    log_channel log = LOG_DISCARD;
    struct alarm *timer_alarm = nullptr;
    CLOCK last_read_clk = 0;
    int read_offset = 0;
    uint8_t last_read = 0;     // written again by a read-modify-write store
    uint8_t edge_control = 0;  // RIOT_PA7_* bits
    uint8_t irq_flags = 0;     // RIOT_IM_* bits
    uint8_t irq_line = 0;      // 1 while the chip reports its line active
    // The timer: count at the reference clock, cycles per count.
    CLOCK timer_reference = 0;
    int timer_count = 255;
    int divider = 1;
    int timer_irq_enabled = 0;  // address bit 3 of the last timer write or read
    std::string name;           // names the log channel, the alarm and the snapshot module
    CLOCK *clk_ptr = nullptr;
    int *rmw_flag = nullptr;
    void *owner_data = nullptr;  // freed (mem_free) by riot_context_free
    void *owner_context = nullptr;
    riot_callbacks cb = {};
};

void riot_context_clear(riot_context *riot);
// The log channel, the alarm "<name>T1" and the clock-guard callback.
void riot_init(riot_context *riot, alarm_context *alarms, clock_guard *guard);
void riot_context_free(riot_context *riot);
// Ports cleared, the timer free from 255 at one count per cycle with its
// interrupt disabled, the line released.
void riot_reset(riot_context *riot);

// Addresses are taken modulo 32. Bit 2 clear: port A data, port A
// direction, port B data, port B direction (bits 0-1). Bit 2 set: a write
// with bit 4 set starts the timer (bits 0-1 the divider 1, 8, 64, 1024,
// bit 3 its interrupt), with bit 4 clear sets the edge control (bits 0-1);
// a read with bit 0 clear reads the timer (bit 3 its interrupt), with bit 0
// set the interrupt flags.
void riot_store(riot_context *riot, uint16_t addr, uint8_t byte);
uint8_t riot_read(riot_context *riot, uint16_t addr);

// An edge on PA7: 0 falling, non-zero rising. The line argument is unused.
void riot_signal_pa7(riot_context *riot, int line, int edge);

// The module named after the chip, version 0.0: 0, or -1 on a failure, no
// such module, a major version other than 0 or a timer state no chip has
// (the chip is left as it was).
int riot_snapshot_write_module(riot_context *riot, snapshot *s);
int riot_snapshot_read_module(riot_context *riot, snapshot *s);

// The clock-guard callback (data is the context).
void riot_clock_rebase(CLOCK amount, void *data);
