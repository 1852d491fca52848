// The IEEE-488 interface cartridge's 6525 TPI: port A carries the bus's
// handshake lines and ATN, port B its data byte, port C bit 3 the EXROM
// line that maps the cartridge ROM in and out.
#include "c64/cart/tpi.h"

#include "c64/cart/cartridge.h"
#include "c64/chips/tpi.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/log.h"
#include "services/drive.h"
#include "services/ieee488.h"

namespace {

// Port A bits (an output bit 0 pulls its line).
constexpr uint8_t PA_TALK_ENABLE = 0x01;
constexpr uint8_t PA_DIRECTION = 0x02;  // 1: the computer talks
constexpr uint8_t PA_ATN = 0x08;
constexpr uint8_t PA_DAV = 0x10;
constexpr uint8_t PA_EOI = 0x20;
constexpr uint8_t PA_NDAC = 0x40;
constexpr uint8_t PA_NRFD = 0x80;
constexpr uint8_t PC_EXROM = 0x08;

// One instance serves the whole module: the port callbacks get the chip as an argument, while the
// ieee488_tpi_ functions reach it through state.tpi.
struct interface_state {
    tpi_context *tpi = nullptr;
    int talk_enable = 1;
    int direction = 1;
    uint8_t port_a = 0xFF;  // the port A output the lines follow
};
interface_state state = {};

// Acts for the computer alone: releasing passes a keep-others mask, so a line another device holds
// down stays down.
void pull_or_release(void (*pull)(uint8_t), void (*release)(uint8_t), bool pulled)
{
    if (pulled) {
        pull(IEEE488_COMPUTER);
    } else {
        release(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    }
}

// Drives the lines without comparing with the previous byte. Byte 0xF6 has bits 0 and 3 clear and
// bit 1 set: the computer talks, DAV and EOI are released and ATN is asserted; 0xF7 leaves ATN
// released because bit 0 is set.
void apply_port_a(tpi_context *tpi, uint8_t byte)
{
    state.port_a = byte;
    state.talk_enable = (byte & PA_TALK_ENABLE) != 0;
    state.direction = (byte & PA_DIRECTION) != 0;
    // store_port_b puts out 0xFF while the computer listens, so a turn to talking has to bring the
    // port B byte onto the bus here.
    cpu_set_bus(state.direction ? tpi->last_port_b : 0xFF);
    if (state.direction) {
        // NRFD and NDAC belong to the listener; a pull left over from listening would stall the
        // computer's own transfer.
        clr_nrfd(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
        clr_ndac(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
        pull_or_release(set_dav, clr_dav, !(byte & PA_DAV));
        pull_or_release(set_eoi, clr_eoi, !(byte & PA_EOI));
    } else {
        pull_or_release(set_nrfd, clr_nrfd, !(byte & PA_NRFD));
        pull_or_release(set_ndac, clr_ndac, !(byte & PA_NDAC));
        clr_dav(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
        clr_eoi(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    }
    cpu_set_atn(!state.talk_enable && !(byte & PA_ATN));
}

void store_port_a(tpi_context *tpi, uint8_t byte)
{
    // The comparison holds only while state.port_a matches what the lines were last given, which
    // is why reset sets it too.
    if (byte != state.port_a) {
        apply_port_a(tpi, byte);
    }
}

void store_port_b(tpi_context *, uint8_t byte) { cpu_set_bus(state.direction ? byte : 0xFF); }

void store_port_c(tpi_context *, uint8_t byte)
{
    // The line is active low: bit 3 set asserts EXROM.
    mem_set_exrom(byte & PC_EXROM ? 0 : 1);
}

// Input bits from the pins, output bits from the latch.
uint8_t port_value(const tpi_context *tpi, int data, int direction, uint8_t pins)
{
    // With pins 0xBF, direction 0x0F and latch 0x05 this gives 0xB0 | 0x05 = 0xB5.
    return static_cast<uint8_t>((pins & ~tpi->regs[direction]) |
                                (tpi->regs[data] & tpi->regs[direction]));
}

uint8_t read_port_a(tpi_context *tpi)
{
    // The drives must have run up to the present CPU clock, or the handshake lines would show an
    // earlier moment.
    drive_catch_up_all(maincpu_clk);
    const ieee488_bus_lines &lines = ieee488_lines();
    uint8_t pins = 0xFF;
    // Only the lines the other side drives are sampled; the rest read 1. Talking with NRFD and
    // NDAC both pulled gives 0x3F.
    if (state.direction) {
        pins &= static_cast<uint8_t>(lines.nrfd ? ~PA_NRFD : 0xFF);
        pins &= static_cast<uint8_t>(lines.ndac ? ~PA_NDAC : 0xFF);
    } else {
        pins &= static_cast<uint8_t>(lines.dav ? ~PA_DAV : 0xFF);
        pins &= static_cast<uint8_t>(lines.eoi ? ~PA_EOI : 0xFF);
    }
    if (state.talk_enable && lines.atn) {
        pins &= static_cast<uint8_t>(~PA_ATN);
    }
    return port_value(tpi, TPI_PRA, TPI_DDRA, pins);
}

uint8_t read_port_b(tpi_context *tpi)
{
    drive_catch_up_all(maincpu_clk);
    return port_value(tpi, TPI_PRB, TPI_DDRB, state.direction ? 0xFF : ieee488_lines().data);
}

uint8_t read_port_c(tpi_context *tpi) { return port_value(tpi, TPI_PRC, TPI_DDRC, 0xFF); }

void reset(tpi_context *)
{
    cpu_set_atn(0);
    clr_ndac(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    clr_nrfd(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    clr_dav(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    clr_eoi(IEEE488_KEEP_OTHERS_THAN_COMPUTER);
    cpu_set_bus(0xFF);
    // These match the released lines above, so the next port A store is compared with the true
    // state.
    state.talk_enable = 1;
    state.direction = 1;
    state.port_a = 0xFF;
}

void no_port_c(tpi_context *, uint8_t) {}
void no_line(tpi_context *, int) {}
void no_interrupt(int, int) {}

}  // namespace

// The drives' side asks: IEEE-488 drive types need the bus this cartridge
// brings.
int ieee488_cartridge_attached() { return cartridge_get_active_type() == CARTRIDGE_IEEE488; }

void ieee488_tpi_context_setup()
{
    tpi_context *tpi = new tpi_context;
    tpi_context_clear(tpi);
    tpi->name = "TPI";
    tpi->clk_ptr = &maincpu_clk;
    tpi->rmw_flag = &maincpu_rmw_flag;
    // The entries are positional and must keep the order of the callback struct. The second port A
    // entry is apply_port_a, so that path drives the lines even for an unchanged byte.
    tpi->cb = {store_port_a, store_port_b, store_port_c, read_port_a, read_port_b,
               read_port_c,  apply_port_a, store_port_b, no_port_c,   reset,
               no_line,      no_line,      no_interrupt, no_interrupt};
    // Clears the pointer as well, so the new chip is entered afterwards.
    state = {};
    state.tpi = tpi;
}

void ieee488_tpi_context_free()
{
    tpi_context_free(state.tpi);
    state = {};
}

// Needs the context from setup, as do the calls below.
void ieee488_tpi_init() { state.tpi->log = log_open_channel(state.tpi->name.c_str()); }

void ieee488_tpi_reset() { tpi_reset(state.tpi); }

void ieee488_tpi_store(uint16_t address, uint8_t value)
{
    tpi_store(state.tpi, address & 7, value);
}

uint8_t ieee488_tpi_read(uint16_t address) { return tpi_read(state.tpi, address & 7); }

uint8_t ieee488_tpi_peek(uint16_t address) { return tpi_peek(state.tpi, address & 7); }
