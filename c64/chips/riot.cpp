/*
 * Accesses to the chip decode the low five address bits and take effect at once, while an alarm
 * supplies the timer interrupt in between. The timer is held as a reference clock, a count and a
 * divider, and pass_zero_check must bring these up to a clock before timer_value can be asked for
 * the count there. Register accesses and PA7 edges change the flags and then call update_line,
 * which tells the owner about real changes of the line only. Snapshots pass through module_values,
 * so a module is read and checked completely before restore touches the chip.
 */
#include "c64/chips/riot.h"

#include "c64/chips/chipbus.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/lib.h"
#include "core/snapshot.h"

namespace {

constexpr int SNAPSHOT_MAJOR = 0;
constexpr int SNAPSHOT_MINOR = 0;

// Indexed by address bits 0-1 of a timer write; timer_state_valid also uses it as the list of
// dividers a snapshot may hold.
constexpr int DIVIDERS[4] = {1, 8, 64, 1024};

CLOCK cpu_clk(const riot_context *riot) { return *riot->clk_ptr; }

// The line is active while the timer flag is set, or the PA7 flag with its
// interrupt enabled.
void update_line(riot_context *riot)
{
    // A PA7 flag without its interrupt enabled stays set but does not hold the line; the timer
    // flag needs no such test here.
    const uint8_t active =
        ((riot->irq_flags & RIOT_IM_TIMER) ||
         ((riot->irq_flags & RIOT_IM_PA7) && (riot->edge_control & RIOT_PA7_IRQ)))
            ? 1
            : 0;
    if (active != riot->irq_line) {
        // The callback runs before irq_line changes, so an owner looking at the context from
        // inside it still sees the old level.
        riot->cb.set_int(riot, active, cpu_clk(riot));
        riot->irq_line = active;
    }
}

// Once the count has passed 0 the timer counts on from 255 at one count per
// cycle: the count's last cycle ends (count + 1) x divider cycles after the
// reference, where 255 is read, and each later pass takes 256 cycles. The
// reference follows the passes, so it stays near the clock.
void pass_zero_check(riot_context *riot, CLOCK c)
{
    const CLOCK divider = static_cast<CLOCK>(riot->divider);
    const CLOCK count = static_cast<CLOCK>(riot->timer_count);
    // The difference is unsigned, so c must not lie before the reference. With count 9 and divider
    // 8 from clock T, T + 79 gives 9 and nothing changes; T + 80 gives 10, and the reference moves
    // to T + 80 with count 255.
    if ((c - riot->timer_reference) / divider <= count) {
        return;
    }
    riot->timer_reference += (count + 1) * divider;
    riot->timer_count = 255;
    riot->divider = 1;
    // Drops whole passes of 256 cycles. Continuing the example, at T + 600 the difference is 520,
    // of which 512 are skipped: the reference becomes T + 592 and the timer reads 255 - 8 = 247.
    riot->timer_reference += (c - riot->timer_reference) & ~CLOCK{0xFF};
}

// Needs pass_zero_check for the same clock first; otherwise the old divider would still be applied
// to cycles after the count has passed 0.
uint8_t timer_value(const riot_context *riot, CLOCK c)
{
    const CLOCK counts = (c - riot->timer_reference) / static_cast<CLOCK>(riot->divider);
    return static_cast<uint8_t>(static_cast<CLOCK>(riot->timer_count) - counts);
}

// The alarm is due where the count reaches 0.
void arm_timer(riot_context *riot)
{
    if (riot->timer_irq_enabled) {
        alarm_set(riot->timer_alarm,
                  riot->timer_reference + static_cast<CLOCK>(riot->timer_count * riot->divider));
    } else {
        // An alarm left from an earlier arming would otherwise set the timer flag although the
        // interrupt is now disabled.
        alarm_unset(riot->timer_alarm);
    }
}

// One arming gives one interrupt: the alarm is unset here and stays so until a later access or a
// restore arms it again. The line is raised directly, since the timer flag alone is enough to make
// it active.
void timer_alarm_handler(int, void *data)
{
    auto *riot = static_cast<riot_context *>(data);
    alarm_unset(riot->timer_alarm);
    if (!riot->irq_line) {
        riot->cb.set_int(riot, 1, cpu_clk(riot));
        riot->irq_line = 1;
    }
    riot->irq_flags |= RIOT_IM_TIMER;
}

void output_port_a(riot_context *riot)
{
    // Pins set as inputs go out as 1: data 0x30 with direction 0xF0 gives 0x3F. The callback runs
    // on every data or direction write, even when this byte stays the same.
    riot->last_port_a = static_cast<uint8_t>(riot->port_a | ~riot->ddr_a);
    if (riot->cb.store_port_a != nullptr) {
        riot->cb.store_port_a(riot, riot->last_port_a);
    }
}

void output_port_b(riot_context *riot)
{
    riot->last_port_b = static_cast<uint8_t>(riot->port_b | ~riot->ddr_b);
    if (riot->cb.store_port_b != nullptr) {
        riot->cb.store_port_b(riot, riot->last_port_b);
    }
}

void store_timer(riot_context *riot, int addr, uint8_t byte)
{
    riot->irq_flags &= ~RIOT_IM_TIMER;
    riot->timer_reference = cpu_clk(riot);
    riot->divider = DIVIDERS[addr & 3];
    riot->timer_irq_enabled = (addr >> 3) & 1;
    if (byte != 0) {
        // The first count is over at the write itself. Writing 10 with divider 8 at clock T stores
        // 9, so the alarm falls due at T + 72 and 255 is read from T + 80.
        riot->timer_count = byte - 1;
    } else {
        // 0 has passed already.
        riot->timer_count = 255;
        riot->divider = 1;
        if (riot->timer_irq_enabled) {
            riot->irq_flags |= RIOT_IM_TIMER;
        }
    }
    // Covers both outcomes: the line drops if the write cleared the only active cause, or is
    // active at once after a write of 0 with the interrupt enabled.
    update_line(riot);
    if (byte != 0) {
        arm_timer(riot);
    } else {
        // The flag for this pass was dealt with above, so no alarm is left to report it a second
        // time.
        alarm_unset(riot->timer_alarm);
    }
}

void store_register(riot_context *riot, int addr, uint8_t byte)
{
    if (!(addr & 0x04)) {
        switch (addr & 3) {
        case 0:
            riot->port_a = byte;
            output_port_a(riot);
            break;
        case 1:
            riot->ddr_a = byte;
            output_port_a(riot);
            break;
        case 2:
            riot->port_b = byte;
            output_port_b(riot);
            break;
        default:
            riot->ddr_b = byte;
            output_port_b(riot);
            break;
        }
    } else if (addr & 0x10) {
        store_timer(riot, addr, byte);
    } else {
        // The setting comes from the address; the data byte is ignored. A PA7 flag that is already
        // set raises the line as soon as its interrupt is enabled, hence the update that follows.
        riot->edge_control = static_cast<uint8_t>(addr & 3);
        update_line(riot);
    }
}

uint8_t read_register(riot_context *riot, int addr, CLOCK r)
{
    if (!(addr & 0x04)) {
        switch (addr & 3) {
        case 0:
            return riot->cb.read_port_a(riot);
        case 1:
            return riot->ddr_a;
        case 2:
            return riot->cb.read_port_b(riot);
        default:
            return riot->ddr_b;
        }
    }
    if (!(addr & 0x01)) {
        riot->irq_flags &= ~RIOT_IM_TIMER;
        update_line(riot);
        // The passes come before the arming, because arm_timer works from the reference and count:
        // after a pass, the alarm must aim at the next time the count reaches 0, not at the one
        // gone by.
        pass_zero_check(riot, r);
        riot->timer_irq_enabled = (addr >> 3) & 1;
        arm_timer(riot);
        return timer_value(riot, r);
    }
    // Copied before the PA7 flag is cleared, so the reader still sees the edge it acknowledges.
    // The timer flag survives this read; reading the timer or writing it clears that one.
    const uint8_t flags = riot->irq_flags;
    if (riot->timer_irq_enabled) {
        pass_zero_check(riot, r);
        arm_timer(riot);
    }
    riot->irq_flags &= ~RIOT_IM_PA7;
    update_line(riot);
    return flags;
}

}  // namespace

