// The RS232 interface's 6551 ACIA at $DE00-$DE03: one byte each way, a
// character time between them, the serial line one of the host RS232
// devices. The chip's "Acia1" alarm paces the line at the programmed rate.
#include "c64/cart/acia.h"

#include "c64/c64machine.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "storage/rs232/rs232dev.h"

namespace {

// Register offsets as masked by reg & 3, so addresses beyond $DE03 reach the same four registers
// again.
enum : uint16_t { REG_DATA = 0, REG_STATUS = 1, REG_COMMAND = 2, REG_CONTROL = 3 };

// Bits 3-2 of the command register form one field, and just the value 01 of it ($04) enables the
// transmit interrupt.
enum : uint8_t {
    STATUS_IRQ = 0x80,
    STATUS_TX_EMPTY = 0x10,
    STATUS_RX_FULL = 0x08,
    STATUS_OVERRUN = 0x04,
    COMMAND_DTR = 0x01,
    COMMAND_RX_IRQ_OFF = 0x02,
    COMMAND_TX_IRQ_MASK = 0x0C,
    COMMAND_TX_IRQ_ON = 0x04,
};

// Transmit states: a byte waits to be sent, or the line is busy for one
// more character time after sending it.
enum : uint8_t { TX_IDLE = 0, TX_SENT = 1, TX_WAITING = 2 };

// "Acia1Irq": the line the chip's interrupt drives.
enum : int { IRQ_KIND_NONE = 0, IRQ_KIND_IRQ = 1, IRQ_KIND_NMI = 2 };

// acia_read_snapshot refuses a different major number and accepts any minor one.
constexpr int SNAPSHOT_MAJOR = 1;
constexpr int SNAPSHOT_MINOR = 0;

// Indexed by bits 3-0 of the control register: $0E selects 9600, and the 0 after a reset selects
// the first entry.
constexpr double baud_rates[16] = {10,   50,   75,   109.92, 134.58, 150,  300,  600,
                                   1200, 1800, 2400, 3600,   4800,   7200, 9600, 19200};

struct acia_state {
    uint8_t tx_byte = 0;
    uint8_t rx_byte = 0;
    uint8_t status = STATUS_TX_EMPTY;  // bit 7 lives in irq_pending
    uint8_t command = 0;
    uint8_t control = 0;
    uint8_t tx_state = TX_IDLE;
    bool irq_pending = false;
    int fd = -1;
    int char_time = 0;  // main CPU cycles per character
    alarm_t *alarm = nullptr;
    // A copy of the alarm's due time, meaningful while alarm_active is set. alarm_fired counts the
    // next tick from it and the snapshot stores its distance to the main clock.
    CLOCK alarm_clk = 0;
    bool alarm_active = false;
    // What the first store of a read-modify-write instruction puts out again.
    uint8_t last_read = 0;
    int irq_source = -1;
    log_channel log = LOG_DEFAULT;
};

acia_state acia;
// Both settings stay outside acia_state, because acia_init and acia_shutdown wipe that structure
// as a whole.
int acia_device;    // "Acia1Dev"
int acia_irq_kind;  // "Acia1Irq"

// Kind 0 drives neither line. irq_pending is kept by the callers, so the status register still
// shows bit 7 when no line is connected.
void set_line(int kind, bool asserted)
{
    if (kind == IRQ_KIND_IRQ) {
        interrupt_set_irq(maincpu_int_status, acia.irq_source, asserted, maincpu_clk);
    } else if (kind == IRQ_KIND_NMI) {
        interrupt_set_nmi(maincpu_int_status, acia.irq_source, asserted, maincpu_clk);
    }
}

// Releases both lines without asking which one is configured.
void drop_lines()
{
    set_line(IRQ_KIND_IRQ, false);
    set_line(IRQ_KIND_NMI, false);
}

void compute_char_time()
{
    acia.char_time =
        static_cast<int>(c64_get_cycles_per_second() / baud_rates[acia.control & 0x0F]);
    // At least one cycle, or alarm_fired would arm its successor for the very time it has just
    // served.
    if (acia.char_time < 1) {
        acia.char_time = 1;
    }
}

// Does nothing before acia_init has made the alarm, and alarm_active then stays false.
void arm_alarm(CLOCK clk)
{
    if (acia.alarm == nullptr) {
        return;
    }
    acia.alarm_clk = clk;
    acia.alarm_active = true;
    alarm_set(acia.alarm, clk);
}

void stop_alarm()
{
    if (acia.alarm != nullptr) {
        alarm_unset(acia.alarm);
    }
    acia.alarm_active = false;
}

void close_device()
{
    if (acia.fd >= 0) {
        rs232dev_close(acia.fd);
        acia.fd = -1;
    }
}

// DTR opens the host device and starts the character clock; clearing it
// closes the device.
void apply_dtr()
{
    // The test on fd makes a repeated store with DTR set harmless: the open device is kept and the
    // running tick is not moved. After a failed open the alarm runs all the same, and alarm_fired
    // leaves the device calls out.
    if ((acia.command & COMMAND_DTR) && acia.fd < 0) {
        acia.fd = rs232dev_open(acia_device);
        arm_alarm(maincpu_clk + static_cast<CLOCK>(acia.char_time));
    } else if (!(acia.command & COMMAND_DTR) && acia.fd >= 0) {
        close_device();
        stop_alarm();
    }
}

// One tick of the line: send a waiting byte, try to receive one, raise the interrupt, arm the next
// tick. A byte stored in the idle state takes two ticks, from 2 (sent here) to 1 and then to 0.
void alarm_fired(int, void *)
{
    if (acia.tx_state == TX_WAITING && acia.fd >= 0) {
        rs232dev_putc(acia.fd, acia.tx_byte);
    }
    if (acia.tx_state != TX_IDLE) {
        acia.tx_state--;
    }
    bool received = false;
    // While the last byte is unread no other is fetched, so rx_byte is not overwritten; what
    // follows stays with the host device.
    if (acia.fd >= 0 && !(acia.status & STATUS_RX_FULL)) {
        received = rs232dev_getc(acia.fd, &acia.rx_byte) > 0;
        if (received) {
            acia.status |= STATUS_RX_FULL;
        }
    }
    // Reception raises the interrupt once per byte; the transmit setting raises it on each tick,
    // whether or not a byte was sent.
    if ((received && !(acia.command & COMMAND_RX_IRQ_OFF)) ||
        (acia.command & COMMAND_TX_IRQ_MASK) == COMMAND_TX_IRQ_ON) {
        set_line(acia_irq_kind, true);
        acia.irq_pending = true;
    }
    acia.status |= STATUS_TX_EMPTY;
    // Counted from the planned time, not from maincpu_clk, so a tick served late does not delay
    // those after it.
    arm_alarm(acia.alarm_clk + static_cast<CLOCK>(acia.char_time));
}

// The clock guard lowers the main clock by this amount; the copy of the due time has to follow, or
// the next tick would be set too far ahead.
void clock_pulled_back(CLOCK amount, void *)
{
    if (acia.alarm_active) {
        acia.alarm_clk -= amount;
    }
}

void store_register(uint16_t reg, uint8_t value)
{
    switch (reg & 3) {
    case REG_DATA:
        acia.tx_byte = value;
        if (acia.command & COMMAND_DTR) {
            // An idle line sends in the next cycle. Otherwise the byte waits for the tick already
            // armed, and a further store before that tick replaces it.
            if (acia.tx_state == TX_IDLE) {
                arm_alarm(maincpu_clk + 1);
            }
            acia.tx_state = TX_WAITING;
        }
        acia.status &= static_cast<uint8_t>(~STATUS_TX_EMPTY);
        break;
    case REG_STATUS:
        // A programmed reset.
        close_device();
        acia.status &= static_cast<uint8_t>(~STATUS_OVERRUN);
        // Bits 7-5 survive, DTR and the interrupt settings are cleared: $6B becomes $60.
        acia.command &= 0xE0;
        acia.tx_state = TX_IDLE;
        set_line(acia_irq_kind, false);
        acia.irq_pending = false;
        stop_alarm();
        break;
    case REG_COMMAND:
        acia.command = value;
        apply_dtr();
        break;
    default:
        acia.control = value;
        // The tick already armed keeps its time; the new rate counts from the following one.
        compute_char_time();
        break;
    }
}

int set_device(int value, int)
{
    if (acia.fd >= 0) {
        log_print_message(acia.log, "Device open, change effective only after close!");
    }
    acia_device = value;
    return 0;
}

// A pending interrupt moves from the old line to the new one, so no line stays asserted that later
// releases, which use the new kind, would miss.
int set_irq_kind(int value, int)
{
    if (value < IRQ_KIND_NONE || value > IRQ_KIND_NMI) {
        return -1;
    }
    if (value != acia_irq_kind && acia.irq_pending) {
        set_line(acia_irq_kind, false);
        set_line(value, true);
    }
    acia_irq_kind = value;
    return 0;
}

const resource_declaration keys[] = {
    resource_int("Acia1Dev", 0, &acia_device, set_device),
    resource_int("Acia1Irq", 2, &acia_irq_kind, set_irq_kind),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-myaciadev", "Acia1Dev", "<0-3>",
                    "Specify RS232 device this ACIA should work on"),
    CMDLINE_END,
};

