// CIA1 and CIA2 wired into the machine.
#include "c64/c64cia.h"

#include "c64/c64parallel.h"
#include "c64/chips/cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "services/iecbus.h"
#include "services/userport.h"
#include "video/vicii/vicii.h"

namespace {

// Each record is owned here: the set-up call creates it, the free call deletes it and nulls the
// pointer. The order is set-up, init, reset, because init and reset pass the pointer on without a
// null check. From then on the chip core does the register work and calls back into the functions
// below for ports, interrupts and user-port lines.
cia_context *cia1;
cia_context *cia2;
// The registers answer once their chip is set up and initialised; before
// that (a stray access of a test or a benchmark) they read $FF and take no
// store.
bool cia1_ready = false;
bool cia2_ready = false;
// Port outputs as the glue last saw them: the core updates its own copy
// before the callback, and the light pen and the serial bus need the edge.
uint8_t cia1_last_pb = 0xFF;
uint8_t cia2_last_pa = 0xFF;
// The bank last passed to mem_set_vbank, kept so that set_vbank can drop repeats. It has to agree
// with the memory map, or a needed change would be skipped.
int vbank;

// The VIC-II catches up before a register changes. The current opcode's write cycles are passed
// because the store falls inside the instruction; a read passes 0 instead.
void pre_store() { vicii_catch_up_if_ready(maincpu_opcode_write_cycles[last_opcode_info & 0xFF]); }

void pre_read() { vicii_catch_up_if_ready(0); }

void nothing_port(cia_context *, CLOCK, uint8_t) {}
void nothing_sdr(cia_context *, uint8_t) {}
void nothing_cia(cia_context *) {}
void nothing_pulse(cia_context *, CLOCK) {}

// The keyboard matrix joins a port-A line (row) with a port-B line (column)
// for each pressed key; a low line on either side pulls the other side low.
// A set joystick bit pulls its line low whatever the direction registers say.
uint8_t scan_lines(uint8_t drive_low, const uint32_t *words, int count)
{
    // With no line driven low, or no key on the driven lines, the result stays $FF. Several low
    // lines combine by AND: drive_low $02 with words[1] = $04 gives $FB.
    uint8_t value = 0xFF;
    for (int line = 0; line < count; line++) {
        if (drive_low & (1u << line)) {
            value &= static_cast<uint8_t>(~words[line]);
        }
    }
    return value;
}

uint8_t cia1_read_port_a(cia_context *cia)
{
    const keyboard_matrix &m = keyboard_live_matrix();
    const uint8_t joy1 = joystick_port_live(1);
    const uint8_t joy2 = joystick_port_live(2);
    // A port-B line is low when the chip last output 0 on it or joystick 1 holds it, so joystick 1
    // can show up in port A through a pressed key.
    const uint8_t pb_low = static_cast<uint8_t>(~cia->last_port_b | joy1);
    uint8_t value = scan_lines(pb_low, m.columns, KBD_COLS);
    // Input bits float high through ~DDRA and output bits show PRA; keys and joystick 2 can then
    // only pull bits low. With DDRA $FF, PRA $7F, no key and joy2 $10, the read gives $6F.
    return static_cast<uint8_t>(value & (cia->regs[CIA_PRA] | ~cia->regs[CIA_DDRA]) & ~joy2);
}

uint8_t cia1_read_port_b(cia_context *cia)
{
    const keyboard_matrix &m = keyboard_live_matrix();
    const uint8_t joy1 = joystick_port_live(1);
    const uint8_t joy2 = joystick_port_live(2);
    const uint8_t pa_low = static_cast<uint8_t>(~cia->last_port_a | joy2);
    // The mirror of the port-A read: low rows, from the output or joystick 2, select the row
    // words, and joystick 1 acts directly on the result.
    uint8_t value = scan_lines(pa_low, m.rows, 8);
    return static_cast<uint8_t>(value & (cia->regs[CIA_PRB] | ~cia->regs[CIA_DDRB]) & ~joy1);
}

// PB4 is also the light-pen input: driving it low triggers the latch.
void cia1_store_port_b(cia_context *, CLOCK clk, uint8_t byte)
{
    // Only the fall of bit 4 latches: $FF to $EF does, a following $E0 does not. The old value
    // must be compared before it is overwritten below.
    if ((cia1_last_pb & 0x10) && !(byte & 0x10)) {
        vicii_latch_light_pen(clk);
    }
    cia1_last_pb = byte;
}

void cia1_store_sdr(cia_context *, uint8_t byte)
{
    if (rsuser_enabled) {
        rsuser_tx_byte(byte);
    }
}

void cia1_set_int(cia_context *cia, int value, CLOCK clk)
{
    interrupt_set_irq(maincpu_int_status, cia->interrupt_source, value, clk);
}

void cia1_restore_int(cia_context *cia, int value)
{
    interrupt_reload_irq(maincpu_int_status, cia->interrupt_source, value);
}

void cia1_on_reset(cia_context *) { cia1_last_pb = 0xFF; }

void set_vbank(int bank)
{
    // A store that leaves the bank alone, such as one that only moves serial lines, does not
    // disturb the memory map.
    if (bank != vbank) {
        vbank = bank;
        mem_set_vbank(bank);
    }
}

void cia2_port_a_common(uint8_t byte)
{
    // PA2 is the RS232 transmit line. Its change is found against cia2_last_pa, so callers must
    // update that variable after this call, not before.
    if (rsuser_enabled && ((cia2_last_pa ^ byte) & 0x04)) {
        rsuser_set_tx_bit(byte & 0x04);
    }
    // The bank bits are inverted: low bits 11 select bank 0, 01 select bank 2, 00 select bank 3.
    set_vbank(~byte & 3);
}

void cia2_store_port_a(cia_context *, CLOCK clk, uint8_t byte)
{
    // An unchanged byte causes no serial bus write and no printer strobe call.
    if (byte == cia2_last_pa) {
        return;
    }
    cia2_port_a_common(byte);
    cia2_last_pa = byte;
    // The bus takes the byte inverted, so a set bit means a released line: port A $08 becomes $F7,
    // whose clear bit 3 pulls ATN low.
    if (iecbus_write_routine != nullptr) {
        iecbus_write_routine(static_cast<uint8_t>(~byte), clk);
    }
    printer_userport_write_strobe(~byte & 0x04);
}

void cia2_restore_port_a(cia_context *, CLOCK, uint8_t byte)
{
    // A restore applies the byte even when it equals the last one, and sets the serial lines
    // without a clocked bus write or a printer strobe.
    cia2_port_a_common(byte);
    cia2_last_pa = byte;
    iecbus_restore_computer_lines(static_cast<uint8_t>(~byte));
}

void cia2_restore_port_b(cia_context *, CLOCK, uint8_t byte)
{
    parallel_cable_computer_restore(byte);
    // The printer gets its byte directly here; in normal running it waits for the PC pulse, which
    // a restore does not produce.
    printer_userport_write_data(byte);
    rsuser_write_ctrl(byte);
}

void cia2_store_port_b(cia_context *, CLOCK, uint8_t byte)
{
    parallel_cable_computer_write(byte);
    rsuser_write_ctrl(byte);
}

uint8_t cia2_read_port_a(cia_context *cia)
{
    // Bits 6 and 7 are cleared so that the bus routine can OR in CLK IN and DATA IN. With no
    // routine installed they read 0.
    uint8_t value = static_cast<uint8_t>((cia->regs[CIA_PRA] | ~cia->regs[CIA_DDRA]) & 0x3F);
    if (iecbus_read_routine != nullptr) {
        value |= iecbus_read_routine(maincpu_clk);
    }
    return value;
}

uint8_t cia2_read_port_b(cia_context *cia)
{
    // When RS232 is enabled its control lines replace the parallel cable as the source of the
    // input bits.
    const uint8_t byte = rsuser_enabled ? rsuser_read_ctrl() : parallel_cable_computer_read();
    // Output bits come from PRB, input bits from outside: DDRB $0F, PRB $05 and an outside byte of
    // $A0 give $A5.
    return static_cast<uint8_t>((byte & ~cia->regs[CIA_DDRB]) |
                                (cia->regs[CIA_PRB] & cia->regs[CIA_DDRB]));
}

// A drive's handshake must be seen in time: the cabled drives run up first.
void cia2_read_icr(cia_context *) { parallel_cable_catch_up_drives(); }

void cia2_set_int(cia_context *cia, int value, CLOCK clk)
{
    interrupt_set_nmi(maincpu_int_status, cia->interrupt_source, value, clk);
}

void cia2_restore_int(cia_context *cia, int value)
{
    interrupt_reload_nmi(maincpu_int_status, cia->interrupt_source, value);
}

void cia2_on_reset(cia_context *)
{
    // Matches the released port, so a first store of $FF after reset is rightly taken as no
    // change.
    cia2_last_pa = 0xFF;
    // The port's lines are inputs now, PA2 pulled high: no strobe.
    printer_userport_write_strobe(0);
    printer_userport_write_data(0xFF);
    rsuser_write_ctrl(0xFF);
    rsuser_set_tx_bit(1);
    // Set directly, since set_vbank would skip the call if the bank were already 0; the memory map
    // is told on every reset.
    vbank = 0;
    mem_set_vbank(0);
}

// The printer latches the user-port byte on every PC pulse.
void cia2_pulse_pc(cia_context *cia, CLOCK)
{
    parallel_cable_computer_strobe();
    printer_userport_write_data(cia->last_port_b);
}

cia_context *make_context(const char *name, int kind)
{
    auto *cia = new cia_context();
    cia->owner_data = nullptr;
    cia->owner_context = nullptr;
    cia->clk_ptr = &maincpu_clk;
    cia->rmw_flag = &maincpu_rmw_flag;
    cia_context_clear(cia);
    cia->tod_period = CIA_TOD_PERIOD;
    cia->interrupt_kind = kind;
    cia->name = name;
    return cia;
}

}  // namespace