// Sets only part of the context; ports, timer, name and callbacks keep the values they have.
void riot_context_clear(riot_context *riot)
{
    riot->log = LOG_DISCARD;
    riot->last_read_clk = 0;
    riot->read_offset = 0;
    riot->last_read = 0;
    riot->edge_control = 0;
    riot->irq_flags = 0;
    riot->irq_line = 0;
}

void riot_init(riot_context *riot, alarm_context *alarms, clock_guard *guard)
{
    const char *name = riot->name.c_str();
    riot->log = log_open_channel(name);
    // The alarm and the clock guard are both given this pointer, so the context must stay at its
    // address while either can still call back.
    riot->timer_alarm =
        alarm_create(alarms, str_format("%sT1", name).c_str(), timer_alarm_handler, riot);
    clock_guard_add_callback(guard, riot_clock_rebase, riot);
}

void riot_context_free(riot_context *riot)
{
    if (riot == nullptr) {
        return;
    }
    mem_free(riot->owner_data);
    delete riot;
}

void riot_reset(riot_context *riot)
{
    const CLOCK clk = cpu_clk(riot);
    riot->port_a = 0;
    riot->ddr_a = 0;
    riot->port_b = 0;
    riot->ddr_b = 0;
    riot->last_read_clk = 0;
    alarm_unset(riot->timer_alarm);
    riot->last_port_a = 0xFF;
    riot->last_port_b = 0xFF;
    riot->edge_control = 0;
    riot->irq_flags = 0;
    riot->irq_line = 0;
    // Called even if the line was already released, unlike in update_line, so the owner's level
    // agrees with irq_line after any reset.
    riot->cb.set_int(riot, 0, clk);
    riot->timer_count = 255;
    riot->timer_reference = clk;
    riot->divider = 1;
    riot->timer_irq_enabled = 0;
    if (riot->cb.reset != nullptr) {
        riot->cb.reset(riot);
    }
}

