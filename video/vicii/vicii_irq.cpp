/*
 * Keeps the interrupt flags in vicii.irq_status and drives the CPU's interrupt line from them:
 * code that sets or clears a flag ends in vicii_irq_update, which weighs the flags against the
 * mask in register 0x1A. The raster compare is held as a clock, vicii.raster_irq_clk, with an
 * alarm set to the same value. When the alarm runs, the flag is raised and both move one frame on.
 * A store that changes the compare line recomputes both and may raise the flag at once.
 */
#include "video/vicii/vicii_irq.h"

#include "core/alarm.h"
#include "core/interrupt.h"
#include "video/vicii/vicii_types.h"

namespace {

alarm_context *irq_alarm_context = nullptr;

CLOCK cycles_per_frame()
{
    return static_cast<CLOCK>(vicii.cycles_per_line) * static_cast<CLOCK>(vicii.screen_height);
}

bool line_on_screen(unsigned int line)
{
    return line < static_cast<unsigned int>(vicii.screen_height);
}

// The compare alarm is due in cycle 0 of the compare line (cycle 1 for line
// 0), the next time the beam reaches it after clk.
void set_compare_clock(unsigned int line, CLOCK clk)
{
    // The beam does not reach a line beyond the screen height, so nothing is scheduled.
    // vicii_no_clk marks this state, and code that moves or tests the compare clock has to check
    // for it first.
    if (!line_on_screen(line)) {
        vicii.raster_irq_clk = vicii_no_clk;
        if (vicii.raster_irq_alarm != nullptr) {
            alarm_unset(vicii.raster_irq_alarm);
        }
        return;
    }
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    const CLOCK n = clk / cpl;
    const CLOCK current = n % static_cast<CLOCK>(vicii.screen_height);
    CLOCK due = (n - current + line) * cpl + (line == 0 ? 1 : 0);
    // The current line counts as passed even in its first cycle. A match on it has to be raised by
    // the caller, as vicii_irq_check_state does.
    if (line <= current) {
        due += cycles_per_frame();
    }
    vicii.raster_irq_clk = due;
    if (vicii.raster_irq_alarm != nullptr) {
        alarm_set(vicii.raster_irq_alarm, due);
    }
}

unsigned int previous_line(unsigned int line)
{
    return line == 0 ? static_cast<unsigned int>(vicii.screen_height - 1) : line - 1;
}

void raise_raster_now()
{
    vicii.irq_status |= 1;
    vicii_irq_update(vicii_clk());
}

void irq_alarm_handler(int offset, void *) { vicii_on_raster_irq(static_cast<CLOCK>(offset)); }

}  // namespace

void vicii_setup_irq()
{
    vicii.int_num = vicii.machine.int_status != nullptr
                        ? interrupt_add_source(vicii.machine.int_status, "VICII")
                        : -1;
    irq_alarm_context = vicii.machine.alarms;
    vicii.raster_irq_alarm =
        irq_alarm_context != nullptr
            ? alarm_create(irq_alarm_context, "VicIIRasterIrq", irq_alarm_handler, nullptr)
            : nullptr;
}

void vicii_teardown_irq()
{
    if (irq_alarm_context != nullptr) {
        alarm_destroy(vicii.raster_irq_alarm);
    }
    irq_alarm_context = nullptr;
    vicii.raster_irq_alarm = nullptr;
}

// Bit 7 sums up the other flags: it is set while an enabled one of the low four bits is set, and
// the IRQ line follows it. Call this after each change to the flags or the mask, or the two
// disagree.
void vicii_irq_update(CLOCK clk)
{
    if (vicii.irq_status & vicii.regs[0x1A] & 0x0F) {
        vicii.irq_status |= 0x80;
        interrupt_set_irq(vicii.machine.int_status, vicii.int_num, 1, clk);
    } else {
        vicii.irq_status &= 0x7F;
        interrupt_set_irq(vicii.machine.int_status, vicii.int_num, 0, clk);
    }
}

void vicii_irq_raster_set(CLOCK clk)
{
    vicii.irq_status |= 0x01;
    vicii_irq_update(clk);
}

void vicii_irq_raster_clear(CLOCK clk)
{
    vicii.irq_status &= ~0x01;
    vicii_irq_update(clk);
}

void vicii_irq_sbcoll_set()
{
    vicii.irq_status |= 0x02;
    vicii_irq_update(vicii_clk());
}

void vicii_irq_sbcoll_clear()
{
    vicii.irq_status &= ~0x02;
    vicii_irq_update(vicii_clk());
}

void vicii_irq_sscoll_set()
{
    vicii.irq_status |= 0x04;
    vicii_irq_update(vicii_clk());
}