void cia1_setup_context()
{
    // A repeated set-up releases the earlier record first. It also clears the ready flag, so the
    // registers read $FF until the next init.
    cia1_free_context();
    cia1 = make_context("CIA1", CIA_INTERRUPT_IRQ);
    // Port A needs no store callback, because the keyboard scan takes last_port_a from the record
    // at read time. Peeks share the read's VIC-II catch-up.
    cia1->cb = {
        .restore_port_a = nothing_port,
        .restore_port_b = nothing_port,
        .store_port_a = nothing_port,
        .store_port_b = cia1_store_port_b,
        .store_sdr = cia1_store_sdr,
        .read_port_a = cia1_read_port_a,
        .read_port_b = cia1_read_port_b,
        .read_icr = nothing_cia,
        .read_sdr = nothing_cia,
        .set_int = cia1_set_int,
        .restore_int = cia1_restore_int,
        .reset = cia1_on_reset,
        .pulse_pc = nothing_pulse,
        .pre_store = pre_store,
        .pre_read = pre_read,
        .pre_peek = pre_read,
    };
    cia1_last_pb = 0xFF;
}

void cia2_setup_context()
{
    cia2_free_context();
    cia2 = make_context("CIA2", CIA_INTERRUPT_NMI);
    cia2->cb = {
        .restore_port_a = cia2_restore_port_a,
        .restore_port_b = cia2_restore_port_b,
        .store_port_a = cia2_store_port_a,
        .store_port_b = cia2_store_port_b,
        .store_sdr = nothing_sdr,
        .read_port_a = cia2_read_port_a,
        .read_port_b = cia2_read_port_b,
        .read_icr = cia2_read_icr,
        .read_sdr = nothing_cia,
        .set_int = cia2_set_int,
        .restore_int = cia2_restore_int,
        .reset = cia2_on_reset,
        .pulse_pc = cia2_pulse_pc,
        .pre_store = pre_store,
        .pre_read = pre_read,
        .pre_peek = pre_read,
    };
    cia2_last_pa = 0xFF;
    vbank = 0;
}