void riot_store(riot_context *riot, uint16_t addr, uint8_t byte)
{
    // Reduced to 32 registers before the lambda captures it, so each value chip_store passes on
    // goes to the same register.
    const int reg = addr & 0x1F;
    chip_store(riot->clk_ptr, riot->rmw_flag, riot->last_read, byte,
               [riot, reg](uint8_t value) { store_register(riot, reg, value); });
}

uint8_t riot_read(riot_context *riot, uint16_t addr)
{
    const CLOCK r = chip_read_clock(cpu_clk(riot), riot->last_read_clk, riot->read_offset);
    // The timer is evaluated at r, which can be later than the CPU clock when several reads share
    // one clock value. The result is kept for a following read-modify-write store.
    riot->last_read = read_register(riot, addr & 0x1F, r);
    return riot->last_read;
}

void riot_signal_pa7(riot_context *riot, int, int edge)
{
    const bool rising = edge != 0;
    riot->irq_flags &= ~RIOT_IM_PA7;
    // An edge control with bit 0 clear selects the falling edge. The flag is set for a matching
    // edge whether or not its interrupt is enabled; update_line applies the enable bit.
    if (rising == ((riot->edge_control & RIOT_PA7_RISING) != 0)) {
        riot->irq_flags |= RIOT_IM_PA7;
    }
    update_line(riot);
}

void riot_clock_rebase(CLOCK amount, void *data)
{
    auto *riot = static_cast<riot_context *>(data);
    // The CPU clock is already pulled back: the passes are counted up to
    // the clock before.
    pass_zero_check(riot, cpu_clk(riot) + amount);
    // Clock and reference move back by the same amount, so their difference, and with it the
    // count, is unchanged.
    riot->timer_reference -= amount;
    riot->last_read_clk = chip_rebase_clock(riot->last_read_clk, amount);
}

