/*
 * Emulates two timers, two ports with handshake lines, and the interrupt flags, without counting
 * cycle by cycle. Each timer is a reference clock from which its counter is computed on demand,
 * while an alarm sets its flag at the underflow. Stores act one cycle before the CPU clock; reads
 * of timer and flag registers first run alarms that are due, so flags and counters agree. PB7 is
 * also worked out late, by pb7_update, which must run before anything it counts with (latch, mode,
 * clock base) changes. via_init must come before via_reset, which uses the alarms and the
 * interrupt source.
 */
#include "c64/chips/via.h"

#include "c64/chips/chipbus.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/snapshot.h"

namespace {

constexpr uint8_t ACR_T1_FREE_RUN = 0x40;
constexpr uint8_t ACR_T1_PB7 = 0x80;

constexpr int SNAPSHOT_MAJOR = 1;
constexpr int SNAPSHOT_MINOR = 0;

// Timer 1's reference lies at most latch + 2 cycles ahead of the clock (a
// start, a restore); a reference further ahead is in fact behind it, an
// underflow point in the past.
constexpr CLOCK T1_MAX_AHEAD = 0xFFFF + 2;

CLOCK cpu_clk(const via_context *via) { return *via->clk_ptr; }

bool t1_reference_before(const via_context *via, CLOCK c)
{
    // The difference is unsigned: a reference of 100 seen from clock 103 wraps to a huge number
    // and counts as before, while an equal clock gives 0 and does not.
    return static_cast<CLOCK>(via->t1_reference - c) > T1_MAX_AHEAD;
}

uint16_t t1_counter(const via_context *via, CLOCK c)
{
    // The counter shows 0 one cycle before the reference and 0xFFFF on it. With latch 3 and
    // reference 100, clocks 99 to 105 read 0, 0xFFFF, 3, 2, 1, 0, 0xFFFF: a period of latch + 2.
    // The second formula covers clocks after the reference.
    if (!t1_reference_before(via, c)) {
        return static_cast<uint16_t>(via->t1_reference - c - 1);
    }
    const CLOCK period = static_cast<CLOCK>(via->t1_latch) + 2;
    return static_cast<uint16_t>(static_cast<CLOCK>(via->t1_latch) -
                                 (c - via->t1_reference - 1) % period);
}

uint16_t t2_counter(const via_context *via, CLOCK c)
{
    // Timer 2 never reloads from its latch on underflow; it counts on modulo 65536, so the cast
    // alone does the wrapping, wherever the reference lies.
    return static_cast<uint16_t>(via->t2_reference - c - 2);
}

// Recomputes the line from scratch, so it must follow each change of ifr or ier that can affect an
// enabled flag.
void update_irq(via_context *via)
{
    via->cb.set_int(via, via->interrupt_source,
                    (via->ifr & via->ier & 0x7F) ? via->interrupt_kind : 0);
}

void set_ca2(via_context *via, int level)
{
    via->ca2_state = level;
    if (via->cb.set_ca2 != nullptr) {
        via->cb.set_ca2(via, level);
    }
}

void set_cb2(via_context *via, int level)
{
    via->cb2_state = level;
    if (via->cb.set_cb2 != nullptr) {
        via->cb.set_cb2(via, level);
    }
}

void t1_expire(via_context *via)
{
    if (via->regs[VIA_ACR] & ACR_T1_FREE_RUN) {
        // The next alarm is counted from the last one and not from the CPU clock, so a late call
        // causes no drift.
        via->t1_alarm_clk += static_cast<CLOCK>(via->t1_latch) + 2;
        alarm_set(via->t1_alarm, via->t1_alarm_clk);
    } else {
        alarm_unset(via->t1_alarm);
        // Zero marks an alarm as not pending, for due, the rebase and the snapshot.
        via->t1_alarm_clk = 0;
    }
    via->ifr |= VIA_IM_T1;
    update_irq(via);
}

void t2_expire(via_context *via)
{
    alarm_unset(via->t2_alarm);
    via->t2_alarm_clk = 0;
    via->ifr |= VIA_IM_T2;
    update_irq(via);
}

void t1_alarm_handler(int, void *data) { t1_expire(static_cast<via_context *>(data)); }

void t2_alarm_handler(int, void *data) { t2_expire(static_cast<via_context *>(data)); }

bool due(CLOCK alarm_clk, CLOCK clk)
{
    // The signed difference keeps the order right when the clock wraps; an alarm at exactly this
    // clock is due.
    return alarm_clk != 0 && static_cast<int32_t>(clk - alarm_clk) >= 0;
}

// A timer flag visible at the clock is set before anything looks at it,
// whether or not the CPU loop has called the alarm yet.
void run_due_alarms(via_context *via)
{
    const CLOCK clk = cpu_clk(via);
    // With a short latch several underflows can lie behind the clock, as the period is just 2
    // cycles for latch 0. The loop ends because each pass moves the alarm on or clears it.
    while (due(via->t1_alarm_clk, clk)) {
        t1_expire(via);
    }
    while (due(via->t2_alarm_clk, clk)) {
        t2_expire(via);
    }
}

// Brings timer 1's PB7 bookkeeping up to clock c: counts the underflow
// points passed since the reference (flipping the toggle for an odd count),
// moves the reference to the first one not before c, notes whether c is an
// underflow point or the cycle after one, and takes the latch as now written.
void pb7_update(via_context *via, CLOCK c)
{
    via->pb7_at_underflow = 0;
    via->pb7_after_reload = 0;
    const CLOCK latch = static_cast<CLOCK>(via->t1_latch);
    if (t1_reference_before(via, c)) {
        const CLOCK period = latch + 2;
        // Counts underflow points strictly before c. With reference 100, latch 3 and c = 107 this
        // is (7 + 3 + 1) / 5 = 2, for 100 and 105. A point at c itself is left to
        // pb7_at_underflow.
        const CLOCK passed = (c - via->t1_reference + latch + 1) / period;
        if (!(via->regs[VIA_ACR] & ACR_T1_FREE_RUN)) {
            // A toggle of 0 here is a run whose first underflow has just gone by, so the output
            // must now stay high. The test has to come before the flip below. pb7_saved excuses
            // one underflow that an ACR store already fell on.
            if (passed - static_cast<CLOCK>(via->pb7_saved) > 1 || via->pb7_toggle == 0) {
                via->pb7_one_shot_done = 1;
                via->pb7_saved = 0;
            }
        }
        if (passed & 1) {
            via->pb7_toggle ^= 1;
        }
        // In the same example this gives 107 - 1 + 4 = 110, the next underflow. For c = 106 the
        // result is again 110, and 106 = 110 - 3 - 1 marks the cycle after the reload.
        via->t1_reference = c - (c - via->t1_reference - 1) % period + latch + 1;
        if (c == via->t1_reference - latch - 1) {
            via->pb7_after_reload = 1;
        }
    }
    if (via->t1_reference == c) {
        via->pb7_at_underflow = 1;
    }
    // The new latch is taken last because the cycles up to c ran with the old one. Callers
    // therefore write the latch registers first and then call this; the run in progress keeps its
    // underflow point.
    via->t1_latch = via->regs[VIA_T1LL] | via->regs[VIA_T1LH] << 8;
}

int pb7_output(const via_context *via)
{
    // At an underflow point the toggle has not flipped yet, so the comparison shows the flipped
    // value early: toggle 0 at an underflow gives 1.
    return (via->pb7_toggle != via->pb7_at_underflow || via->pb7_one_shot_done) ? 1 : 0;
}

void output_port_a(via_context *via, int reg)
{
    const uint8_t out = static_cast<uint8_t>(via->regs[VIA_PRA] | ~via->regs[VIA_DDRA]);
    if (via->cb.store_port_a != nullptr) {
        via->cb.store_port_a(via, out, via->last_port_a, reg);
    }
    // Updated after the callback, which gets both the new and the previous output.
    via->last_port_a = out;
}

void output_port_b(via_context *via, int reg)
{
    const uint8_t out = static_cast<uint8_t>(via->regs[VIA_PRB] | ~via->regs[VIA_DDRB]);
    if (via->cb.store_port_b != nullptr) {
        via->cb.store_port_b(via, out, via->last_port_b, reg);
    }
    via->last_port_b = out;
}

// An access of port A (with handshake): the CA1 flag goes, and the CA2 flag
// unless CA2 is an independent input; CA2 in handshake output mode goes
// low until the next active CA1 edge, in pulse mode for this cycle only.
void port_a_access(via_context *via, bool handshake)
{
    const uint8_t pcr = via->regs[VIA_PCR];
    via->ifr &= ~VIA_IM_CA1;
    // Modes 001 and 011 (PCR 0x02 and 0x06) are the independent inputs; their flag goes only by a
    // store to the IFR.
    if ((pcr & 0x0A) != 0x02) {
        via->ifr &= ~VIA_IM_CA2;
    }
    if (handshake && (pcr & 0x0C) == 0x08) {
        set_ca2(via, 0);
        if ((pcr & 0x0E) == 0x0A) {
            set_ca2(via, 1);
        }
    }
    // If neither flag is enabled, clearing them cannot change the line and the update is saved.
    if (via->ier & (VIA_IM_CA1 | VIA_IM_CA2)) {
        update_irq(via);
    }
}

// The same for port B, CB1 and CB2; only stores give the CB2 handshake.
void port_b_access(via_context *via, bool handshake)
{
    const uint8_t pcr = via->regs[VIA_PCR];
    via->ifr &= ~VIA_IM_CB1;
    // The CB2 mode sits four bits above that of CA2, so 0x20 and 0x60 are the independent inputs.
    if ((pcr & 0xA0) != 0x20) {
        via->ifr &= ~VIA_IM_CB2;
    }
    if (handshake && (pcr & 0xC0) == 0x80) {
        set_cb2(via, 0);
        if ((pcr & 0xE0) == 0xA0) {
            set_cb2(via, 1);
        }
    }
    if (via->ier & (VIA_IM_CB1 | VIA_IM_CB2)) {
        update_irq(via);
    }
}

void store_acr(via_context *via, uint8_t byte, CLOCK w)
{
    // The underflows up to the store must be counted under the old mode, so this precedes any look
    // at the new byte.
    pb7_update(via, w);
    const uint8_t old = via->regs[VIA_ACR];
    if ((byte & ACR_T1_PB7) && !(old & ACR_T1_PB7)) {
        // Switching PB7 on starts it high. At an underflow pb7_output inverts the toggle, so 0 is
        // the value that gives 1 there.
        via->pb7_toggle = via->pb7_at_underflow ? 0 : 1;
    }
    if ((byte ^ old) & ACR_T1_FREE_RUN) {
        // pb7_saved is 1 only if the previous ACR store fell on an underflow point, so a mode
        // change after such a store flips the toggle.
        via->pb7_toggle ^= via->pb7_saved;
        if ((byte & ACR_T1_FREE_RUN) && (via->pb7_at_underflow || via->pb7_after_reload)) {
            if (via->t1_latch != 0) {
                via->pb7_one_shot_done = 1;
            } else {
                via->pb7_one_shot_done = 0;
                if ((old & ACR_T1_PB7) && via->pb7_at_underflow && !via->pb7_after_reload) {
                    via->pb7_toggle ^= 1;
                }
            }
        }
    }
    // Remembered for the next pb7_update or mode change, which has to know that this store hit an
    // underflow point.
    via->pb7_saved = via->pb7_at_underflow;
    via->regs[VIA_ACR] = byte;
    if (via->cb.store_acr != nullptr) {
        via->cb.store_acr(via, byte);
    }
}

void store_register(via_context *via, int reg, uint8_t byte)
{
    // The clock has already moved past the store cycle, so timing starts from W, one cycle back.
    const CLOCK w = cpu_clk(via) - 1;
    switch (reg) {
    case VIA_PRB:
        port_b_access(via, true);
        via->regs[VIA_PRB] = byte;
        output_port_b(via, reg);
        break;
    case VIA_DDRB:
        via->regs[VIA_DDRB] = byte;
        output_port_b(via, reg);
        break;
    case VIA_PRA:
        port_a_access(via, true);
        // Both port A addresses share one value; the copies must stay equal, as the output is
        // built from VIA_PRA.
        via->regs[VIA_PRA_NHS] = byte;
        via->regs[VIA_PRA] = byte;
        output_port_a(via, reg);
        break;
    case VIA_PRA_NHS:
        via->regs[VIA_PRA_NHS] = byte;
        via->regs[VIA_PRA] = byte;
        output_port_a(via, reg);
        break;
    case VIA_DDRA:
        via->regs[VIA_DDRA] = byte;
        output_port_a(via, reg);
        break;
    case VIA_T1CL:
    case VIA_T1LL:
        // A store to either address reaches the latch alone. The running counter is not touched,
        // and the new low byte counts from the next reload.
        via->regs[VIA_T1LL] = byte;
        pb7_update(via, w);
        break;
    case VIA_T1CH:
        via->regs[VIA_T1LH] = byte;
        // This takes the new high byte into t1_latch, which the next step needs, and settles the
        // old run before the reference is replaced.
        pb7_update(via, w);
        // The counter takes the latch at W + 1 and underflows latch + 1
        // cycles later.
        via->t1_reference = w + static_cast<CLOCK>(via->t1_latch) + 2;
        // With W = 100 and latch 10 the counter shows 10 at 101, 0 at 111 and 0xFFFF at 112, where
        // the alarm sets the flag.
        via->t1_alarm_clk = via->t1_reference;
        alarm_set(via->t1_alarm, via->t1_alarm_clk);
        // PB7 is low for the new run, and the first underflow raises it.
        via->pb7_toggle = 0;
        via->pb7_one_shot_done = 0;
        via->ifr &= ~VIA_IM_T1;
        update_irq(via);
        break;
    case VIA_T1LH:
        via->regs[VIA_T1LH] = byte;
        pb7_update(via, w);
        // The high latch store clears the timer 1 flag without restarting the counter.
        via->ifr &= ~VIA_IM_T1;
        update_irq(via);
        break;
    case VIA_T2CL:
        via->regs[VIA_T2CL] = byte;
        // Only the latch changes; timer 2 runs on until the high byte is stored.
        via->t2_latch = via->regs[VIA_T2CH] << 8 | byte;
        if (via->cb.store_t2l != nullptr) {
            via->cb.store_t2l(via, byte);
        }
        break;
    case VIA_T2CH:
        via->regs[VIA_T2CH] = byte;
        via->t2_latch = byte << 8 | via->regs[VIA_T2CL];
        // The reference lies one cycle after the alarm because t2_counter subtracts 2. With W =
        // 100 and latch 10 it is 113: the counter shows 10 at 101 and 0xFFFF at 112, the alarm
        // clock.
        via->t2_reference = w + static_cast<CLOCK>(via->t2_latch) + 3;
        via->t2_alarm_clk = w + static_cast<CLOCK>(via->t2_latch) + 2;
        alarm_set(via->t2_alarm, via->t2_alarm_clk);
        via->ifr &= ~VIA_IM_T2;
        update_irq(via);
        break;
    case VIA_SR:
        via->regs[VIA_SR] = byte;
        if (via->cb.store_sr != nullptr) {
            via->cb.store_sr(via, byte);
        }
        break;
    case VIA_ACR:
        store_acr(via, byte, w);
        break;
    case VIA_PCR: {
        // CA2 and CB2 as outputs: low only in manual-low mode (110), else
        // high until a handshake takes them low.
        set_ca2(via, (byte & 0x0E) == 0x0C ? 0 : 1);
        set_cb2(via, (byte & 0xE0) == 0xC0 ? 0 : 1);
        uint8_t kept = byte;
        // The owner may return a different value to keep, but the CA2 and CB2 levels above come
        // from the byte as stored.
        if (via->cb.store_pcr != nullptr) {
            kept = via->cb.store_pcr(via, byte, reg);
        }
        via->regs[VIA_PCR] = kept;
        break;
    }
    case VIA_IFR:
        // Ones clear flags, zeros leave them alone; bit 7 is no flag of its own.
        via->ifr &= ~(byte & 0x7F);
        update_irq(via);
        break;
    case VIA_IER:
        // Bit 7 chooses the direction for the bits that are 1: 0x82 enables bit 1, 0x02 disables
        // it, and the others keep their state.
        if (byte & 0x80) {
            via->ier |= byte & 0x7F;
        } else {
            via->ier &= ~byte;
        }
        update_irq(via);
        break;
    default:
        break;
    }
}

// Port B as the CPU sees it at clock r: the pins on input bits, the output
// register on output bits, PB7 from timer 1 when the ACR asks for it.
uint8_t port_b_value(via_context *via, uint8_t pins, CLOCK r)
{
    const uint8_t ddr = via->regs[VIA_DDRB];
    // Pins 0xF0, direction 0x0F and register 0x05 give 0xF5. A low timer output then makes it
    // 0x75, whatever the direction bit of PB7 says.
    uint8_t value = static_cast<uint8_t>((pins & ~ddr) | (via->regs[VIA_PRB] & ddr));
    if (via->regs[VIA_ACR] & ACR_T1_PB7) {
        pb7_update(via, r);
        value = static_cast<uint8_t>((value & 0x7F) | (pb7_output(via) << 7));
    }
    return value;
}

uint8_t read_register(via_context *via, int reg, CLOCK r)
{
    // The range holds the timer and flag registers, where a flag not yet set by a late alarm would
    // be missed, or set again after the read had cleared it.
    if (reg >= VIA_T1CL && reg <= VIA_IER) {
        run_due_alarms(via);
    }
    switch (reg) {
    case VIA_PRB: {
        port_b_access(via, false);
        // The port read callbacks have no null check, unlike the store callbacks, so the owner
        // must supply them.
        via->port_b_input = via->cb.read_port_b(via);
        return port_b_value(via, via->port_b_input, r);
    }
    case VIA_PRA:
        port_a_access(via, true);
        [[fallthrough]];
    case VIA_PRA_NHS:
        via->port_a_input = via->cb.read_port_a(via);
        return via->port_a_input;
    case VIA_T1CL:
        // Reading the low byte acknowledges timer 1; the high byte can be read without losing the
        // flag.
        via->ifr &= ~VIA_IM_T1;
        update_irq(via);
        return static_cast<uint8_t>(t1_counter(via, cpu_clk(via)));
    case VIA_T1CH:
        return static_cast<uint8_t>(t1_counter(via, cpu_clk(via)) >> 8);
    case VIA_T2CL:
        via->ifr &= ~VIA_IM_T2;
        update_irq(via);
        return static_cast<uint8_t>(t2_counter(via, cpu_clk(via)));
    case VIA_T2CH:
        return static_cast<uint8_t>(t2_counter(via, cpu_clk(via)) >> 8);
    case VIA_IFR:
        // Bit 7 is made up at the read: it is 1 while an enabled flag is set.
        return static_cast<uint8_t>(via->ifr | ((via->ifr & via->ier) ? 0x80 : 0));
    case VIA_IER:
        return static_cast<uint8_t>(via->ier | 0x80);
    default:
        return via->regs[reg];
    }
}

}  // namespace

