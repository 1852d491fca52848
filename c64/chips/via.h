// The MOS 6522 Versatile Interface Adapter. One core serves every VIA of the
// drives; each owner fills a context with its callbacks for what lies
// outside the chip: the port pins, CA2 and CB2, the interrupt line.
//
// The timers are not counted: each keeps a reference clock and its counter
// is computed from it when read. Timer 1's reference is an underflow point
// (the clock at which the counter passes from 0 to 0xFFFF); timer 2's counter
// is reference - clock - 2, modulo 65536. Two alarms of the owner's alarm
// context raise the timer flags. A write acts in the cycle before the CPU
// clock (W = clock - 1); a read acts at the clock, reads within one clock
// value taking successive cycles. The shift register is the owner's: the
// core only hands its writes on.
#pragma once

#include <cstdint>
#include <string>

#include "core/log.h"
#include "core/types.h"

struct alarm;
struct alarm_context;
struct clock_guard;
struct interrupt_status;
struct snapshot;

// Register numbers.
enum : int {
    VIA_PRB = 0,
    VIA_PRA = 1,
    VIA_DDRB = 2,
    VIA_DDRA = 3,
    VIA_T1CL = 4,
    VIA_T1CH = 5,
    VIA_T1LL = 6,
    VIA_T1LH = 7,
    VIA_T2CL = 8,
    VIA_T2CH = 9,
    VIA_SR = 10,
    VIA_ACR = 11,
    VIA_PCR = 12,
    VIA_IFR = 13,
    VIA_IER = 14,
    VIA_PRA_NHS = 15,  // port A without handshake
};

// Bits of the interrupt flag and enable registers.
constexpr int VIA_IM_CA2 = 0x01;
constexpr int VIA_IM_CA1 = 0x02;
constexpr int VIA_IM_SR = 0x04;
constexpr int VIA_IM_CB2 = 0x08;
constexpr int VIA_IM_CB1 = 0x10;
constexpr int VIA_IM_T2 = 0x20;
constexpr int VIA_IM_T1 = 0x40;

// Lines of via_signal.
constexpr int VIA_SIG_CA1 = 0;
constexpr int VIA_SIG_CA2 = 1;
constexpr int VIA_SIG_CB1 = 2;
constexpr int VIA_SIG_CB2 = 3;

struct via_context;

// The owner's side of the chip. The two port reads and set_int must be set;
// any other may be NULL (a store PCR left NULL keeps the byte as written).
struct via_callbacks {
    // Port outputs (data OR NOT direction), PCR and ACR of a restored snapshot.
    void (*restore_port_a)(via_context *via, uint8_t byte);
    void (*restore_port_b)(via_context *via, uint8_t byte);
    void (*restore_pcr)(via_context *via, uint8_t byte);
    void (*restore_acr)(via_context *via, uint8_t byte);
    // A port register was written: the output byte (data OR NOT direction),
    // the one given before, and the register number written.
    void (*store_port_a)(via_context *via, uint8_t byte, uint8_t previous, int reg);
    void (*store_port_b)(via_context *via, uint8_t byte, uint8_t previous, int reg);
    // Returns the byte the PCR keeps.
    uint8_t (*store_pcr)(via_context *via, uint8_t byte, int reg);
    void (*store_acr)(via_context *via, uint8_t byte);
    void (*store_sr)(via_context *via, uint8_t byte);
    void (*store_t2l)(via_context *via, uint8_t byte);
    // Port A: the byte the CPU sees. Port B: the pin levels; the core puts
    // the output register on the output pins.
    uint8_t (*read_port_a)(via_context *via);
    uint8_t (*read_port_b)(via_context *via);
    // The interrupt line: the interrupt kind while active, else 0. Called
    // at every update, changed or not; the change counts from the CPU clock.
    void (*set_int)(via_context *via, int source, int value);
    // Non-zero when the restored chip's line is active.
    void (*restore_int)(via_context *via, int source, int value);
    void (*set_ca2)(via_context *via, int level);
    void (*set_cb2)(via_context *via, int level);
    // The end of via_reset.
    void (*reset)(via_context *via);
};

