/*
 * Turns register accesses and input levels into port outputs, CA and CB levels and one interrupt
 * line, all handed to the owner's callbacks. An input enters by tpi_signal, is latched in PRC when
 * its edge matches and, if DDRC lets it through, joins irq_stack and perhaps the AIR. A read of
 * the AIR acknowledges it, and in priority mode a store of the AIR brings up the next. The
 * interrupt line is active exactly while the AIR is non-zero. Callbacks are called without a null
 * check, so they must be set before tpi_reset.
 */
#include "c64/chips/tpi.h"
#include "c64/chips/chipbus.h"
#include "core/lib.h"
#include "core/snapshot.h"

namespace {

constexpr int SNAPSHOT_MAJOR = 1;
constexpr int SNAPSHOT_MINOR = 0;

constexpr int INPUT_COUNT = 5;
constexpr uint8_t I3 = 0x08;
constexpr uint8_t I4 = 0x10;

bool interrupt_mode(const tpi_context *tpi) { return (tpi->regs[TPI_CR] & TPI_CR_MC) != 0; }
bool priority_mode(const tpi_context *tpi) { return (tpi->regs[TPI_CR] & TPI_CR_IP) != 0; }

uint8_t port_output(const tpi_context *tpi, int data, int direction)
{
    // Input bits show as 1: data 0x05 with direction 0x0F gives 0x05 | 0xF0 = 0xF5.
    return static_cast<uint8_t>(tpi->regs[data] | ~tpi->regs[direction]);
}

int line_value(const tpi_context *tpi) { return tpi->regs[TPI_AIR] != 0 ? tpi->interrupt_kind : 0; }

void set_ca(tpi_context *tpi, uint8_t level)
{
    tpi->ca_state = level;
    tpi->cb.set_ca(tpi, level);
}

void set_cb(tpi_context *tpi, uint8_t level)
{
    tpi->cb_state = level;
    tpi->cb.set_cb(tpi, level);
}

// The highest input of a set of input bits.
uint8_t highest_input(uint8_t bits)
{
    for (uint8_t bit = I4; bit != 0; bit >>= 1) {
        if (bits & bit) {
            return bit;
        }
    }
    return 0;
}

// Latches one input and, if the mask lets it through, raises it. A masked input stays in PRC
// alone, where a later store of DDRC can find it and call this again.
void set_latch_bit(tpi_context *tpi, uint8_t bit)
{
    tpi->regs[TPI_PRC] |= bit;
    if (!(tpi->regs[TPI_DDRC] & bit)) {
        return;
    }
    const uint8_t others = tpi->regs[TPI_PRC] & static_cast<uint8_t>(~bit);
    // A single bit is greater than any sum of lower bits, so one comparison settles priority: I3
    // (0x08) beats others of 0x07 but not 0x10. Without priority an input needs an empty AIR.
    const bool take = priority_mode(tpi) ? bit > others : tpi->regs[TPI_AIR] == 0;
    if (take) {
        tpi->regs[TPI_AIR] = bit;
        tpi->cb.set_int(tpi->interrupt_source, tpi->interrupt_kind);
    }
    // The stack takes the bit even when the AIR has it too, so an input displaced by a higher one
    // is not lost. The read of the AIR removes it.
    tpi->irq_stack |= bit;
}

// An input change that latches I3 or I4 also releases CA or CB from
// handshake: the peripheral has answered.
void latch_input(tpi_context *tpi, uint8_t bit)
{
    set_latch_bit(tpi, bit);
    const uint8_t cr = tpi->regs[TPI_CR];
    if (bit == I3 && (cr & TPI_CR_CA) == 0) {
        set_ca(tpi, 1);
    } else if (bit == I4 && (cr & TPI_CR_CB) == 0) {
        set_cb(tpi, 1);
    }
}

// A store of the AIR: in priority mode the next stacked input comes up.
void pop_irq_state(tpi_context *tpi)
{
    // With I0 and I3 stacked (0x09), reading I3 leaves 0x01, and this store then puts I0 into the
    // AIR.
    if (priority_mode(tpi) && tpi->irq_stack != 0) {
        tpi->regs[TPI_AIR] = highest_input(tpi->irq_stack);
    }
    tpi->cb.set_int(tpi->interrupt_source, line_value(tpi));
}

// A read of the AIR acknowledges its input.
uint8_t push_irq_state(tpi_context *tpi)
{
    const uint8_t air = tpi->regs[TPI_AIR];
    tpi->irq_stack &= static_cast<uint8_t>(~air);
    tpi->regs[TPI_PRC] &= static_cast<uint8_t>(~air);
    tpi->regs[TPI_AIR] = 0;
    // Without priority all waiting inputs move into the AIR together: I0 active with I2 behind it
    // reads 0x01, then 0x04, and the line drops after the second read. In priority mode the AIR
    // stays 0 until a store of it or a new winning input.
    if (!priority_mode(tpi)) {
        tpi->regs[TPI_AIR] = tpi->irq_stack;
        tpi->irq_stack = 0;
    }
    tpi->cb.set_int(tpi->interrupt_source, line_value(tpi));
    return air;
}

void store_register(tpi_context *tpi, int addr, uint8_t byte)
{
    switch (addr) {
    case TPI_PRA:
    case TPI_DDRA:
        tpi->regs[addr] = byte;
        tpi->last_port_a = port_output(tpi, TPI_PRA, TPI_DDRA);
        tpi->cb.store_port_a(tpi, tpi->last_port_a);
        break;
    case TPI_PRB:
    case TPI_DDRB:
        tpi->regs[addr] = byte;
        tpi->last_port_b = port_output(tpi, TPI_PRB, TPI_DDRB);
        tpi->cb.store_port_b(tpi, tpi->last_port_b);
        // With bit 7 clear CB is not manual: it goes low here, and pulse mode raises it again at
        // once. In handshake mode it stays low until I4 latches.
        if (!(tpi->regs[TPI_CR] & 0x80)) {
            set_cb(tpi, 0);
            if ((tpi->regs[TPI_CR] & TPI_CR_CB) == 0x40) {
                set_cb(tpi, 1);
            }
        }
        break;
    case TPI_PRC:
    case TPI_DDRC:
        if (!interrupt_mode(tpi)) {
            tpi->regs[addr] = byte;
            tpi->last_port_c = port_output(tpi, TPI_PRC, TPI_DDRC);
            tpi->cb.store_port_c(tpi, tpi->last_port_c);
        } else if (addr == TPI_PRC) {
            // A store can only clear latch bits, where the byte has a 0: 0xF7 drops I3 and keeps
            // the others.
            tpi->regs[TPI_PRC] &= byte;
        } else {
            tpi->regs[TPI_DDRC] = byte;
            // Raises inputs that latched while masked. Going down from I4 lets the highest win in
            // both modes: with PRC 0x12, mask 0x1F and an empty AIR, I4 reaches the AIR and I1
            // only the stack.
            for (uint8_t bit = I4; bit != 0; bit >>= 1) {
                if (tpi->regs[TPI_PRC] & tpi->regs[TPI_DDRC] & bit) {
                    set_latch_bit(tpi, bit);
                }
            }
        }
        break;
    case TPI_CR:
        tpi->regs[TPI_CR] = byte;
        // Manual mode puts bit 4 on CA: 0x30 gives 1, 0x20 gives 0. Pulse mode idles high, and
        // handshake mode leaves the present level alone.
        if (byte & 0x20) {
            set_ca(tpi, (byte >> 4) & 1);
        } else if (byte & 0x10) {
            set_ca(tpi, 1);
        }
        if (byte & 0x80) {
            set_cb(tpi, (byte >> 6) & 1);
        } else if (byte & 0x40) {
            set_cb(tpi, 1);
        }
        break;
    default:  // TPI_AIR
        pop_irq_state(tpi);
        break;
    }
}

uint8_t read_register(tpi_context *tpi, int addr)
{
    switch (addr) {
    case TPI_PRA: {
        const uint8_t byte = tpi->cb.read_port_a(tpi);
        if (!(tpi->regs[TPI_CR] & 0x20)) {
            set_ca(tpi, 0);
            if ((tpi->regs[TPI_CR] & TPI_CR_CA) == 0x10) {
                set_ca(tpi, 1);
            }
        }
        return byte;
    }
    case TPI_PRB:
        return tpi->cb.read_port_b(tpi);
    case TPI_PRC:
        if (interrupt_mode(tpi)) {
            // Bit 5 tells whether the AIR is active and bits 6 and 7 read as 1: latch 0x09 with an
            // active AIR gives 0xE9.
            return static_cast<uint8_t>((tpi->regs[TPI_PRC] & 0x1F) | 0xC0 |
                                        (tpi->regs[TPI_AIR] != 0 ? 0x20 : 0));
        }
        return tpi->cb.read_port_c(tpi);
    case TPI_AIR:
        return push_irq_state(tpi);
    default:
        return tpi->regs[addr];
    }
}

struct module_values {
    uint8_t regs[8] = {};
    uint8_t stack = 0;
    uint8_t lines = 0;  // bit 7 CA, bit 6 CB
};

void module_fields(snapshot_io &io, module_values &v)
{
    io.bytes(v.regs).byte(v.stack).byte(v.lines);
}

void restore(tpi_context *tpi, const module_values &v)
{
    for (int i = 0; i < 8; i++) {
        tpi->regs[i] = v.regs[i];
    }
    tpi->irq_stack = v.stack;
    tpi->last_port_a = port_output(tpi, TPI_PRA, TPI_DDRA);
    tpi->cb.restore_port_a(tpi, tpi->last_port_a);
    tpi->last_port_b = port_output(tpi, TPI_PRB, TPI_DDRB);
    tpi->cb.restore_port_b(tpi, tpi->last_port_b);
    // In interrupt mode PRC and DDRC hold the latch and the mask, so there is no port C output to
    // hand over.
    if (!interrupt_mode(tpi)) {
        tpi->last_port_c = port_output(tpi, TPI_PRC, TPI_DDRC);
        tpi->cb.restore_port_c(tpi, tpi->last_port_c);
    }
    set_ca(tpi, (v.lines >> 7) & 1);
    set_cb(tpi, (v.lines >> 6) & 1);
    tpi->cb.restore_int(tpi->interrupt_source, line_value(tpi));
}

}  // namespace