void via_context_clear(via_context *via)
{
    via->last_read_clk = 0;
    via->read_offset = 0;
    via->last_read = 0;
    via->log = LOG_DISCARD;
    via->alt_module_name1.clear();
    via->alt_module_name2.clear();
}

void via_init(via_context *via, alarm_context *alarms, interrupt_status *status, clock_guard *guard)
{
    // A channel the owner has already opened is kept. The names must be filled in before this
    // call.
    if (via->log == LOG_DISCARD) {
        via->log = log_open_channel(via->module_name.c_str());
    }
    const char *name = via->name.c_str();
    // The alarms and the clock guard keep the bare pointer, so the context must stay at this
    // address for as long as they can call it.
    via->t1_alarm = alarm_create(alarms, str_format("%sT1", name).c_str(), t1_alarm_handler, via);
    via->t2_alarm = alarm_create(alarms, str_format("%sT2", name).c_str(), t2_alarm_handler, via);
    via->interrupt_source = interrupt_add_source(status, name);
    clock_guard_add_callback(guard, via_clock_rebase, via);
}

void via_context_free(via_context *via)
{
    if (via == nullptr) {
        return;
    }
    mem_free(via->owner_data);
    delete via;
}

void via_reset(via_context *via)
{
    const CLOCK clk = cpu_clk(via);
    for (int i = 0; i < 16; i++) {
        // The shift register keeps its value.
        if (i != VIA_SR) {
            via->regs[i] = (i >= VIA_T1CL && i <= VIA_T2CH) ? 0xFF : 0;
        }
    }
    via->t1_latch = 0xFFFF;
    via->t2_latch = 0xFFFF;
    // The timers run from here, but with both alarms unset no timer flag comes up until a high
    // counter byte is stored.
    via->t1_reference = clk;
    via->t2_reference = clk;
    via->ifr = 0;
    via->ier = 0;
    via->pb7_toggle = 0;
    via->pb7_at_underflow = 0;
    via->pb7_one_shot_done = 0;
    via->pb7_after_reload = 0;
    via->pb7_saved = 0;
    via->t1_alarm_clk = 0;
    via->t2_alarm_clk = 0;
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    update_irq(via);
    via->last_port_a = 0xFF;
    via->last_port_b = 0xFF;
    set_ca2(via, 1);
    set_cb2(via, 1);
    if (via->cb.reset != nullptr) {
        via->cb.reset(via);
    }
}