// Allocate with new, then via_context_clear; the owner fills the names,
// clock, read-modify-write flag, interrupt kind (INTERRUPT_LINE_IRQ or
// INTERRUPT_LINE_NMI) and callbacks before via_init. Freed by
// via_context_free.
struct via_context {
    // 4 and 5 unused (timer 1's counter is computed), 13 and 14 unused
    // (ifr and ier below); 9 is timer 2's high latch byte as written.
    uint8_t regs[16] = {};
    int ifr = 0;  // VIA_IM_* bits
    int ier = 0;
    int t1_latch = 0xFFFF;
    int t2_latch = 0xFFFF;
    CLOCK t1_reference = 0;  // an underflow point
    CLOCK t2_reference = 0;
    CLOCK t1_alarm_clk = 0;  // of the pending timer alarm, 0 when none
    CLOCK t2_alarm_clk = 0;
    // Timer 1's PB7 output: a toggle flipped at each underflow point, with
    // the state of the last bookkeeping clock (at an underflow point, the
    // cycle after a reload), the end of a one-shot run and the at-underflow
    // state saved by the last ACR write.
    int pb7_toggle = 0;
    int pb7_at_underflow = 0;
    int pb7_one_shot_done = 0;
    int pb7_after_reload = 0;
    int pb7_saved = 0;
    uint8_t last_port_a = 0xFF;  // the output bytes last given to the store callbacks
    uint8_t last_port_b = 0xFF;
    uint8_t port_a_input = 0;  // the bytes last read from the pins, for snapshots
    uint8_t port_b_input = 0;
    int ca2_state = 1;  // output levels of CA2 and CB2
    int cb2_state = 1;
    struct alarm *t1_alarm = nullptr;
    struct alarm *t2_alarm = nullptr;
    log_channel log = LOG_DISCARD;
    CLOCK last_read_clk = 0;
    int read_offset = 0;
    uint8_t last_read = 0;  // written again by a read-modify-write store
    int interrupt_kind = 0;
    int interrupt_source = -1;
    std::string name;         // names the alarms and the interrupt source
    std::string module_name;  // the snapshot module, and the log channel
    // Further names a snapshot module is found under; empty: none.
    std::string alt_module_name1;
    std::string alt_module_name2;
    CLOCK *clk_ptr = nullptr;
    int *rmw_flag = nullptr;
    void *owner_data = nullptr;  // freed (mem_free) by via_context_free
    void *owner_context = nullptr;
    via_callbacks cb = {};
};

void via_context_clear(via_context *via);
// The log channel (named after the snapshot module unless one is open),
// alarms "<name>T1" and "<name>T2", the interrupt source and the clock-guard
// callback.
void via_init(via_context *via, alarm_context *alarms, interrupt_status *status,
              clock_guard *guard);
void via_context_free(via_context *via);
void via_reset(via_context *via);

// Register numbers are taken modulo 16.
void via_store(via_context *via, uint16_t addr, uint8_t byte);
uint8_t via_read(via_context *via, uint16_t addr);
// What a read would return, at the CPU clock, without clearing flags,
// handshakes or moving the read clock.
uint8_t via_peek(via_context *via, uint16_t addr);

// An edge on CA1, CA2, CB1 or CB2 (VIA_SIG_*): edge non-zero is rising (for
// CA2 and CB2 bit 0 of it). Other lines are ignored.
void via_signal(via_context *via, int line, int edge);

// The module under the snapshot module name, version 1.0. Reading also
// accepts the alternative names: 0, or -1 on a failure, no such module or
// a major version other than 1 (the chip is left as it was).
int via_snapshot_write_module(via_context *via, snapshot *s);
int via_snapshot_read_module(via_context *via, snapshot *s);

// The clock-guard callback (data is the context).
void via_clock_rebase(CLOCK amount, void *data);