void vicii_irq_sscoll_clear()
{
    vicii.irq_status &= ~0x04;
    vicii_irq_update(vicii_clk());
}

void vicii_irq_lightpen_set(CLOCK clk)
{
    vicii.irq_status |= 0x08;
    vicii_irq_update(clk);
}

void vicii_irq_lightpen_clear(CLOCK clk)
{
    vicii.irq_status &= ~0x08;
    vicii_irq_update(clk);
}

void vicii_on_raster_irq(CLOCK)
{
    vicii.irq_status |= 1;
    // The line is raised in the cycle the compare matched, however late the
    // alarm ran.
    vicii_irq_update(vicii.raster_irq_clk);
    // Has to follow the update above, which still needs the clock of the match just handled.
    vicii_irq_next_frame();
}

void vicii_irq_next_frame()
{
    if (vicii.raster_irq_clk == vicii_no_clk) {
        return;
    }
    // Counts from the match that was due, not from the current clock, so a late alarm does not
    // make later matches drift.
    vicii.raster_irq_clk += cycles_per_frame();
    if (vicii.raster_irq_alarm != nullptr) {
        alarm_set(vicii.raster_irq_alarm, vicii.raster_irq_clk);
    }
}

void vicii_irq_set_raster_line(unsigned int line)
{
    // An unchanged line keeps its pending alarm, but one without a scheduled match is computed
    // again.
    if (line == vicii.raster_irq_line && vicii.raster_irq_clk != vicii_no_clk) {
        return;
    }
    set_compare_clock(line, vicii_clk());
    vicii.raster_irq_line = line;
}

void vicii_irq_reset()
{
    vicii.raster_irq_line = 0;
    vicii.raster_irq_clk = 1;
    if (vicii.raster_irq_alarm != nullptr) {
        alarm_set(vicii.raster_irq_alarm, 1);
    }
}

void vicii_irq_check_state(uint8_t value, int from_d011)
{
    const unsigned int old_line = vicii.raster_irq_line;
    const unsigned int line =
        from_d011 ? (old_line & 0xFF) | ((value & 0x80u) << 1) : (old_line & 0x100) | value;
    if (line == old_line) {
        return;
    }
    set_compare_clock(line, vicii_clk());
    vicii.raster_irq_line = line;
    if (!(vicii.regs[0x1A] & 1)) {
        return;
    }

    const unsigned int current = vicii_raster_line(vicii_clk());
    const int cycle = vicii_raster_cycle(vicii_clk());
    bool trigger = false;
    if (vicii_rmw_flag()) {
        // The instruction first wrote back the value it read, the raster
        // position of one cycle earlier, and that write can match.
        if (from_d011) {
            const unsigned int p =
                (cycle == 0 && (current & 0xFF) == 0) ? previous_line(current) : current;
            trigger = p != old_line && (p & 0xFF) == (old_line & 0xFF);
        } else {
            const unsigned int p = cycle == 0 ? previous_line(current) : current;
            // The write-back to $D012 replaces the low byte with that of p, so it matches when p
            // shares bit 8 with the old compare line.
            trigger = p != old_line && (p & 0x100) == (old_line & 0x100);
        }
    }
    if (line == current && current != old_line) {
        trigger = true;
    }
    if (trigger) {
        raise_raster_now();
    }
}

void vicii_irq_store_d019(uint8_t value)
{
    const bool compare_on_screen = line_on_screen(vicii.raster_irq_line);
    if (vicii_rmw_flag()) {
        // The write-back of the value read acknowledges the flags that were
        // set at the read.
        vicii.irq_status &= ~((vicii.last_read_d019 & 0x0F) | 0x80);
        // The write-back happens one cycle before the final store, hence the clock less 1. Once
        // the compare has moved a frame on, the test below fails, so it cannot move twice.
        if (compare_on_screen && vicii.raster_irq_clk != vicii_no_clk &&
            vicii_clk() - 1 > vicii.raster_irq_clk) {
            vicii_irq_next_frame();
        }
    }
    // Acknowledging after this frame's compare cycle, before the alarm ran,
    // must not let it raise the flag again.
    if ((value & 1) && compare_on_screen && vicii.raster_irq_clk != vicii_no_clk &&
        vicii_clk() > vicii.raster_irq_clk) {
        vicii_irq_next_frame();
    }
    // Bit 7 is dropped here and set again by the update if an enabled flag remains: flags 0x05
    // with value 0x01 leave 0x04, and the line stays active if the mask has bit 2.
    vicii.irq_status &= ~((value & 0x0F) | 0x80);
    vicii_irq_update(vicii_clk());
}

void vicii_irq_store_d01a(uint8_t value)
{
    vicii.regs[0x1A] = value & 0x0F;
    vicii_irq_update(vicii_clk());
}