void via_store(via_context *via, uint16_t addr, uint8_t byte)
{
    const int reg = addr & 0x0F;
    chip_store(via->clk_ptr, via->rmw_flag, via->last_read, byte,
               [via, reg](uint8_t value) { store_register(via, reg, value); });
}

uint8_t via_read(via_context *via, uint16_t addr)
{
    const CLOCK r = chip_read_clock(cpu_clk(via), via->last_read_clk, via->read_offset);
    via->last_read = read_register(via, addr & 0x0F, r);
    return via->last_read;
}

uint8_t via_peek(via_context *via, uint16_t addr)
{
    run_due_alarms(via);
    const CLOCK clk = cpu_clk(via);
    switch (addr & 0x0F) {
    case VIA_PRB:
        // Goes straight to the pins, so neither flags nor CB2 change. The low timer bytes and port
        // A are handled apart for the same reason; the other registers have no such effect when
        // read.
        return port_b_value(via, via->cb.read_port_b(via), clk);
    case VIA_PRA:
    case VIA_PRA_NHS:
        return via->cb.read_port_a(via);
    case VIA_T1CL:
        return static_cast<uint8_t>(t1_counter(via, clk));
    case VIA_T2CL:
        return static_cast<uint8_t>(t2_counter(via, clk));
    default:
        return read_register(via, addr & 0x0F, clk);
    }
}