// A guard has no removal: a second init must not add the callback twice.
void add_clock_guard_callback()
{
    if (maincpu_clock_guard == nullptr) {
        return;
    }
    for (const clock_guard_callback_node *n = maincpu_clock_guard->callbacks; n != nullptr;
         n = n->next) {
        if (n->callback == clock_pulled_back) {
            return;
        }
    }
    clock_guard_add_callback(maincpu_clock_guard, clock_pulled_back, nullptr);
}

}  // namespace

int acia_resources_init() { return resource_register_table(keys); }

int acia_cmdline_options_init() { return cmdline_register_table(options); }

void acia_init()
{
    // Must come before the wipe, which would lose the handle of an open device.
    close_device();
    acia = {};
    acia.log = log_open_channel("Acia1");
    acia.irq_source =
        maincpu_int_status != nullptr ? interrupt_add_source(maincpu_int_status, "Acia1") : -1;
    if (maincpu_alarm_context != nullptr) {
        acia.alarm = alarm_create(maincpu_alarm_context, "Acia1", alarm_fired, nullptr);
    }
    add_clock_guard_callback();
    compute_char_time();
}

void acia_shutdown()
{
    close_device();
    if (acia.alarm != nullptr && maincpu_alarm_context != nullptr) {
        alarm_destroy(acia.alarm);
    }
    acia = {};
}

