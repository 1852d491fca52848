#include "storage/rs232/rsuser.h"

#include <algorithm>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "services/userport.h"
#include "storage/rs232/rs232dev.h"

int rsuser_enabled;

namespace {

// The fastest rate whose transmit line is sampled; above it the bytes come
// from the shift register.
constexpr int RSUSER_MAX_SAMPLED_BAUD = 2400;

struct rsuser_state {
    int cycles_per_second = 0;
    // Cycles per character (10 bits) and per bit.
    int char_time = 21111;
    int bit_time = 2111;
    // The host device, -1 when none is open.
    int fd = -1;
    int dtr = 1;
    int rts = 1;
    // Transmit side: the line level, the clock the frame's first sample is
    // due (0: no frame is being sampled), the next sample's clock, and the
    // frame decoder's bits, the newest lowest.
    int tx_level = 1;
    CLOCK frame_start = 0;
    CLOCK next_sample = 0;
    uint32_t tx_shift = 0xFFFFFFFF;
    int tx_bits = 0;
    // Receive side: 1 while a byte is presented on the receive line, since
    // rx_start.
    int rx_state = 0;
    uint8_t rx_byte = 0;
    CLOCK rx_start = 0;
    uint8_t reverse[256] = {};
    // From the init to the shutdown; no clock before the first init.
    rsuser_machine machine = {};
    alarm_t *alarm = nullptr;
};

rsuser_state rs;
int rsuser_device;

// The character time is at least 10 cycles, so that the alarm always moves
// on and the bit time is never 0, whatever the rate.
void compute_timing()
{
    if (rsuser_enabled == 0) {
        rs.char_time = 21111;
    } else {
        const long long cycles =
            static_cast<long long>(rs.machine.cycles_per_second) * 10 / rsuser_enabled;
        rs.char_time = static_cast<int>(std::clamp(cycles, 10LL, 0x7FFFFFFFLL));
    }
    rs.bit_time = rs.char_time / 10;
}

// Bits enter from the low end. Each complete frame, start bit (0) first,
// ends in its stop bit: the eight bits between, least significant first, are
// the character. Idle ones before a start bit are dropped.
void decode_bits(uint32_t bits, int count)
{
    rs.tx_shift = rs.tx_shift << count | bits;
    rs.tx_bits += count;
    while (rs.tx_bits > 9) {
        while (rs.tx_bits > 9 && (rs.tx_shift >> (rs.tx_bits - 1) & 1)) {
            rs.tx_bits--;
        }
        if (rs.tx_bits <= 9) {
            break;
        }
        if (rs.tx_shift >> (rs.tx_bits - 10) & 1) {
            const uint8_t sent = static_cast<uint8_t>(rs.tx_shift >> (rs.tx_bits - 9));
            if (rs.fd >= 0) {
                rs232dev_putc(rs.fd, rs.reverse[sent]);
            }
        } else {
            log_print_message(LOG_DEFAULT, "Frame error!");
        }
        rs.tx_bits -= 10;
    }
}

// Takes the samples due by now: one in the middle of each of the frame's
// ten bit cells. The frame ends with its tenth sample (the stop bit), so the
// next start bit is seen even when it follows at once; ending it only a full
// character time after the first sample would take an eleventh sample
// whenever the character time is not ten bit times, and lose that start bit.
void sample_tx()
{
    while (rs.next_sample != 0 && rs.next_sample <= *rs.machine.clk) {
        decode_bits(static_cast<uint32_t>(rs.tx_level), 1);
        rs.next_sample += static_cast<CLOCK>(rs.bit_time);
        if (rs.next_sample - rs.frame_start >= static_cast<CLOCK>(10 * rs.bit_time)) {
            rs.frame_start = 0;
            rs.next_sample = 0;
        }
    }
}

void close_device()
{
    if (rs.fd >= 0) {
        rs232dev_close(rs.fd);
    }
    rs.fd = -1;
}

// Polls the host device once per character time while idle; a byte found
// is presented on the receive line from the poll for one character time and
// then handed over, and the next poll follows an eighth of a character later.
void rsuser_alarm(int offset, void *)
{
    const CLOCK now = *rs.machine.clk;
    const CLOCK due = now - static_cast<CLOCK>(offset);
    sample_tx();
    if (rs.rx_state == 0) {
        uint8_t byte;
        if (rs.fd >= 0 && rs232dev_getc(rs.fd, &byte) == 1) {
            rs.rx_state = 1;
            rs.rx_byte = byte;
            rs.rx_start = due;
            if (rs.machine.start_bit != nullptr) {
                rs.machine.start_bit();
            }
        }
        alarm_set(rs.alarm, now + static_cast<CLOCK>(rs.char_time));
    } else {
        if (rs.machine.byte_received != nullptr) {
            rs.machine.byte_received(rs.reverse[rs.rx_byte]);
        }
        rs.rx_state = 0;
        rs.rx_start = 0;
        alarm_set(rs.alarm, now + static_cast<CLOCK>(rs.char_time / 8));
    }
}

void stop_alarm()
{
    if (rs.alarm != nullptr) {
        alarm_unset(rs.alarm);
    }
}

void rsuser_clock_overflow(CLOCK amount, void *)
{
    for (CLOCK *clk : {&rs.frame_start, &rs.next_sample, &rs.rx_start}) {
        if (*clk != 0) {
            *clk -= amount;
        }
    }
}

// Negative rates are refused; 0 switches the interface off.
int rsuser_set_baud(int value, int)
{
    if (value < 0) {
        return -1;
    }
    if (value != 0 && rsuser_enabled == 0) {
        rs.dtr = 1;
        rs.rts = 1;
        rs.fd = -1;
    } else if (value == 0 && rsuser_enabled != 0) {
        close_device();
        stop_alarm();
    }
    rsuser_enabled = value;
    compute_timing();
    return 0;
}

// An open device is reconnected to the new number at once.
int rsuser_set_device(int value, int)
{
    rsuser_device = value;
    if (rs.fd >= 0) {
        rs232dev_close(rs.fd);
        rs.fd = rs232dev_open(rsuser_device);
    }
    return 0;
}

constexpr resource_declaration resources[] = {
    resource_int("RsUser", 0, &rsuser_enabled, rsuser_set_baud),
    resource_int("RsUserDev", 0, &rsuser_device, rsuser_set_device),
    RESOURCE_END,
};

constexpr cmdline_option options[] = {
    cmdline_set_arg("-rsuser", "RsUser", "<baud>",
                    "Enable the userport RS232 emulation baud=0: off; baud=9600: CIA interface."),
    cmdline_set_arg("-rsuserdev", "RsUserDev", "<0-2>", "Specify TAVO RS232 device for userport"),
    CMDLINE_END,
};

// A guard has no removal: a second init on the same guard must not add the
// callback twice.
void add_clock_guard_callback(clock_guard *guard)
{
    for (const clock_guard_callback_node *n = guard->callbacks; n != nullptr; n = n->next) {
        if (n->callback == rsuser_clock_overflow) {
            return;
        }
    }
    clock_guard_add_callback(guard, rsuser_clock_overflow, nullptr);
}

}  // namespace

