/*
 * Plays units in software on the IEC lines: iec_device_update hands each active unit to
 * iec_device_step, which follows ATN and then runs the receiving or the sending state machine.
 * Bytes taken under attention are only collected; end_attention acts on them once ATN is released
 * and makes the unit a listener or talker. Data bytes then pass between the lines and the serial
 * bus calls, whose status comes back through state.status_scratch. Both machines share d.state,
 * and their waits are deadlines on the main clock, so a clock pull-back must move d.timeout too.
 */
#include "storage/serial/iecdevice.h"

#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/resources.h"
#include "services/drive.h"
#include "services/iecbus.h"
#include "services/storage.h"
#include "storage/serial/serialbus.h"

namespace {

constexpr unsigned int NUM_UNITS = 16;
constexpr int IECBUS_IEC_DEVICE = 2;

// Own outputs (bit 6 CLK, bit 7 DATA, 1 = released).
constexpr uint8_t RELEASED = 0xC0;
constexpr uint8_t DATA_PULLED = 0x40;
constexpr uint8_t CLK_PULLED = 0x80;
constexpr uint8_t BOTH_PULLED = 0x00;

// The bus as the devices see it.
constexpr uint8_t VIEW_ATN = 0x80;
constexpr uint8_t VIEW_CLK = 0x04;
constexpr uint8_t VIEW_DATA = 0x01;

constexpr uint8_t LISTEN = 0x20;
constexpr uint8_t TALK = 0x40;
constexpr uint8_t UNLISTEN = 0x3F;
constexpr uint8_t UNTALK = 0x5F;

constexpr double DEFAULT_CYCLES_PER_MICROSECOND = 985248.0 / 1000000.0;

struct iec_device_state {
    iec_device devices[NUM_UNITS];
    int initialised;
    // The reporter passed to the bus calls is told no unit or channel, so this byte is shared: a
    // caller that wants the status seeds it first and copies it to the channel straight after the
    // call.
    uint8_t status_scratch;
};

iec_device_state state = {};
// Key values and the clock rate outlive the device records' resets.
int enabled[NUM_UNITS] = {};
double cycles_per_microsecond = DEFAULT_CYCLES_PER_MICROSECOND;

bool unit_can_be_enabled(int unit) { return unit == 4 || unit == 5 || (unit >= 8 && unit <= 11); }

// The status reporter of every bus call.
void iec_device_status(uint8_t status) { state.status_scratch = status; }

void set_lines(unsigned int unit, uint8_t lines) { iecbus_set_unit_lines(unit, lines); }

// Sets the unit's single deadline, rounded to the nearest cycle: at the default rate 100
// microseconds are 98.52 cycles, so the unit waits 99. A new wait replaces the old one.
void wait(iec_device &d, CLOCK clk, unsigned int microseconds)
{
    d.timeout = clk + static_cast<CLOCK>(microseconds * cycles_per_microsecond + 0.5);
}

bool expired(const iec_device &d, CLOCK clk) { return clk >= d.timeout; }

// The open, data and close addresses of a channel share one entry: 0xF2, 0x62 and 0xE2 reach
// channel_status[2].
uint8_t &status_of(iec_device &d, uint8_t secondary) { return d.channel_status[secondary & 0x0F]; }

void activate(iec_device &d)
{
    d.active = 1;
    d.flags = 0;
    d.timeout = 0;
    for (uint8_t &s : d.channel_status) {
        s = 0;
    }
}

// A pull-back exists only once per guard, however often the devices start.
void add_clock_guard_callback()
{
    if (maincpu_clock_guard == nullptr) {
        return;
    }
    // A second registration would take the amount off a deadline twice and end waits early.
    for (const clock_guard_callback_node *n = maincpu_clock_guard->callbacks; n != nullptr;
         n = n->next) {
        if (n->callback == iec_device_clock_pullback) {
            return;
        }
    }
    clock_guard_add_callback(maincpu_clock_guard, iec_device_clock_pullback, nullptr);
}

int set_enabled(int value, int unit) { return iec_device_set_enabled(value, unit); }

#define IEC_DEVICE_KEY(n) resource_int("IECDevice" #n, 0, &enabled[n], set_enabled, n)

const resource_declaration resources[] = {
    IEC_DEVICE_KEY(4),  IEC_DEVICE_KEY(5),  IEC_DEVICE_KEY(8), IEC_DEVICE_KEY(9),
    IEC_DEVICE_KEY(10), IEC_DEVICE_KEY(11), RESOURCE_END,
};

#define IEC_DEVICE_OPTIONS(n)                                                                      \
    cmdline_set("-iecdevice" #n, "IECDevice" #n, 1,                                                \
                "Enable IEC device emulation for device #" #n),                                    \
        cmdline_set("+iecdevice" #n, "IECDevice" #n, 0,                                            \
                    "Disable IEC device emulation for device #" #n)

const cmdline_option options[] = {
    IEC_DEVICE_OPTIONS(4),  IEC_DEVICE_OPTIONS(5),  IEC_DEVICE_OPTIONS(8), IEC_DEVICE_OPTIONS(9),
    IEC_DEVICE_OPTIONS(10), IEC_DEVICE_OPTIONS(11), CMDLINE_END,
};

// Restarts reception for the command bytes. The listener and talker flags stay set, since
// end_attention needs them to tell whether an UNLISTEN or UNTALK concerns this unit. Pulling DATA
// also lets go of CLK, which a talker may be holding.
void start_attention(iec_device &d, unsigned int unit, CLOCK clk)
{
    d.flags |= IEC_DEVICE_ATTENTION;
    d.state = 0;
    // UNLISTEN and UNTALK bring no secondary address, so the one in use is kept for them before
    // the field is cleared.
    d.previous_secondary = d.secondary;
    d.primary = 0;
    d.secondary = 0;
    wait(d, clk, 100);
    set_lines(unit, DATA_PULLED);  // present
}

// Carries out the collected command. For unit 8, 0x28 followed by 0xF2 opens channel 2 and, if its
// status is 0, makes the unit a listener, so the bytes that follow go to serial_bus_write under
// 0xF2. A command for another unit changes no role, and a unit left without a role releases its
// lines.
void end_attention(iec_device &d, unsigned int unit)
{
    d.flags &= static_cast<uint8_t>(~IEC_DEVICE_ATTENTION);
    if (d.primary == LISTEN + unit || d.primary == TALK + unit) {
        switch (d.secondary & 0xF0) {
        case 0x60:
            serial_bus_listen_talk(unit, d.secondary, iec_device_status);
            break;
        case 0xE0:
            // Zeroed so that the channel's status comes from this call alone, not from what
            // another unit or channel left in the shared byte.
            state.status_scratch = 0;
            serial_bus_close(unit, d.secondary, iec_device_status);
            status_of(d, d.secondary) = state.status_scratch;
            break;
        case 0xF0:
            state.status_scratch = 0;
            serial_bus_open(unit, d.secondary, iec_device_status);
            status_of(d, d.secondary) = state.status_scratch;
            break;
        default:
            break;
        }
        if (d.primary == LISTEN + unit) {
            d.flags &= static_cast<uint8_t>(~IEC_DEVICE_TALKER);
            if (status_of(d, d.secondary) == 0) {
                d.flags |= IEC_DEVICE_LISTENER;
                d.state = 1;
            }
            set_lines(unit, DATA_PULLED);
        } else {
            d.flags = static_cast<uint8_t>((d.flags & ~IEC_DEVICE_LISTENER) | IEC_DEVICE_TALKER);
            d.state = 0;
        }
    } else if (d.primary == UNLISTEN && (d.flags & IEC_DEVICE_LISTENER)) {
        d.flags &= static_cast<uint8_t>(~IEC_DEVICE_LISTENER);
        uint8_t &status = status_of(d, d.previous_secondary);
        state.status_scratch = status;
        serial_bus_unlisten(unit, d.previous_secondary, iec_device_status);
        status = state.status_scratch;
    } else if (d.primary == UNTALK && (d.flags & IEC_DEVICE_TALKER)) {
        serial_bus_untalk(unit, d.previous_secondary, iec_device_status);
        d.flags &= static_cast<uint8_t>(~IEC_DEVICE_TALKER);
    }
    if (!(d.flags & (IEC_DEVICE_LISTENER | IEC_DEVICE_TALKER))) {
        set_lines(unit, RELEASED);
    }
}

// A complete byte in state 21.
void byte_received(iec_device &d, unsigned int unit)
{
    // The first byte becomes the primary and the second the secondary; once both are non-zero,
    // further bytes are acknowledged but not stored. The primary alone decides who answers: after
    // 0x28 unit 8 pulls DATA and waits for the next byte, while unit 9 goes idle.
    if (d.flags & IEC_DEVICE_ATTENTION) {
        if (d.primary == 0) {
            d.primary = d.data_byte;
        } else if (d.secondary == 0) {
            d.secondary = d.data_byte;
        }
        // Commands with bit 4 set concern every device (UNLISTEN, UNTALK).
        if ((d.primary & 0x10) || (d.primary & 0x0F) == unit) {
            set_lines(unit, DATA_PULLED);
            d.state = 2;
        } else {
            d.state = IEC_DEVICE_STATE_IDLE;
        }
    } else if (d.flags & IEC_DEVICE_LISTENER) {
        uint8_t &status = status_of(d, d.secondary);
        state.status_scratch = status;
        serial_bus_write(unit, d.secondary, d.data_byte, iec_device_status);
        status = state.status_scratch;
        // DATA is pulled only for an accepted byte. After an error it stays released, which the
        // sender sees as a missing acknowledgement.
        if (status == 0) {
            set_lines(unit, DATA_PULLED);
            d.state = 2;
        } else {
            d.state = IEC_DEVICE_STATE_IDLE;
        }
    }
}

// Moves at most one state per call, so it must run often enough to see each level of CLK. States 0
// to 5 wait for the sender and handle the last-byte signal. From 6 on, an even state samples DATA
// when CLK is high and the odd state after it waits for CLK to fall.
void receive_step(iec_device &d, unsigned int unit, CLOCK clk)
{
    const uint8_t view = iecbus_get_device_view();
    const bool clk_high = (view & VIEW_CLK) != 0;
    switch (d.state) {
    case 0:
        if (expired(d, clk)) {
            d.state = 1;
        }
        break;
    case 1:
        if (!clk_high) {
            d.state = 2;
        }
        break;
    case 2:
        if (clk_high) {
            set_lines(unit, RELEASED);  // ready for data
            wait(d, clk, 200);
            d.state = 3;
        }
        break;
    case 3:
        if (!clk_high) {
            d.state = 6;
        } else if (!(d.flags & IEC_DEVICE_ATTENTION) && expired(d, clk)) {
            // The talker waits: the next byte is the last; acknowledge it.
            set_lines(unit, DATA_PULLED);
            wait(d, clk, 60);
            d.state = 4;
        }
        break;
    case 4:
        if (expired(d, clk)) {
            set_lines(unit, RELEASED);
            d.state = 5;
        }
        break;
    case 5:
        if (!clk_high) {
            d.state = 6;
        }
        break;
    case 21:
        if (!clk_high) {
            byte_received(d, unit);
        }
        break;
    case IEC_DEVICE_STATE_IDLE:
        break;
    default:
        if (d.state > 21) {
            break;
        }
        if ((d.state & 1) == 0) {
            if (clk_high) {
                // State 6 gives bit 0 and state 20 gives (20 - 6) / 2 = bit 7. Each bit is set or
                // cleared by itself, so the previous byte needs no clearing.
                const uint8_t bit = static_cast<uint8_t>(1u << ((d.state - 6) / 2));
                if (view & VIEW_DATA) {
                    d.data_byte |= bit;
                } else {
                    d.data_byte &= static_cast<uint8_t>(~bit);
                }
                d.state++;
            }
        } else if (!clk_high) {
            d.state++;
        }
        break;
    }
}

// State 3 of the talker: the listener is ready, the next byte is fetched.
void fetch_byte(iec_device &d, unsigned int unit, CLOCK clk)
{
    // DATA low means the listener is not ready; the state stays put and a later step asks again.
    // After the read, status 0 starts the bits, 0x40 marks the last byte and waits in states 4 and
    // 5 for the listener's acknowledgement, and any other value ends the talker role.
    if (!(iecbus_get_device_view() & VIEW_DATA)) {
        return;
    }
    uint8_t &status = status_of(d, d.secondary);
    state.status_scratch = status;
    d.data_byte = serial_bus_read(unit, d.secondary, iec_device_status);
    status = state.status_scratch;
    if (status == 0) {
        d.state = 6;
        d.timeout = clk;
    } else if (status == 0x40) {
        d.state = 4;
    } else {
        d.flags &= static_cast<uint8_t>(~IEC_DEVICE_TALKER);
    }
}

// Once state 0 has taken over CLK, each byte is fetched, sent in states 6 to 21 with two states
// per bit, and acknowledged from state 22 on before state 1 leads to the next.
void send_step(iec_device &d, unsigned int unit, CLOCK clk)
{
    const uint8_t view = iecbus_get_device_view();
    const bool clk_high = (view & VIEW_CLK) != 0;
    const bool data_high = (view & VIEW_DATA) != 0;
    switch (d.state) {
    case 0:
        if (clk_high) {
            set_lines(unit, CLK_PULLED);
            wait(d, clk, 80);
            d.state = 1;
        }
        break;
    case 1:
        if (expired(d, clk)) {
            set_lines(unit, RELEASED);  // ready to send
            d.state = 3;
        }
        fetch_byte(d, unit, clk);
        break;
    case 2:
        break;
    case 3:
        fetch_byte(d, unit, clk);
        break;
    case 4:
        if (!data_high) {
            d.state = 5;  // the listener acknowledges the end
        }
        break;
    case 5:
        if (data_high) {
            d.state = 6;
            d.timeout = clk;
        }
        break;
    case 22:
        if (expired(d, clk)) {
            set_lines(unit, CLK_PULLED);
            wait(d, clk, 1000);
            d.state = 23;
        }
        break;
    case 23:
        if (!data_high) {
            // The last byte has been accepted: the role ends and the status returns to 0, because
            // end_attention makes no new listener on a channel whose status is not 0.
            if (status_of(d, d.secondary) == 0x40) {
                d.flags &= static_cast<uint8_t>(~IEC_DEVICE_TALKER);
                status_of(d, d.secondary) = 0;
                set_lines(unit, RELEASED);
            } else {
                d.timeout = clk;
                d.state = 1;
            }
        } else if (expired(d, clk)) {
            // No answer in time: CLK is released for 100 microseconds and pulled again, and state
            // 25 then waits for DATA without a limit.
            set_lines(unit, RELEASED);
            wait(d, clk, 100);
            d.state = 24;
        }
        break;
    case 24:
        if (expired(d, clk)) {
            set_lines(unit, CLK_PULLED);
            d.state = 25;
        }
        break;
    case 25:
        if (!data_high) {
            d.timeout = clk;
            d.state = 1;
        }
        break;
    default:
        if (d.state > 25 || !expired(d, clk)) {
            break;
        }
        if ((d.state & 1) == 0) {
            // CLK is held low while DATA changes. For the byte 0x41, state 6 puts out bit 0 as
            // 0x80, with DATA released, and state 8 puts out bit 1 as 0x00, with both lines low.
            const bool one = (d.data_byte >> ((d.state - 6) / 2)) & 1;
            set_lines(unit, one ? CLK_PULLED : BOTH_PULLED);
        } else {
            set_lines(unit, data_high ? RELEASED : DATA_PULLED);  // the bit is valid
        }
        wait(d, clk, 60);
        d.state++;
        break;
    }
}

}  // namespace

int iec_device_resources_init() { return resource_register_table(resources); }

int iec_device_cmdline_options_init() { return cmdline_register_table(options); }

// Clears the records, releases the lines of all 16 units and activates those whose keys are on.
// Keys set before this call have only stored their value in enabled[], which the clearing leaves
// alone.
void iec_device_init()
{
    add_clock_guard_callback();
    state = {};
    for (unsigned int unit = 0; unit < NUM_UNITS; unit++) {
        set_lines(unit, RELEASED);
    }
    state.initialised = 1;
    for (unsigned int unit = 0; unit < NUM_UNITS; unit++) {
        if (enabled[unit]) {
            activate(state.devices[unit]);
        }
    }
}

// Before iec_device_init the value is only stored. Afterwards, turning on a unit that is already
// active leaves its transfer undisturbed, and turning one off releases its lines, since a unit
// that is no longer stepped would go on holding them.
int iec_device_set_enabled(int value, int unit)
{
    if (!unit_can_be_enabled(unit)) {
        return -1;
    }
    iec_device &d = state.devices[unit];
    enabled[unit] = value;
    if (value != 0) {
        if (state.initialised && !d.active) {
            activate(d);
        }
    } else if (state.initialised && d.active) {
        set_lines(static_cast<unsigned int>(unit), RELEASED);
        d.active = 0;
        d.timeout = 0;
    }
    iecbus_set_status_flag(IECBUS_IEC_DEVICE, unit, value);
    return 0;
}

// Drops the roles and channel statuses but leaves active units active. If ATN is low at the time,
// the next step starts a fresh attention.
void iec_device_reset()
{
    for (unsigned int unit = 0; unit < NUM_UNITS; unit++) {
        iec_device &d = state.devices[unit];
        if (d.active) {
            set_lines(unit, RELEASED);
            d.flags = 0;
            d.timeout = 0;
            for (uint8_t &s : d.channel_status) {
                s = 0;
            }
        }
    }
}

void iec_device_update(CLOCK main_clock)
{
    for (unsigned int unit = 0; unit < NUM_UNITS; unit++) {
        if (state.devices[unit].active) {
            iec_device_step(unit, main_clock);
        }
    }
}

void iec_device_set_clock_rate(int cycles_per_second)
{
    cycles_per_microsecond = cycles_per_second / 1000000.0;
}

// A wait that already ended stays ended: subtracting from it would wrap it
// to a wait of most of the clock's range.
void iec_device_clock_pullback(CLOCK amount, void *)
{
    for (iec_device &d : state.devices) {
        // With an amount of 3000 a deadline of 5000 becomes 2000, and one of 2500 becomes 0, which
        // counts as expired.
        if (d.timeout != 0) {
            d.timeout = d.timeout > amount ? d.timeout - amount : 0;
        }
    }
}

// Attention is settled before either machine runs, so the step that first sees ATN low already
// receives for it. Receiving is tested first because a talker keeps its flag under attention and
// must take the command then. The active flag is not checked here; iec_device_update does that.
void iec_device_step(unsigned int unit, CLOCK clk)
{
    if (unit >= NUM_UNITS) {
        return;
    }
    iec_device &d = state.devices[unit];
    const bool atn_low = !(iecbus_get_device_view() & VIEW_ATN);
    if (!(d.flags & IEC_DEVICE_ATTENTION) && atn_low) {
        start_attention(d, unit, clk);
    } else if ((d.flags & IEC_DEVICE_ATTENTION) && !atn_low) {
        end_attention(d, unit);
    }
    if (d.flags & (IEC_DEVICE_ATTENTION | IEC_DEVICE_LISTENER)) {
        receive_step(d, unit, clk);
    } else if (d.flags & IEC_DEVICE_TALKER) {
        send_step(d, unit, clk);
    }
}

const iec_device *iec_device_get(unsigned int unit)
{
    return unit < NUM_UNITS ? &state.devices[unit] : nullptr;
}