void tpi_context_clear(tpi_context *tpi)
{
    tpi->inputs_seen_low = 0;
    tpi->irq_stack = 0;
    tpi->last_read = 0;
}

void tpi_context_free(tpi_context *tpi)
{
    if (tpi == nullptr) {
        return;
    }
    mem_free(tpi->owner_data);
    delete tpi;
}

void tpi_reset(tpi_context *tpi)
{
    for (uint8_t &reg : tpi->regs) {
        reg = 0;
    }
    // Every input counts as low, so a first level of 0 does nothing and a first non-zero level is
    // a rise.
    tpi->inputs_seen_low = 0xFF;
    tpi->irq_stack = 0;
    tpi->cb.set_int(tpi->interrupt_source, 0);
    tpi->last_port_a = 0xFF;
    tpi->last_port_b = 0xFF;
    tpi->last_port_c = 0xFF;
    set_ca(tpi, 0);
    set_cb(tpi, 0);
    tpi->cb.reset(tpi);
}

void tpi_store(tpi_context *tpi, uint16_t addr, uint8_t byte)
{
    const int reg = addr & 7;
    // The value comes in as an argument because a read-modify-write instruction stores twice,
    // first last_read and then byte.
    chip_store(tpi->clk_ptr, tpi->rmw_flag, tpi->last_read, byte,
               [tpi, reg](uint8_t value) { store_register(tpi, reg, value); });
}