int rsuser_resources_init() { return resource_register_table(resources); }

int rsuser_cmdline_options_init() { return cmdline_register_table(options); }

void rsuser_init(const rsuser_machine &machine)
{
    rs = {};
    rs.machine = machine;
    rs.alarm = alarm_create(machine.alarms, "RSUser", rsuser_alarm, nullptr);
    if (machine.guard != nullptr) {
        add_clock_guard_callback(machine.guard);
    }
    compute_timing();
    for (int i = 0; i < 256; i++) {
        uint8_t reversed = 0;
        for (int bit = 0; bit < 8; bit++) {
            reversed = static_cast<uint8_t>(reversed | ((i >> bit & 1) << (7 - bit)));
        }
        rs.reverse[i] = reversed;
    }
}

void rsuser_shutdown()
{
    close_device();
    alarm_destroy(rs.alarm);
    rs.alarm = nullptr;
    rs.machine = {};
}

void rsuser_reset()
{
    rs.rx_state = 0;
    rs.rx_start = 0;
    rs.frame_start = 0;
    rs.next_sample = 0;
    close_device();
    stop_alarm();
}

int rsuser_character_time() { return rs.char_time; }
int rsuser_bit_time() { return rs.bit_time; }

void rsuser_write_ctrl(uint8_t byte)
{
    const int dtr = byte & 0x04 ? 1 : 0;
    const int rts = byte & 0x02 ? 1 : 0;
    // Without a machine there is no clock to run the interface on.
    if (rsuser_enabled != 0 && rs.dtr && !dtr && rs.alarm != nullptr) {
        rs.rx_state = 0;
        rs.rx_start = 0;
        rs.frame_start = 0;
        rs.next_sample = 0;
        close_device();
        rs.fd = rs232dev_open(rsuser_device);
        alarm_set(rs.alarm, *rs.machine.clk + static_cast<CLOCK>(rs.char_time / 8));
    }
    rs.dtr = dtr;
    rs.rts = rts;
}

void rsuser_set_tx_bit(int bit)
{
    if (rs.fd < 0 || rsuser_enabled > RSUSER_MAX_SAMPLED_BAUD) {
        rs.frame_start = 0;
        rs.next_sample = 0;
        return;
    }
    sample_tx();
    rs.tx_level = bit ? 1 : 0;
    if (rs.frame_start == 0 && rs.tx_level == 0) {
        rs.frame_start = *rs.machine.clk + static_cast<CLOCK>(rs.bit_time / 2);
        rs.next_sample = rs.frame_start;
    }
}

uint8_t rsuser_read_ctrl()
{
    uint8_t line = 1;
    if (rs.rx_state == 1) {
        const CLOCK k = (*rs.machine.clk - rs.rx_start) / static_cast<CLOCK>(rs.bit_time);
        if (k == 0) {
            line = 0;
        } else if (k <= 8) {
            line = rs.rx_byte >> (k - 1) & 1;
        }
    }
    return static_cast<uint8_t>(line | 0x40 |
                                (rsuser_enabled <= RSUSER_MAX_SAMPLED_BAUD ? 0x10 : 0));
}

void rsuser_tx_byte(uint8_t byte) { decode_bits(byte, 8); }
