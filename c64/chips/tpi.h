// The MOS 6525 Tri-Port Interface: ports A, B and C, the CA and CB
// handshake outputs and, with port C switched to interrupt mode, five
// interrupt inputs with their latch, mask, priority logic and interrupt
// stack. The chip has no timers: it changes only on register accesses and
// input signals, so it needs no alarms. Stores and reads act at the CPU
// clock; the dummy store of a read-modify-write instruction one clock
// earlier.
#pragma once

#include <cstdint>
#include <string>

#include "core/log.h"
#include "core/types.h"

struct snapshot;

// The registers.
enum : int {
    TPI_PRA = 0,   // port A data
    TPI_PRB = 1,   // port B data
    TPI_PRC = 2,   // port C data; in interrupt mode the interrupt latch
    TPI_DDRA = 3,  // port A direction
    TPI_DDRB = 4,  // port B direction
    TPI_DDRC = 5,  // port C direction; in interrupt mode the interrupt mask
    TPI_CR = 6,    // control
    TPI_AIR = 7,   // active interrupt register
};

// Control register bits.
constexpr uint8_t TPI_CR_MC = 0x01;   // port C in interrupt mode
constexpr uint8_t TPI_CR_IP = 0x02;   // interrupt priority
constexpr uint8_t TPI_CR_IE3 = 0x04;  // I3 latches on the falling level
constexpr uint8_t TPI_CR_IE4 = 0x08;  // I4 latches on the falling level
constexpr uint8_t TPI_CR_CA = 0x30;   // CA control: 00 handshake, 01 pulse, 1x manual (bit 4)
constexpr uint8_t TPI_CR_CB = 0xC0;   // CB control: 00 handshake, 01 pulse, 1x manual (bit 6)

struct tpi_context;

// The owner's side of the chip, in this order; every one must be set.
struct tpi_callbacks {
    // A port register was written: the output byte (data OR NOT direction).
    void (*store_port_a)(tpi_context *tpi, uint8_t byte);
    void (*store_port_b)(tpi_context *tpi, uint8_t byte);
    void (*store_port_c)(tpi_context *tpi, uint8_t byte);
    // What the pins show.
    uint8_t (*read_port_a)(tpi_context *tpi);
    uint8_t (*read_port_b)(tpi_context *tpi);
    uint8_t (*read_port_c)(tpi_context *tpi);
    // The outputs of a restored snapshot.
    void (*restore_port_a)(tpi_context *tpi, uint8_t byte);
    void (*restore_port_b)(tpi_context *tpi, uint8_t byte);
    void (*restore_port_c)(tpi_context *tpi, uint8_t byte);
    // The end of tpi_reset.
    void (*reset)(tpi_context *tpi);
    // The CA and CB outputs: level 0 or non-zero.
    void (*set_ca)(tpi_context *tpi, int level);
    void (*set_cb)(tpi_context *tpi, int level);
    // The interrupt line: the interrupt kind while an interrupt is active, else 0.
    void (*set_int)(int source, int value);
    void (*restore_int)(int source, int value);
};

// Allocate with new, then tpi_context_clear; the owner fills the name,
// clock, read-modify-write flag, interrupt kind and callbacks. Freed by
// tpi_context_free.
struct tpi_context {
    uint8_t regs[8] = {};
    uint8_t inputs_seen_low = 0;  // bit per input I0-I4: last signalled at level 0
    uint8_t irq_stack = 0;        // latched, unmasked inputs not yet acknowledged
    uint8_t last_read = 0;        // written again by a read-modify-write store
    int interrupt_source = -1;
    uint8_t last_port_a = 0xFF;  // data OR NOT direction as last stored
    uint8_t last_port_b = 0xFF;
    uint8_t last_port_c = 0xFF;
    uint8_t ca_state = 0;
    uint8_t cb_state = 0;
    log_channel log = LOG_DISCARD;
    std::string name;  // names the snapshot module
    int interrupt_kind = 0;
    CLOCK *clk_ptr = nullptr;
    int *rmw_flag = nullptr;
    void *owner_data = nullptr;  // freed (mem_free) by tpi_context_free
    void *owner_context = nullptr;
    tpi_callbacks cb = {};
};

void tpi_context_clear(tpi_context *tpi);
void tpi_context_free(tpi_context *tpi);
void tpi_reset(tpi_context *tpi);

// Addresses are taken modulo 8.
void tpi_store(tpi_context *tpi, uint16_t addr, uint8_t byte);
uint8_t tpi_read(tpi_context *tpi, uint16_t addr);
// A full read, side effects included.
uint8_t tpi_peek(tpi_context *tpi, uint16_t addr);

// A level (0 or non-zero) on interrupt input 0-4; other numbers are ignored.
void tpi_signal(tpi_context *tpi, int input, int level);
// Sets or clears an input's seen-low bit and nothing else.
void tpi_set_input_seen_low(tpi_context *tpi, int input, int flag);

// Module named after the instance, version 1.0: 0 or -1. Reading gives -1
// without a message for a missing module or another major version.
int tpi_snapshot_write_module(tpi_context *tpi, snapshot *s);
int tpi_snapshot_read_module(tpi_context *tpi, snapshot *s);
