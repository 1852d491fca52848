// The MOS 6526 Complex Interface Adapter. One core serves every CIA in the
// system (the computer's two and those of the drives); each owner fills a
// context with its callbacks for what lies outside the chip: the port pins,
// the interrupt line the chip drives, the serial port.
//
// The chip never runs on its own. It is brought up to date on every register
// access and by three alarms of the owner's alarm context, which are armed
// only when an underflow has a visible effect. A write acts in the cycle
// before the CPU clock (W = clock - 1); a read acts at the clock, and reads
// within one clock value take successive cycles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "c64/chips/ciatimer.h"
#include "core/log.h"
#include "core/types.h"

struct alarm;
struct alarm_context;
struct clock_guard;
struct interrupt_status;
struct snapshot;

// The sixteen registers.
enum : int {
    CIA_PRA = 0,  // port A data
    CIA_PRB = 1,  // port B data
    CIA_DDRA = 2,
    CIA_DDRB = 3,
    CIA_TAL = 4,  // timer A, low and high byte
    CIA_TAH = 5,
    CIA_TBL = 6,
    CIA_TBH = 7,
    CIA_TOD_TEN = 8,  // time of day: tenths, seconds, minutes, hours
    CIA_TOD_SEC = 9,
    CIA_TOD_MIN = 10,
    CIA_TOD_HR = 11,
    CIA_SDR = 12,  // serial data
    CIA_ICR = 13,  // interrupt control
    CIA_CRA = 14,  // control A and B
    CIA_CRB = 15,
};

// The value a CIA hands to its set-interrupt callback when it asserts.
constexpr int CIA_INTERRUPT_NONE = 0;
constexpr int CIA_INTERRUPT_NMI = 1;
constexpr int CIA_INTERRUPT_IRQ = 2;

// Cycles per tenth of a second of the time-of-day clock, whatever the
// 50/60 Hz bit says.
constexpr int CIA_TOD_PERIOD = 100000;

// Bits of the interrupt flags (ICR data).
constexpr int CIA_IM_TA = 0x01;
constexpr int CIA_IM_TB = 0x02;
constexpr int CIA_IM_TOD = 0x04;
constexpr int CIA_IM_SDR = 0x08;
constexpr int CIA_IM_FLAG = 0x10;
constexpr int CIA_IM_SET = 0x80;

struct cia_context;

// The owner's side of the chip. All but the last three must be set.
struct cia_callbacks {
    // Port outputs (data OR NOT direction) of a restored snapshot.
    void (*restore_port_a)(cia_context *cia, CLOCK clk, uint8_t byte);
    void (*restore_port_b)(cia_context *cia, CLOCK clk, uint8_t byte);
    // A port output changed by a register write; port B with the timer
    // outputs on PB6/PB7.
    void (*store_port_a)(cia_context *cia, CLOCK clk, uint8_t byte);
    void (*store_port_b)(cia_context *cia, CLOCK clk, uint8_t byte);
    // A byte has been shifted out.
    void (*store_sdr)(cia_context *cia, uint8_t byte);
    uint8_t (*read_port_a)(cia_context *cia);
    uint8_t (*read_port_b)(cia_context *cia);
    // Register 13 is being read; the timers are up to date.
    void (*read_icr)(cia_context *cia);
    // Register 12 is about to be read.
    void (*read_sdr)(cia_context *cia);
    // The interrupt line changes: the interrupt kind when asserted, 0 when
    // released; the change counts from clk.
    void (*set_int)(cia_context *cia, int value, CLOCK clk);
    void (*restore_int)(cia_context *cia, int value);
    // The end of cia_reset.
    void (*reset)(cia_context *cia);
    // The PC handshake pin, after each read and write of register 1.
    void (*pulse_pc)(cia_context *cia, CLOCK clk);
    // Optional: let other chips catch up before an access.
    void (*pre_store)();
    void (*pre_read)();
    void (*pre_peek)();
};

// Allocate with new, then cia_context_clear; the owner fills the name,
// clock, read-modify-write flag, interrupt kind and callbacks before
// cia_init. Freed by cia_context_free.
struct cia_context {
    // The register file as software last wrote it; 4-7 unused (the timers
    // hold counters and latches), 8-11 the time of day (hours bit 7 = PM).
    uint8_t regs[16] = {};
    struct alarm *ta_alarm = nullptr;
    struct alarm *tb_alarm = nullptr;
    struct alarm *tod_alarm = nullptr;
    int irq_flags = 0;       // CIA_IM_* bits
    uint8_t irq_line = 0;    // 1 while the chip holds its output active
    CLOCK icr_read_clk = 0;  // register clock of the last ICR read, 0 = none
    int pb6_toggle = 0;
    int pb7_toggle = 0;
    CLOCK tod_next_tick = 0;
    int shift_bits_left = 0;  // timer A underflows to finish the byte shifted out
    int sdr_pending = 0;      // written in output mode, not yet in the shifter
    uint8_t shifter = 0;
    uint8_t last_port_a = 0xFF;  // last values handed to the port store callbacks
    uint8_t last_port_b = 0xFF;
    uint8_t tod_stopped = 0;  // from a write of hours until tenths are written
    uint8_t tod_latched = 0;  // from a read of hours until tenths are read
    uint8_t tod_alarm_regs[4] = {};
    uint8_t tod_latch[4] = {};
    int tod_period = CIA_TOD_PERIOD;
    log_channel log = LOG_DISCARD;
    std::unique_ptr<cia_timer> ta;
    std::unique_ptr<cia_timer> tb;
    CLOCK last_read_clk = 0;
    int read_offset = 0;
    uint8_t last_read = 0;  // written again by a read-modify-write store
    int interrupt_kind = CIA_INTERRUPT_NONE;
    int interrupt_source = -1;
    std::string name;  // names the log channel, alarms and snapshot module
    CLOCK *clk_ptr = nullptr;
    int *rmw_flag = nullptr;
    void *owner_data = nullptr;  // freed (mem_free) by cia_context_free
    void *owner_context = nullptr;
    cia_callbacks cb = {};
};

// Timers, log channel, alarms "<name>_TA", "<name>_TB", "<name>_TOD", the
// interrupt source and the clock-guard callback; both timers start at the
// current clock.
void cia_init(cia_context *cia, alarm_context *alarms, interrupt_status *status,
              clock_guard *guard);
void cia_context_clear(cia_context *cia);
void cia_context_free(cia_context *cia);
void cia_reset(cia_context *cia);

// Register numbers are taken modulo 16.
void cia_store(cia_context *cia, uint16_t addr, uint8_t byte);
uint8_t cia_read(cia_context *cia, uint16_t addr);
// What a read would return, at the CPU clock, without acknowledging
// interrupts, pulsing PC, moving the TOD latch or the successive-read
// offset, and without the read callbacks of registers 12 and 13.
uint8_t cia_peek(cia_context *cia, uint16_t addr);

// A falling edge on the FLAG pin.
void cia_set_flag(cia_context *cia);
// A byte shifted in on the serial port (ignored in output mode).
void cia_set_sdr(cia_context *cia, uint8_t byte);

// The module named after the chip: 0, or -1 on a failure, a missing module
// or a major version other than 1.
int cia_snapshot_write_module(cia_context *cia, snapshot *s);
int cia_snapshot_read_module(cia_context *cia, snapshot *s);

// The clock-guard callback (data is the context).
void cia_clock_rebase(CLOCK amount, void *data);