uint8_t tpi_read(tpi_context *tpi, uint16_t addr)
{
    tpi->last_read = read_register(tpi, addr & 7);
    return tpi->last_read;
}

uint8_t tpi_peek(tpi_context *tpi, uint16_t addr) { return tpi_read(tpi, addr); }

void tpi_signal(tpi_context *tpi, int input, int level)
{
    if (input < 0 || input >= INPUT_COUNT) {
        return;
    }
    const uint8_t bit = static_cast<uint8_t>(1 << input);
    // I3 and I4 latch on the level their edge select names; I0-I2 on the
    // rise.
    const uint8_t falling_edge = static_cast<uint8_t>(((tpi->regs[TPI_CR] & TPI_CR_IE3) ? I3 : 0) |
                                                      ((tpi->regs[TPI_CR] & TPI_CR_IE4) ? I4 : 0));
    // The seen-low bit turns levels into edges, and a repeated level returns early. With
    // TPI_CR_IE3 set, I3 latches on its way to 0 and its rise is merely recorded.
    if (level == 0) {
        if (tpi->inputs_seen_low & bit) {
            return;
        }
        if (falling_edge & bit) {
            latch_input(tpi, bit);
        }
        tpi->inputs_seen_low |= bit;
    } else {
        if (!(tpi->inputs_seen_low & bit)) {
            return;
        }
        if (!(falling_edge & bit)) {
            latch_input(tpi, bit);
        }
        tpi->inputs_seen_low &= static_cast<uint8_t>(~bit);
    }
}

void tpi_set_input_seen_low(tpi_context *tpi, int input, int flag)
{
    if (input < 0 || input >= INPUT_COUNT) {
        return;
    }
    // This latches nothing, but it decides whether the next tpi_signal counts as an edge.
    const uint8_t bit = static_cast<uint8_t>(1 << input);
    if (flag) {
        tpi->inputs_seen_low |= bit;
    } else {
        tpi->inputs_seen_low &= static_cast<uint8_t>(~bit);
    }
}

int tpi_snapshot_write_module(tpi_context *tpi, snapshot *s)
{
    module_values v;
    for (int i = 0; i < 8; i++) {
        v.regs[i] = tpi->regs[i];
    }
    v.stack = tpi->irq_stack;
    v.lines = static_cast<uint8_t>((tpi->ca_state ? 0x80 : 0) | (tpi->cb_state ? 0x40 : 0));
    auto io = snapshot_io::create(s, tpi->name.c_str(), SNAPSHOT_MAJOR, SNAPSHOT_MINOR);
    module_fields(io, v);
    return io.close();
}

int tpi_snapshot_read_module(tpi_context *tpi, snapshot *s)
{
    tpi->cb.restore_int(tpi->interrupt_source, 0);
    auto io = snapshot_io::open(s, tpi->name.c_str());
    // Only the major number is compared; another minor is read with the same field list.
    if (io.missing() || io.major() != SNAPSHOT_MAJOR) {
        io.fail();
        io.close();
        return -1;
    }
    module_values v;
    module_fields(io, v);
    // A short module restores nothing: half a chip is worse than the old one.
    if (io.ok()) {
        restore(tpi, v);
    }
    return io.close();
}