cia_context *cia1_get_context() { return cia1; }
cia_context *cia2_get_context() { return cia2; }

void cia1_free_context()
{
    // Cleared before the record goes, so a later register access gets $FF instead of reaching
    // freed memory.
    cia1_ready = false;
    if (cia1 != nullptr) {
        cia_context_free(cia1);
        cia1 = nullptr;
    }
}

void cia2_free_context()
{
    cia2_ready = false;
    if (cia2 != nullptr) {
        cia_context_free(cia2);
        cia2 = nullptr;
    }
}

void cia1_init()
{
    cia_init(cia1, maincpu_alarm_context, maincpu_int_status, maincpu_clock_guard);
    // Set last, so register accesses are let through only once the alarms and the interrupt source
    // exist.
    cia1_ready = true;
}
void cia2_init()
{
    cia_init(cia2, maincpu_alarm_context, maincpu_int_status, maincpu_clock_guard);
    cia2_ready = true;
}
void cia1_reset() { cia_reset(cia1); }
void cia2_reset() { cia_reset(cia2); }

void cia1_store(uint16_t addr, uint8_t byte)
{
    if (cia1_ready) {
        // The low four address bits pick the register, so $DC1D reaches register $0D.
        cia_store(cia1, addr & 0x0F, byte);
    }
}
uint8_t cia1_read(uint16_t addr) { return cia1_ready ? cia_read(cia1, addr & 0x0F) : 0xFF; }
uint8_t cia1_peek(uint16_t addr) { return cia1_ready ? cia_peek(cia1, addr & 0x0F) : 0xFF; }
void cia2_store(uint16_t addr, uint8_t byte)
{
    if (cia2_ready) {
        cia_store(cia2, addr & 0x0F, byte);
    }
}
uint8_t cia2_read(uint16_t addr) { return cia2_ready ? cia_read(cia2, addr & 0x0F) : 0xFF; }
uint8_t cia2_peek(uint16_t addr) { return cia2_ready ? cia_peek(cia2, addr & 0x0F) : 0xFF; }

// Unlike the register accesses, this and cia2_set_sdr do not test the ready flag; CIA2 must
// already be set up and initialised.
void cia2_set_flag() { cia_set_flag(cia2); }
void cia2_set_sdr(uint8_t byte) { cia_set_sdr(cia2, byte); }

void cia1_vicii_store_hook(uint8_t) {}

int cia2_get_vbank() { return vbank; }