// Registers and lines return to their power-up state. The device is closed directly, since
// clearing the command here does not pass through apply_dtr.
void acia_reset()
{
    acia.command = 0;
    acia.control = 0;
    acia.status = STATUS_TX_EMPTY;
    acia.tx_state = TX_IDLE;
    compute_char_time();
    close_device();
    stop_alarm();
    drop_lines();
    acia.irq_pending = false;
}

// Reads without side effects; bit 7 of the status is put together from irq_pending.
uint8_t acia_peek(uint16_t reg)
{
    switch (reg & 3) {
    case REG_DATA:
        return acia.rx_byte;
    case REG_STATUS:
        return static_cast<uint8_t>(acia.status | (acia.irq_pending ? STATUS_IRQ : 0));
    case REG_COMMAND:
        return acia.command;
    default:
        return acia.control;
    }
}

uint8_t acia_read(uint16_t reg)
{
    // Taken before the acknowledgement below, so the CPU still sees bit 7 in the status read that
    // clears it. A data read frees the receiver for the next tick.
    const uint8_t value = acia_peek(reg);
    if ((reg & 3) == REG_DATA) {
        acia.status &= static_cast<uint8_t>(~STATUS_RX_FULL);
    } else if ((reg & 3) == REG_STATUS) {
        set_line(acia_irq_kind, false);
        acia.irq_pending = false;
    }
    acia.last_read = value;
    return value;
}

void acia_store(uint16_t reg, uint8_t value)
{
    if (maincpu_rmw_flag) {
        // The old value goes out in the cycle before; what falls due in
        // between runs before the new value follows.
        maincpu_clk--;
        store_register(reg, acia.last_read);
        maincpu_clk++;
        // With the clock at 100 the first store runs at 99 and may arm the alarm for 100; it is
        // served here, before the second store replaces the byte.
        if (maincpu_alarm_context != nullptr) {
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
    }
    store_register(reg, value);
}

int acia_write_snapshot(snapshot *s)
{
    auto io = snapshot_io::create(s, "Acia1", SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    uint8_t status = static_cast<uint8_t>(acia.status | (acia.irq_pending ? STATUS_IRQ : 0));
    // Stored relative to the main clock, with 0 for no running alarm, so that it holds under
    // whatever clock value the reader has.
    uint32_t distance = acia.alarm_active ? acia.alarm_clk - maincpu_clk : 0;
    io.byte(acia.tx_byte)
        .byte(acia.rx_byte)
        .byte(status)
        .byte(acia.command)
        .byte(acia.control)
        .byte(acia.tx_state)
        .dword(distance);
    return io.close();
}

int acia_read_snapshot(snapshot *s)
{
    auto io = snapshot_io::open(s, "Acia1");
    if (io.missing()) {
        return -1;
    }
    // From here on the old alarm and interrupt are gone even if the module is refused; a missing
    // module changes nothing.
    stop_alarm();
    drop_lines();
    if (io.major() != SNAPSHOT_MAJOR) {
        io.refuse_version(acia.log, SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
        return -1;
    }
    uint8_t tx_byte = 0, rx_byte = 0, status = 0, command = 0, control = 0, tx_state = 0;
    uint32_t distance = 0;
    io.byte(tx_byte).byte(rx_byte).byte(status).byte(command).byte(control).byte(tx_state).dword(
        distance);
    // The values sit in locals until the module has proved complete, so a truncated one does not
    // leave half of its registers behind.
    if (io.close() < 0) {
        return -1;
    }
    acia.tx_byte = tx_byte;
    acia.rx_byte = rx_byte;
    acia.status = status & static_cast<uint8_t>(~STATUS_IRQ);
    acia.irq_pending = (status & STATUS_IRQ) != 0;
    acia.tx_state = tx_state;
    if (acia.irq_pending) {
        set_line(acia_irq_kind, true);
    }
    acia.command = command;
    acia.control = control;
    // apply_dtr arms the alarm with the character time, so this comes first. The saved distance
    // then replaces that provisional tick.
    compute_char_time();
    apply_dtr();
    if (distance != 0) {
        arm_alarm(maincpu_clk + distance);
    }
    return 0;
}