void via_signal(via_context *via, int line, int edge)
{
    const uint8_t pcr = via->regs[VIA_PCR];
    const int rising = edge != 0 ? 1 : 0;
    switch (line) {
    case VIA_SIG_CA1:
        // PCR bit 0 names the active edge, 1 for rising; the other edge is dropped.
        if (rising != (pcr & 0x01)) {
            return;
        }
        // Only handshake mode (100) waits for this edge. In pulse mode CA2 has already gone back
        // up.
        if ((pcr & 0x0E) == 0x08 && via->ca2_state == 0) {
            set_ca2(via, 1);
        }
        via->ifr |= VIA_IM_CA1;
        update_irq(via);
        break;
    case VIA_SIG_CA2:
        // Bit 3 set makes CA2 an output, so edges from outside are ignored.
        if (pcr & 0x08) {
            return;
        }
        if ((edge & 1) == ((pcr >> 2) & 1)) {
            via->ifr |= VIA_IM_CA2;
        }
        update_irq(via);
        break;
    case VIA_SIG_CB1:
        // Port B's control bits are those of port A moved up by four: bit 4 selects the CB1 edge
        // and bit 6 the CB2 edge.
        if (rising != ((pcr >> 4) & 1)) {
            return;
        }
        if ((pcr & 0xE0) == 0x80 && via->cb2_state == 0) {
            set_cb2(via, 1);
        }
        via->ifr |= VIA_IM_CB1;
        update_irq(via);
        break;
    case VIA_SIG_CB2:
        if (pcr & 0x80) {
            return;
        }
        if ((edge & 1) == ((pcr >> 6) & 1)) {
            via->ifr |= VIA_IM_CB2;
        }
        update_irq(via);
        break;
    default:
        break;
    }
}

