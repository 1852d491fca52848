#include "c64/chips/cia.h"

#include <cstring>

#include "c64/chips/chipbus.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/lib.h"
#include "core/snapshot.h"

namespace {

// Control register bits.
constexpr uint8_t CR_START = 0x01;
constexpr uint8_t CR_PBON = 0x02;
constexpr uint8_t CR_TOGGLE = 0x04;
constexpr uint8_t CR_ONESHOT = 0x08;
constexpr uint8_t CR_LOAD = 0x10;
constexpr uint8_t CR_INMODE = 0x20;
constexpr uint8_t CRA_SPMODE = 0x40;
constexpr uint8_t CRB_CASCADE = 0x40;
constexpr uint8_t CRB_ALARM = 0x80;

constexpr int SNAPSHOT_MAJOR = 1;
constexpr int SNAPSHOT_MINOR = 2;

// The control bits that go straight into a timer's state word.
constexpr uint16_t CONTROL_STATE_BITS = cia_timer::RUN | cia_timer::SINGLE | cia_timer::RELOAD_REQ;

CLOCK cpu_clk(const cia_context *cia) { return *cia->clk_ptr; }

bool cascaded(const cia_context *cia)
{
    return (cia->regs[CIA_CRB] & (CRB_CASCADE | CR_START)) == (CRB_CASCADE | CR_START);
}

void assert_line(cia_context *cia, CLOCK clk)
{
    cia->cb.set_int(cia, cia->interrupt_kind, clk);
    cia->irq_line = cia->interrupt_kind != CIA_INTERRUPT_NONE ? 1 : 0;
}

void timer_unschedule(cia_timer *timer)
{
    alarm_unset(timer->underflow_alarm);
    timer->next_underflow = cia_timer::NO_UNDERFLOW;
}

// The chip's output on an underflow at u. An ICR read in the cycle before
// keeps an IRQ chip from asserting (the flag stays for the next read); an
// NMI chip asserts anyway. A read in the very cycle sees the flag without
// bit 7.
void underflow_interrupt(cia_context *cia, CLOCK u)
{
    if (cia->icr_read_clk == u - 1 && cia->interrupt_kind != CIA_INTERRUPT_NMI) {
        return;
    }
    if (cia->irq_flags & cia->regs[CIA_ICR] & 0x7F) {
        assert_line(cia, u + 1);
        if (cia->icr_read_clk != u) {
            cia->irq_flags |= CIA_IM_SET;
        }
    }
}

void update_ta(cia_context *cia, CLOCK target);
void update_tb(cia_context *cia, CLOCK target);

void ta_underflow(cia_context *cia, CLOCK u)
{
    cia_timer *ta = cia->ta.get();
    uint32_t n = cia_timer_update(ta, u);
    if (n != 0) {
        cia->irq_flags |= CIA_IM_TA;
        cia->pb6_toggle ^= static_cast<int>(n & 1);
    }

    // Later underflows without a visible effect are counted by the updates
    // of register accesses; the alarm stays off for them.
    timer_unschedule(ta);
    const uint8_t cra = cia->regs[CIA_CRA];
    const uint8_t crb = cia->regs[CIA_CRB];
    if ((cra & (CR_START | CR_ONESHOT | CR_INMODE)) == CR_START) {
        bool irq_wanted = (cia->regs[CIA_ICR] & CIA_IM_TA) && !(cia->irq_flags & CIA_IM_SET);
        if (irq_wanted || (cra & (CR_PBON | CRA_SPMODE)) || (crb & CRB_CASCADE)) {
            cia_timer_schedule(ta);
        }
    }

    if (cra & CRA_SPMODE) {
        if (cia->shift_bits_left != 0 && --cia->shift_bits_left == 0) {
            cia->irq_flags |= CIA_IM_SDR;
            cia->cb.store_sdr(cia, cia->shifter);
        }
        if (cia->shift_bits_left == 0 && cia->sdr_pending) {
            cia->shifter = cia->regs[CIA_SDR];
            cia->sdr_pending = 0;
            cia->shift_bits_left = 8;
        }
    }

    if ((crb & (CRB_CASCADE | CR_START)) == (CRB_CASCADE | CR_START)) {
        update_ta(cia, u);
        update_tb(cia, u);
        cia->tb->state |= cia_timer::PULSE_IN;
        cia_timer_schedule(cia->tb.get());
    }

    underflow_interrupt(cia, u);
}

void tb_underflow(cia_context *cia, CLOCK u)
{
    cia_timer *tb = cia->tb.get();
    uint32_t n = cia_timer_update(tb, u);
    // An ICR read in the cycle before a timer B underflow loses its flag.
    if (n != 0 && cia->icr_read_clk != u - 1) {
        cia->irq_flags |= CIA_IM_TB;
        cia->pb7_toggle ^= static_cast<int>(n & 1);
    }

    timer_unschedule(tb);
    if ((cia->regs[CIA_CRB] & (CR_START | CR_ONESHOT | CR_INMODE | CRB_CASCADE)) == CR_START &&
        (cia->regs[CIA_ICR] & CIA_IM_TB)) {
        cia_timer_schedule(tb);
    }

    underflow_interrupt(cia, u);
}

// Brings timer A up to target: due underflows run their handler first, as
// their alarm would have.
void update_ta(cia_context *cia, CLOCK target)
{
    cia_timer *ta = cia->ta.get();
    bool handled_at_target = false;
    while (ta->next_underflow <= target && ta->next_underflow != cia_timer::NO_UNDERFLOW) {
        CLOCK u = ta->next_underflow;
        ta_underflow(cia, u);
        handled_at_target = u == target;
    }
    if (!handled_at_target) {
        uint32_t n = cia_timer_update(ta, target);
        if (n != 0) {
            cia->irq_flags |= CIA_IM_TA;
            cia->pb6_toggle ^= static_cast<int>(n & 1);
        }
    }
}

void update_tb(cia_context *cia, CLOCK target)
{
    if (cascaded(cia)) {
        update_ta(cia, target);
    }
    cia_timer *tb = cia->tb.get();
    bool handled_at_target = false;
    while (tb->next_underflow <= target && tb->next_underflow != cia_timer::NO_UNDERFLOW) {
        CLOCK u = tb->next_underflow;
        tb_underflow(cia, u);
        handled_at_target = u == target;
    }
    if (!handled_at_target) {
        uint32_t n = cia_timer_update(tb, target);
        if (n != 0) {
            cia->irq_flags |= CIA_IM_TB;
            cia->pb7_toggle ^= static_cast<int>(n & 1);
        }
    }
}

void ta_alarm_handler(int offset, void *data)
{
    auto *cia = static_cast<cia_context *>(data);
    ta_underflow(cia, cpu_clk(cia) - static_cast<CLOCK>(offset));
}

void tb_alarm_handler(int offset, void *data)
{
    auto *cia = static_cast<cia_context *>(data);
    tb_underflow(cia, cpu_clk(cia) - static_cast<CLOCK>(offset));
}

// Port B with the timer outputs on PB6 and PB7 where control bit 1 asks for
// them: the toggle flip-flop, or a pulse high only in the underflow cycle.
uint8_t port_b_with_timers(cia_context *cia, uint8_t value, CLOCK clk)
{
    const uint8_t cra = cia->regs[CIA_CRA];
    if (cra & CR_PBON) {
        update_ta(cia, clk);
        bool high = (cra & CR_TOGGLE) ? cia->pb6_toggle != 0
                                      : (cia->ta->state & cia_timer::UNDERFLOWED) != 0;
        value = static_cast<uint8_t>((value & 0xBF) | (high ? 0x40 : 0));
    }
    const uint8_t crb = cia->regs[CIA_CRB];
    if (crb & CR_PBON) {
        update_tb(cia, clk);
        bool high = (crb & CR_TOGGLE) ? cia->pb7_toggle != 0
                                      : (cia->tb->state & cia_timer::UNDERFLOWED) != 0;
        value = static_cast<uint8_t>((value & 0x7F) | (high ? 0x80 : 0));
    }
    return value;
}

void tod_check_alarm(cia_context *cia)
{
    if (std::memcmp(&cia->regs[CIA_TOD_TEN], cia->tod_alarm_regs, 4) != 0) {
        return;
    }
    cia->irq_flags |= CIA_IM_TOD;
    if (cia->regs[CIA_ICR] & CIA_IM_TOD) {
        cia->irq_flags |= CIA_IM_SET;
        assert_line(cia, cpu_clk(cia));
    }
}

int bcd_to_int(uint8_t bcd) { return 10 * (bcd >> 4) + (bcd & 0x0F); }

uint8_t int_to_bcd(int value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

// One tenth of a second: BCD counting, and 12-hour hours with the PM flag.
void tod_advance(cia_context *cia)
{
    uint8_t *tod = &cia->regs[CIA_TOD_TEN];
    int tenths = bcd_to_int(tod[0]);
    tod[0] = int_to_bcd((tenths + 1) % 10);
    if (tenths < 9) {
        return;
    }
    for (int i = 1; i <= 2; i++) {
        int v = bcd_to_int(tod[i]);
        tod[i] = int_to_bcd((v + 1) % 60);
        if (v < 59) {
            return;
        }
    }
    uint8_t pm = tod[3] & 0x80;
    uint8_t hours = tod[3] & 0x1F;
    switch (hours) {
    case 0x11:
        hours = 0x12;
        pm ^= 0x80;
        break;
    case 0x12:
        hours = 0x01;
        break;
    case 0x09:
        hours = 0x10;
        break;
    default:
        hours = static_cast<uint8_t>((hours + 1) & 0x1F);
        break;
    }
    tod[3] = static_cast<uint8_t>(pm | hours);
}

void tod_tick_handler(int offset, void *data)
{
    auto *cia = static_cast<cia_context *>(data);
    // The lateness is not carried over into the next tick.
    cia->tod_next_tick = cpu_clk(cia) + static_cast<CLOCK>(cia->tod_period);
    alarm_set(cia->tod_alarm, cia->tod_next_tick);
    if (!cia->tod_stopped) {
        tod_advance(cia);
        tod_check_alarm(cia);
    }
}

void store_port_b_output(cia_context *cia, CLOCK w)
{
    uint8_t out = static_cast<uint8_t>(cia->regs[CIA_PRB] | ~cia->regs[CIA_DDRB]);
    out = port_b_with_timers(cia, out, w);
    if (out != cia->last_port_b) {
        cia->last_port_b = out;
        cia->cb.store_port_b(cia, cpu_clk(cia), out);
    }
}

// Control register write: START, ONE-SHOT and FORCE LOAD go into the state
// as written, CLOCK_IN as the inverse of INMODE. FORCE LOAD is a strobe and
// never kept in the register.
void store_control(cia_timer *timer, uint8_t byte, bool clock_in)
{
    timer->state =
        static_cast<uint16_t>((timer->state & ~(CONTROL_STATE_BITS | cia_timer::CLOCK_IN)) |
                              (byte & CONTROL_STATE_BITS) | (clock_in ? cia_timer::CLOCK_IN : 0));
}

void store_icr(cia_context *cia, uint8_t byte, CLOCK w)
{
    update_ta(cia, w);
    update_tb(cia, w);
    if (byte & 0x80) {
        cia->regs[CIA_ICR] |= byte & 0x7F;
    } else {
        cia->regs[CIA_ICR] &= static_cast<uint8_t>(~byte);
    }
    // Enabling a source already flagged asserts the line two cycles later,
    // unless an ICR read in the write cycle acknowledged it.
    if (cia->irq_flags & cia->regs[CIA_ICR] & 0x7F) {
        if (!(cia->icr_read_clk == w && cia->interrupt_kind != CIA_INTERRUPT_NMI)) {
            assert_line(cia, w + 2);
            if (cia->icr_read_clk != w + 1) {
                cia->irq_flags |= CIA_IM_SET;
            }
        }
    }
    if (cia->regs[CIA_ICR] & CIA_IM_TA) {
        cia_timer_schedule(cia->ta.get());
    }
    if (cia->regs[CIA_ICR] & CIA_IM_TB) {
        cia_timer_schedule(cia->tb.get());
    }
}

void store_tod(cia_context *cia, int reg, uint8_t byte)
{
    const bool to_alarm = (cia->regs[CIA_CRB] & CRB_ALARM) != 0;
    if (reg == CIA_TOD_HR) {
        byte &= 0x9F;
        // The chip flips AM/PM when 12 is written to the clock.
        if ((byte & 0x1F) == 0x12 && !to_alarm) {
            byte ^= 0x80;
        }
    }
    if (to_alarm) {
        cia->tod_alarm_regs[reg - CIA_TOD_TEN] = byte;
    } else {
        if (reg == CIA_TOD_TEN) {
            cia->tod_stopped = 0;
        }
        if (reg == CIA_TOD_HR) {
            cia->tod_stopped = 1;
        }
        cia->regs[reg] = byte;
    }
    if (!cia->tod_stopped) {
        tod_check_alarm(cia);
    }
}

void store_register(cia_context *cia, int reg, uint8_t byte)
{
    if (cia->cb.pre_store != nullptr) {
        cia->cb.pre_store();
    }
    const CLOCK w = cpu_clk(cia) - 1;
    cia_timer *ta = cia->ta.get();
    cia_timer *tb = cia->tb.get();

    switch (reg) {
    case CIA_PRA:
    case CIA_DDRA: {
        cia->regs[reg] = byte;
        uint8_t out = static_cast<uint8_t>(cia->regs[CIA_PRA] | ~cia->regs[CIA_DDRA]);
        if (out != cia->last_port_a) {
            cia->last_port_a = out;
            cia->cb.store_port_a(cia, cpu_clk(cia), out);
        }
        break;
    }
    case CIA_PRB:
    case CIA_DDRB:
        cia->regs[reg] = byte;
        store_port_b_output(cia, w);
        if (reg == CIA_PRB) {
            cia->cb.pulse_pc(cia, w);
        }
        break;
    case CIA_TAL:
    case CIA_TBL: {
        cia_timer *timer = reg == CIA_TAL ? ta : tb;
        if (timer == ta) {
            update_ta(cia, w);
        } else {
            update_tb(cia, w);
        }
        timer->latch = static_cast<uint16_t>((timer->latch & 0xFF00) | byte);
        if (timer->state & cia_timer::RELOAD_B) {
            timer->counter = static_cast<uint16_t>((timer->counter & 0xFF00) | byte);
        }
        cia_timer_schedule(timer);
        break;
    }
    case CIA_TAH:
    case CIA_TBH: {
        cia_timer *timer = reg == CIA_TAH ? ta : tb;
        if (timer == ta) {
            update_ta(cia, w);
        } else {
            update_tb(cia, w);
        }
        timer->latch = static_cast<uint16_t>((timer->latch & 0x00FF) | (byte << 8));
        // A stopped timer takes the latch at once.
        if (!(timer->state & cia_timer::RUN) || (timer->state & cia_timer::RELOAD_B)) {
            timer->counter = timer->latch;
        }
        cia_timer_schedule(timer);
        break;
    }
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        store_tod(cia, reg, byte);
        break;
    case CIA_SDR:
        cia->regs[CIA_SDR] = byte;
        if (cia->regs[CIA_CRA] & CRA_SPMODE) {
            cia->sdr_pending = 1;
            update_ta(cia, w);
            cia_timer_schedule(ta);
        }
        break;
    case CIA_ICR:
        store_icr(cia, byte, w);
        break;
    case CIA_CRA:
        if ((byte & CR_START) && !(cia->regs[CIA_CRA] & CR_START)) {
            cia->pb6_toggle = 1;
        }
        update_ta(cia, w);
        store_control(ta, byte, !(byte & CR_INMODE));
        cia_timer_schedule(ta);
        cia->regs[CIA_CRA] = byte & static_cast<uint8_t>(~CR_LOAD);
        break;
    case CIA_CRB: {
        if ((byte & CR_START) && !(cia->regs[CIA_CRB] & CR_START)) {
            cia->pb7_toggle = 1;
        }
        update_ta(cia, w);
        update_tb(cia, w);
        // A cascaded timer B counts only the pulses of timer A underflows.
        const bool cascade = (byte & CRB_CASCADE) != 0;
        store_control(tb, byte, !cascade && !(byte & CR_INMODE));
        if (cascade) {
            cia_timer_schedule(ta);
        }
        cia_timer_schedule(tb);
        cia->regs[CIA_CRB] = byte & static_cast<uint8_t>(~CR_LOAD);
        break;
    }
    default:
        break;
    }
}

// The value of a register at clock r. Only a read (not a peek) has the
// effects of one: the PC pulse, the TOD latch, the serial and ICR callbacks
// and acknowledging the interrupt.
uint8_t register_value(cia_context *cia, int reg, CLOCK r, bool is_read)
{
    cia_timer *ta = cia->ta.get();
    cia_timer *tb = cia->tb.get();

    switch (reg) {
    case CIA_PRA:
        return cia->cb.read_port_a(cia);
    case CIA_PRB: {
        uint8_t value = cia->cb.read_port_b(cia);
        if (is_read) {
            cia->cb.pulse_pc(cia, r);
        }
        return port_b_with_timers(cia, value, r);
    }
    case CIA_DDRA:
    case CIA_DDRB:
        return cia->regs[reg];
    case CIA_TAL:
        update_ta(cia, r);
        return static_cast<uint8_t>(ta->counter);
    case CIA_TAH:
        update_ta(cia, r);
        return static_cast<uint8_t>(ta->counter >> 8);
    case CIA_TBL:
        update_tb(cia, r);
        return static_cast<uint8_t>(tb->counter);
    case CIA_TBH:
        update_tb(cia, r);
        return static_cast<uint8_t>(tb->counter >> 8);
    case CIA_TOD_TEN:
    case CIA_TOD_SEC:
    case CIA_TOD_MIN:
    case CIA_TOD_HR:
        if (!cia->tod_latched) {
            std::memcpy(cia->tod_latch, &cia->regs[CIA_TOD_TEN], 4);
        }
        if (!is_read) {
            return cia->regs[reg];
        }
        // Reading hours freezes what the registers show until tenths are
        // read; the clock itself keeps counting.
        if (reg == CIA_TOD_TEN) {
            cia->tod_latched = 0;
        }
        if (reg == CIA_TOD_HR) {
            cia->tod_latched = 1;
        }
        return cia->tod_latch[reg - CIA_TOD_TEN];
    case CIA_SDR:
        if (is_read) {
            cia->cb.read_sdr(cia);
        }
        return cia->regs[CIA_SDR];
    case CIA_ICR: {
        if (is_read) {
            cia->icr_read_clk = r;
        }
        update_ta(cia, r);
        update_tb(cia, r);
        if (is_read) {
            cia->cb.read_icr(cia);
        }
        cia_timer_schedule(ta);
        cia_timer_schedule(tb);
        uint8_t value = static_cast<uint8_t>(cia->irq_flags);
        if (is_read) {
            cia->irq_flags = 0;
            cia->cb.set_int(cia, 0, r + 1);
            cia->irq_line = 0;
        }
        return value;
    }
    case CIA_CRA:
        update_ta(cia, r);
        return static_cast<uint8_t>((cia->regs[CIA_CRA] & 0xFE) | (ta->state & cia_timer::RUN));
    case CIA_CRB:
        update_tb(cia, r);
        return static_cast<uint8_t>((cia->regs[CIA_CRB] & 0xFE) | (tb->state & cia_timer::RUN));
    default:
        return 0;
    }
}

// A flag set from outside the timers (FLAG pin, serial input). This path
// does not set bit 7.
void external_interrupt(cia_context *cia, int flag)
{
    cia->irq_flags |= flag;
    if (cia->regs[CIA_ICR] & flag) {
        assert_line(cia, cpu_clk(cia));
    }
}

}  // namespace

void cia_context_clear(cia_context *cia)
{
    cia->log = LOG_DISCARD;
    cia->last_read_clk = 0;
    cia->read_offset = 0;
    cia->last_read = 0;
}

void cia_init(cia_context *cia, alarm_context *alarms, interrupt_status *status, clock_guard *guard)
{
    cia->ta = std::make_unique<cia_timer>();
    cia->tb = std::make_unique<cia_timer>();
    cia_timer_build_table();
    const char *name = cia->name.c_str();
    cia->log = log_open_channel(name);
    cia->ta_alarm = alarm_create(alarms, str_format("%s_TA", name).c_str(), ta_alarm_handler, cia);
    cia->tb_alarm = alarm_create(alarms, str_format("%s_TB", name).c_str(), tb_alarm_handler, cia);
    cia->tod_alarm =
        alarm_create(alarms, str_format("%s_TOD", name).c_str(), tod_tick_handler, cia);
    cia->interrupt_source = interrupt_add_source(status, name);
    clock_guard_add_callback(guard, cia_clock_rebase, cia);
    cia_timer_init(cia->ta.get(), cpu_clk(cia), cia->ta_alarm);
    cia_timer_init(cia->tb.get(), cpu_clk(cia), cia->tb_alarm);
}

void cia_context_free(cia_context *cia)
{
    if (cia == nullptr) {
        return;
    }
    mem_free(cia->owner_data);
    delete cia;
}

void cia_reset(cia_context *cia)
{
    const CLOCK clk = cpu_clk(cia);
    cia->tod_period = CIA_TOD_PERIOD;
    std::memset(cia->regs, 0, sizeof cia->regs);
    cia->icr_read_clk = 0;
    cia->last_read_clk = 0;
    cia->shift_bits_left = 0;
    cia_timer_reset(cia->ta.get(), clk);
    cia_timer_reset(cia->tb.get(), clk);

    std::memset(cia->tod_alarm_regs, 0, sizeof cia->tod_alarm_regs);
    std::memset(cia->tod_latch, 0, sizeof cia->tod_latch);
    cia->tod_latched = 0;
    cia->tod_stopped = 1;
    cia->regs[CIA_TOD_HR] = 0x01;
    cia->tod_next_tick = clk + static_cast<CLOCK>(cia->tod_period);
    alarm_set(cia->tod_alarm, cia->tod_next_tick);

    cia->sdr_pending = 0;
    cia->irq_line = 0;
    cia->irq_flags = 0;
    cia->cb.set_int(cia, 0, clk);
    cia->last_port_a = 0xFF;
    cia->last_port_b = 0xFF;
    cia->cb.reset(cia);
}

void cia_store(cia_context *cia, uint16_t addr, uint8_t byte)
{
    const int reg = addr & 0x0F;
    chip_store(cia->clk_ptr, cia->rmw_flag, cia->last_read, byte,
               [cia, reg](uint8_t value) { store_register(cia, reg, value); });
}

uint8_t cia_read(cia_context *cia, uint16_t addr)
{
    if (cia->cb.pre_read != nullptr) {
        cia->cb.pre_read();
    }
    const CLOCK r = chip_read_clock(cpu_clk(cia), cia->last_read_clk, cia->read_offset);
    cia->last_read = register_value(cia, addr & 0x0F, r, true);
    return cia->last_read;
}

// At the CPU clock, leaving the successive-read offset and the last read
// value alone: a monitor looking at the chip must not move its timing.
uint8_t cia_peek(cia_context *cia, uint16_t addr)
{
    if (cia->cb.pre_peek != nullptr) {
        cia->cb.pre_peek();
    }
    return register_value(cia, addr & 0x0F, cpu_clk(cia), false);
}

void cia_set_flag(cia_context *cia) { external_interrupt(cia, CIA_IM_FLAG); }

void cia_set_sdr(cia_context *cia, uint8_t byte)
{
    if (cia->regs[CIA_CRA] & CRA_SPMODE) {
        return;
    }
    cia->regs[CIA_SDR] = byte;
    external_interrupt(cia, CIA_IM_SDR);
}

void cia_clock_rebase(CLOCK amount, void *data)
{
    auto *cia = static_cast<cia_context *>(data);
    // The CPU clock is already pulled back; the alarms are not yet.
    const CLOCK old_clk = cpu_clk(cia) + amount;
    update_ta(cia, old_clk);
    update_tb(cia, old_clk);
    cia_timer_rebase(cia->ta.get(), amount);
    cia_timer_rebase(cia->tb.get(), amount);
    cia->icr_read_clk = chip_rebase_clock(cia->icr_read_clk, amount);
    cia->last_read_clk = chip_rebase_clock(cia->last_read_clk, amount);
    if (cia->tod_next_tick != 0) {
        cia->tod_next_tick -= amount;
    }
}

namespace {

// What the module holds besides the registers and timer values it takes
// straight from the chip: bytes made of several fields or of clocks.
struct module_values {
    uint8_t flags = 0;      // the ICR as cia_peek shows it
    uint8_t toggles = 0;    // bit 7 PB7, bit 6 PB6, bits 3 and 2 the timers' UNDERFLOWED
    uint8_t shift = 0;      // shift bits left x 2
    uint8_t icr_read = 0;   // 128 + cycles since the ICR read, 0 for none
    uint8_t tod_state = 0;  // bit 0 latched, bit 1 stopped
    uint32_t to_tod_tick = 0;
    uint8_t sdr_pending = 0;
    uint8_t irq_line = 0;
    bool line_stored = true;
};

module_values values_of(const cia_context *cia, CLOCK clk, uint8_t flags)
{
    const cia_timer *ta = cia->ta.get();
    const cia_timer *tb = cia->tb.get();
    module_values v;
    v.flags = flags;
    v.toggles = static_cast<uint8_t>((cia->pb7_toggle ? 0x80 : 0) | (cia->pb6_toggle ? 0x40 : 0) |
                                     ((tb->state & cia_timer::UNDERFLOWED) ? 0x08 : 0) |
                                     ((ta->state & cia_timer::UNDERFLOWED) ? 0x04 : 0));
    v.shift = static_cast<uint8_t>(cia->shift_bits_left * 2);
    // The ICR read clock matters only for a few cycles: kept as a distance.
    const CLOCK since_icr_read = clk - cia->icr_read_clk;
    v.icr_read = (cia->icr_read_clk == 0 || since_icr_read >= 121)
                     ? 0
                     : static_cast<uint8_t>(128 + since_icr_read);
    v.tod_state = static_cast<uint8_t>((cia->tod_latched ? 1 : 0) | (cia->tod_stopped ? 2 : 0));
    v.to_tod_tick = cia->tod_next_tick - clk;
    v.sdr_pending = cia->sdr_pending ? 1 : 0;
    v.irq_line = cia->irq_line;
    return v;
}

// The module's fields in their order, for both directions.
void module_fields(snapshot_io &io, cia_context *cia, module_values &v)
{
    cia_timer *ta = cia->ta.get();
    cia_timer *tb = cia->tb.get();
    io.bytes(&cia->regs[CIA_PRA], 4)
        .word(ta->counter)
        .word(tb->counter)
        .bytes(&cia->regs[CIA_TOD_TEN], 4)
        .bytes(&cia->regs[CIA_SDR], 4)
        .word(ta->latch)
        .word(tb->latch)
        .byte(v.flags)
        .byte(v.toggles)
        .byte(v.shift)
        .bytes(cia->tod_alarm_regs)
        .byte(v.icr_read)
        .byte(v.tod_state)
        .bytes(cia->tod_latch)
        .dword(v.to_tod_tick);
    if (io.writing() || io.minor() >= 1) {
        io.word(ta->state).word(tb->state);
    }
    if (io.writing() || io.minor() >= 2) {
        io.byte(cia->shifter).byte(v.sdr_pending);
    }
    // Older modules end before the line byte.
    v.line_stored = io.has(1);
    if (v.line_stored) {
        io.byte(v.irq_line);
    }
}

// After a complete read: the derived state, the timers, the alarms and the
// owner's callbacks.
void restore(cia_context *cia, CLOCK clk, const module_values &v, int minor)
{
    cia->cb.restore_port_a(cia, clk,
                           static_cast<uint8_t>(cia->regs[CIA_PRA] | ~cia->regs[CIA_DDRA]));
    cia->cb.restore_port_b(cia, clk,
                           static_cast<uint8_t>(cia->regs[CIA_PRB] | ~cia->regs[CIA_DDRB]));

    // A cascaded timer B of an old module must not count the clock.
    const uint8_t crb = cia->regs[CIA_CRB];
    const uint8_t tb_control = (crb & CRB_CASCADE) ? static_cast<uint8_t>(crb | CR_INMODE) : crb;
    cia_timer_snapshot_restore(cia->ta.get(), clk, cia->regs[CIA_CRA], minor >= 1);
    cia_timer_snapshot_restore(cia->tb.get(), clk, tb_control, minor >= 1);

    cia->irq_flags = v.flags;
    cia->pb6_toggle = (v.toggles & 0x40) ? 1 : 0;
    cia->pb7_toggle = (v.toggles & 0x80) ? 1 : 0;
    cia->shift_bits_left = v.shift / 2;
    cia->icr_read_clk = v.icr_read != 0 ? clk - v.icr_read + 128 : 0;
    cia->tod_latched = v.tod_state & 1;
    cia->tod_stopped = (v.tod_state >> 1) & 1;
    cia->tod_next_tick = clk + v.to_tod_tick;
    alarm_set(cia->tod_alarm, cia->tod_next_tick);
    cia->sdr_pending = v.sdr_pending ? 1 : 0;

    // Bit 7 of the flags tells whether the chip was asserting; the stored
    // mask never has bit 7.
    const uint8_t line =
        v.line_stored ? v.irq_line : ((cia->regs[CIA_ICR] | cia->irq_flags) & CIA_IM_SET);
    cia->irq_line = line ? 1 : 0;
    cia->cb.restore_int(cia, cia->irq_line ? cia->interrupt_kind : 0);
}

}  // namespace

int cia_snapshot_write_module(cia_context *cia, snapshot *s)
{
    const CLOCK clk = cpu_clk(cia);
    update_ta(cia, clk);
    update_tb(cia, clk);
    module_values v = values_of(cia, clk, cia_peek(cia, CIA_ICR));
    auto io = snapshot_io::create(s, cia->name.c_str(), SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    module_fields(io, cia, v);
    return io.close();
}

int cia_snapshot_read_module(cia_context *cia, snapshot *s)
{
    auto io = snapshot_io::open(s, cia->name.c_str());
    if (io.missing()) {
        return -1;
    }
    if (io.major() != SNAPSHOT_MAJOR) {
        io.refuse_version(cia->log, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
        return io.close();
    }

    // The fields land on a chip in its reset state, timers counting every
    // cycle and the TOD alarm off.
    const CLOCK clk = cpu_clk(cia);
    cia_reset(cia);
    cia->ta->state = cia_timer::CLOCK_IN;
    cia->tb->state = cia_timer::CLOCK_IN;
    cia_timer_schedule(cia->ta.get());
    cia_timer_schedule(cia->tb.get());
    alarm_unset(cia->tod_alarm);

    module_values v;
    module_fields(io, cia, v);
    if (io.ok()) {
        restore(cia, clk, v, io.minor());
    }
    return io.close();
}