namespace {

// The module's fields.
struct module_values {
    uint8_t pra = 0;
    uint8_t ddra = 0;
    uint8_t prb = 0;
    uint8_t ddrb = 0;
    uint8_t edge_control = 0;
    uint8_t flags = 0;  // with bit 0 set while the line is active
    uint8_t timer = 0;  // the value at the CPU clock
    uint16_t divider = 1;
    uint16_t cycles = 0;  // already spent in the current count
    uint8_t irq_enabled = 0;
};

module_values values_of(riot_context *riot)
{
    const CLOCK clk = cpu_clk(riot);
    // May move the reference and reduce the divider to 1, but the value the timer reads stays the
    // same.
    pass_zero_check(riot, clk);
    module_values v;
    v.pra = riot->port_a;
    v.ddra = riot->ddr_a;
    v.prb = riot->port_b;
    v.ddrb = riot->ddr_b;
    v.edge_control = riot->edge_control;
    v.flags = static_cast<uint8_t>(riot->irq_flags | (riot->irq_line ? 1 : 0));
    v.timer = timer_value(riot, clk);
    v.divider = static_cast<uint16_t>(riot->divider);
    // With divider 64, count 9 and 200 cycles since the reference, the timer is 9 - 3 = 6 and 200
    // % 64 = 8 cycles are spent. Restoring sets the reference 8 cycles back with count 6, which
    // continues in the same phase.
    v.cycles =
        static_cast<uint16_t>((clk - riot->timer_reference) % static_cast<CLOCK>(riot->divider));
    v.irq_enabled = riot->timer_irq_enabled ? 1 : 0;
    return v;
}

// A timer state the chip can be in: one of its dividers, and fewer cycles
// spent in the count than it has.
bool timer_state_valid(const module_values &v)
{
    for (int divider : DIVIDERS) {
        if (v.divider == divider) {
            return v.cycles < v.divider;
        }
    }
    return false;
}

void restore(riot_context *riot, const module_values &v)
{
    const CLOCK clk = cpu_clk(riot);
    // Removes the arming of the state being replaced; it is armed again below only if the module
    // has the interrupt enabled.
    alarm_unset(riot->timer_alarm);
    riot->port_a = v.pra;
    riot->ddr_a = v.ddra;
    riot->port_b = v.prb;
    riot->ddr_b = v.ddrb;
    riot->last_port_a = static_cast<uint8_t>(v.pra | ~v.ddra);
    riot->last_port_b = static_cast<uint8_t>(v.prb | ~v.ddrb);
    if (riot->cb.restore_port_a != nullptr) {
        riot->cb.restore_port_a(riot, riot->last_port_a);
    }
    if (riot->cb.restore_port_b != nullptr) {
        riot->cb.restore_port_b(riot, riot->last_port_b);
    }
    riot->edge_control = v.edge_control & 3;
    // The line as stored: a line left active from before the restore would
    // never be raised again, its interrupts lost.
    riot->irq_line = v.flags & 1;
    if (riot->cb.restore_int != nullptr) {
        riot->cb.restore_int(riot, riot->irq_line);
    }
    // Bit 0 carried the line and is masked off, leaving only real flag bits.
    riot->irq_flags = v.flags & (RIOT_IM_TIMER | RIOT_IM_PA7);
    riot->timer_count = v.timer;
    riot->divider = v.divider;
    riot->timer_reference = clk - v.cycles;
    riot->timer_irq_enabled = v.irq_enabled ? 1 : 0;
    if (riot->timer_irq_enabled) {
        arm_timer(riot);
    }
    riot->last_read_clk = 0;
}

// The module's fields in their order, for both directions.
void module_fields(snapshot_io &io, module_values &v)
{
    // This order and these widths are the stored format; changing either makes existing modules
    // unreadable or misread.
    io.byte(v.pra)
        .byte(v.ddra)
        .byte(v.prb)
        .byte(v.ddrb)
        .byte(v.edge_control)
        .byte(v.flags)
        .byte(v.timer)
        .word(v.divider)
        .word(v.cycles)
        .byte(v.irq_enabled);
}

}  // namespace

int riot_snapshot_write_module(riot_context *riot, snapshot *s)
{
    module_values v = values_of(riot);
    auto io = snapshot_io::create(s, riot->name.c_str(), SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    module_fields(io, v);
    return io.close();
}

int riot_snapshot_read_module(riot_context *riot, snapshot *s)
{
    auto io = snapshot_io::open(s, riot->name.c_str());
    if (io.missing()) {
        log_print_error(riot->log, "Could not find snapshot module %s", riot->name.c_str());
        return -1;
    }
    if (io.major() != SNAPSHOT_MAJOR) {
        io.refuse_version(riot->log, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
        return io.close();
    }
    // Filled apart from the chip, so a short or invalid module leaves the running state alone.
    module_values v;
    module_fields(io, v);
    // A divider of 0 would divide by zero at the next timer access.
    if (io.ok() && !timer_state_valid(v)) {
        io.fail();
    }
    if (io.ok()) {
        restore(riot, v);
    }
    return io.close();
}