void via_clock_rebase(CLOCK amount, void *data)
{
    auto *via = static_cast<via_context *>(data);
    // The CPU clock is already pulled back. Timer 1's reference is a past
    // underflow point as a rule, and its period is latch + 2, not 65536:
    // the bookkeeping at the old clock first brings it to the next
    // underflow point, which the pull-back then moves like any clock.
    const CLOCK clk = cpu_clk(via);
    // The sum is the clock before the pull-back, the base on which t1_reference still stands.
    pb7_update(via, clk + amount);
    via->t1_reference -= amount;
    // Timer 2 counts modulo 65536 from wherever its reference lies.
    via->t2_reference = clk + ((via->t2_reference - amount - clk) & 0xFFFF);
    // A cleared alarm clock must stay 0, or it would look pending.
    if (via->t1_alarm_clk != 0) {
        via->t1_alarm_clk -= amount;
    }
    if (via->t2_alarm_clk != 0) {
        via->t2_alarm_clk -= amount;
    }
    via->last_read_clk = chip_rebase_clock(via->last_read_clk, amount);
}

namespace {

// The module's fields.
struct module_values {
    uint8_t pra = 0;
    uint8_t ddra = 0;
    uint8_t prb = 0;
    uint8_t ddrb = 0;
    uint16_t t1_latch = 0;
    uint16_t t1_counter = 0;
    uint8_t t2_latch_low = 0;
    uint16_t t2_counter = 0;
    uint8_t pending = 0;  // bit 7 the timer 1 alarm, bit 6 the timer 2 alarm
    uint8_t sr = 0;
    uint8_t acr = 0;
    uint8_t pcr = 0;
    uint8_t ifr = 0;
    uint8_t ier = 0;
    uint8_t pb7 = 0;     // 0x80 while the PB7 output is high
    uint8_t unused = 0;  // always 0
    uint8_t lines = 0;   // bit 7 CA2, bit 6 CB2
    uint8_t port_a_input = 0;
    uint8_t port_b_input = 0;
};

// The chip at the CPU clock, its due alarms run and PB7 brought up to it.
module_values values_of(via_context *via)
{
    // Flags, pending bits and counters must describe the same cycle, so the alarms run before any
    // field is read.
    run_due_alarms(via);
    const CLOCK clk = cpu_clk(via);
    pb7_update(via, clk);
    module_values v;
    v.pra = via->regs[VIA_PRA];
    v.ddra = via->regs[VIA_DDRA];
    v.prb = via->regs[VIA_PRB];
    v.ddrb = via->regs[VIA_DDRB];
    v.t1_latch = static_cast<uint16_t>(via->t1_latch);
    v.t1_counter = t1_counter(via, clk);
    v.t2_latch_low = via->regs[VIA_T2CL];
    v.t2_counter = t2_counter(via, clk);
    v.pending = static_cast<uint8_t>((via->t1_alarm_clk != 0 ? 0x80 : 0) |
                                     (via->t2_alarm_clk != 0 ? 0x40 : 0));
    v.sr = via->regs[VIA_SR];
    v.acr = via->regs[VIA_ACR];
    v.pcr = via->regs[VIA_PCR];
    v.ifr = static_cast<uint8_t>(via->ifr);
    v.ier = static_cast<uint8_t>(via->ier);
    v.pb7 = pb7_output(via) ? 0x80 : 0;
    v.lines = static_cast<uint8_t>((via->ca2_state ? 0x80 : 0) | (via->cb2_state ? 0x40 : 0));
    v.port_a_input = via->port_a_input;
    v.port_b_input = via->port_b_input;
    return v;
}

void restore(via_context *via, const module_values &v)
{
    const CLOCK clk = cpu_clk(via);
    alarm_unset(via->t1_alarm);
    alarm_unset(via->t2_alarm);
    via->t1_alarm_clk = 0;
    via->t2_alarm_clk = 0;

    via->regs[VIA_PRA] = v.pra;
    via->regs[VIA_DDRA] = v.ddra;
    via->regs[VIA_PRB] = v.prb;
    via->regs[VIA_DDRB] = v.ddrb;
    via->last_port_a = static_cast<uint8_t>(v.pra | ~v.ddra);
    via->last_port_b = static_cast<uint8_t>(v.prb | ~v.ddrb);
    if (via->cb.restore_port_a != nullptr) {
        via->cb.restore_port_a(via, via->last_port_a);
    }
    if (via->cb.restore_port_b != nullptr) {
        via->cb.restore_port_b(via, via->last_port_b);
    }

    via->t1_latch = v.t1_latch;
    via->regs[VIA_T1LL] = static_cast<uint8_t>(v.t1_latch);
    via->regs[VIA_T1LH] = static_cast<uint8_t>(v.t1_latch >> 8);
    // A counter of 0xFFFF (with another latch) is the underflow cycle
    // itself: the next cycle shows the latch, not 0xFFFE.
    const bool at_underflow = v.t1_counter == 0xFFFF && v.t1_latch != 0xFFFF;
    if (at_underflow) {
        // With latch 3 at clock 100, the reference stays at 100 and the next alarm is at 105. In
        // the other case a counter of 2 puts both at 103.
        via->t1_reference = clk;
        via->t1_alarm_clk = clk + v.t1_latch + 2;
    } else {
        via->t1_reference = clk + v.t1_counter + 1;
        via->t1_alarm_clk = via->t1_reference;
    }
    via->regs[VIA_T2CL] = v.t2_latch_low;
    // The inverse of t2_counter, with the alarm one cycle before the reference as after a store of
    // the high byte.
    via->t2_reference = clk + v.t2_counter + 2;
    via->t2_alarm_clk = clk + v.t2_counter + 1;
    // The alarm clocks above are only proposals; a timer that was not pending goes back to 0.
    if (v.pending & 0x80) {
        alarm_set(via->t1_alarm, via->t1_alarm_clk);
    } else {
        via->t1_alarm_clk = 0;
    }
    if (v.pending & 0x40) {
        alarm_set(via->t2_alarm, via->t2_alarm_clk);
    } else {
        via->t2_alarm_clk = 0;
    }

    // Registers are set directly and not through store_register, which would clear flags, restart
    // timers and move CA2 and CB2.
    via->regs[VIA_SR] = v.sr;
    via->regs[VIA_ACR] = v.acr;
    via->regs[VIA_PCR] = v.pcr;
    via->ifr = v.ifr;
    via->ier = v.ier & 0x7F;
    if (via->cb.restore_int != nullptr) {
        via->cb.restore_int(via, via->interrupt_source, via->ifr & via->ier & 0x7F);
    }

    // The PB7 output as stored. At the underflow cycle the toggle flips
    // when the cycle is passed; a finished one-shot run stays high.
    const int pb7 = v.pb7 ? 1 : 0;
    // This inverts pb7_output: at an underflow, a stored high needs toggle 0, since 0 differs from
    // pb7_at_underflow.
    via->pb7_toggle = at_underflow ? pb7 ^ 1 : pb7;
    via->pb7_at_underflow = at_underflow ? 1 : 0;
    via->pb7_one_shot_done = (pb7 && !at_underflow && !(v.acr & ACR_T1_FREE_RUN)) ? 1 : 0;
    via->pb7_after_reload = 0;
    via->pb7_saved = 0;

    // The levels are set without the set_ca2 and set_cb2 callbacks, but before restore_pcr, so the
    // owner can look at them there.
    via->ca2_state = (v.lines & 0x80) ? 1 : 0;
    via->cb2_state = (v.lines & 0x40) ? 1 : 0;
    if (via->cb.restore_pcr != nullptr) {
        via->cb.restore_pcr(via, v.pcr);
    }
    if (via->cb.store_sr != nullptr) {
        via->cb.store_sr(via, v.sr);
    }
    if (via->cb.restore_acr != nullptr) {
        via->cb.restore_acr(via, v.acr);
    }
    via->port_a_input = v.port_a_input;
    via->port_b_input = v.port_b_input;
}

// The module's fields in their order, for both directions.
void module_fields(snapshot_io &io, module_values &v)
{
    // The order is the stored layout; moving a field would shift those after it in modules already
    // saved.
    io.byte(v.pra)
        .byte(v.ddra)
        .byte(v.prb)
        .byte(v.ddrb)
        .word(v.t1_latch)
        .word(v.t1_counter)
        .byte(v.t2_latch_low)
        .word(v.t2_counter)
        .byte(v.pending)
        .byte(v.sr)
        .byte(v.acr)
        .byte(v.pcr)
        .byte(v.ifr)
        .byte(v.ier)
        .byte(v.pb7)
        .byte(v.unused)
        .byte(v.lines)
        .byte(v.port_a_input)
        .byte(v.port_b_input);
}

int read_from(via_context *via, snapshot_io &io)
{
    if (io.major() != SNAPSHOT_MAJOR) {
        io.refuse_version(via->log, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
        return io.close();
    }
    module_values v;
    module_fields(io, v);
    // The fields are all read before the chip is touched, so a short module leaves it as it was.
    if (io.ok()) {
        restore(via, v);
    }
    return io.close();
}

}  // namespace

int via_snapshot_write_module(via_context *via, snapshot *s)
{
    // Taking the values can itself run due alarms and so change the flags and the interrupt line.
    module_values v = values_of(via);
    auto io = snapshot_io::create(s, via->module_name.c_str(), SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    module_fields(io, v);
    return io.close();
}

int via_snapshot_read_module(via_context *via, snapshot *s)
{
    // The main name is tried first, then the alternatives. The first module found decides the
    // result: if its version is refused, no further name is tried.
    for (const std::string *name :
         {&via->module_name, &via->alt_module_name1, &via->alt_module_name2}) {
        if (name->empty()) {
            continue;
        }
        auto io = snapshot_io::open(s, name->c_str());
        if (!io.missing()) {
            return read_from(via, io);
        }
    }
    return -1;
}
