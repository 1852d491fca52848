/*
 * Sorts each address in $D000-$DFFF into an area with area_of, and the read, peek and store
 * dispatchers switch on that area to call the chip that owns it. The two expansion pages have
 * handlers of their own, which ask on every access what is enabled, so a device switched on or off
 * counts from the next access. A read there is answered by the first claimant in a fixed order,
 * while a store can reach more than one device.
 */
#include "c64/c64io.h"

#include "c64/c64cia.h"
#include "c64/c64machine.h"
#include "c64/cart/acia.h"
#include "c64/cart/cartridge.h"
#include "c64/cart/reu.h"
#include "c64/cart/tfe.h"
#include "c64/emuid.h"
#include "c64/memory.h"
#include "sound/sid/sid.h"
#include "video/vicii/vicii.h"

namespace {

// The identification registers fill the end of I/O-2. emuid_read gets an offset from here, so
// $DFA0 becomes 0 and $DFFF becomes $5F.
constexpr uint16_t EMUID_START = 0xDFA0;

enum class io_area { vicii, sid, color_ram, cia1, cia2, io1, io2, none };

constexpr io_area area_of(uint16_t address)
{
    // The switch below looks at bits 8-11 alone, so without this test $1400 would pass for the
    // SID.
    if (address < 0xD000 || address >= 0xE000) {
        return io_area::none;
    }
    switch ((address >> 8) & 0x0F) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
        return io_area::vicii;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        return io_area::sid;
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
        return io_area::color_ram;
    case 0xC:
        return io_area::cia1;
    case 0xD:
        return io_area::cia2;
    case 0xE:
        return io_area::io1;
    default:
        return io_area::io2;
    }
}

}  // namespace

uint8_t colorram_read(uint16_t address)
{
    // The cell is ORed in unmasked, which relies on colorram_store keeping its upper four bits
    // clear. With $A7 on the bus and $0E in the cell the result is $AE.
    return static_cast<uint8_t>((vicii_get_phi1_byte(address) & 0xF0) |
                                mem_color_ram[address & 0x3FF]);
}

void colorram_store(uint16_t address, uint8_t value)
{
    mem_color_ram[address & 0x3FF] = value & 0x0F;
}

// The order of the tests is the priority: stereo SID, TFE, cartridge, ACIA, then the open bus.
// Only the first match is read, so a device further down sees no side effect from the access.
uint8_t mem_io1_read(uint16_t address)
{
    if (sid_stereo_window_contains(address)) {
        return sid_read_stereo_register(address);
    }
    if (tfe_is_enabled()) {
        return tfe_read(address & 0x0F);
    }
    if (cartridge_get_active_type() != CARTRIDGE_NONE) {
        return cartridge_read_io1(address);
    }
    if (c64_acia_de_enabled) {
        return acia_read(address & 0x03);
    }
    return vicii_get_phi1_byte(address);
}

void mem_io1_store(uint16_t address, uint8_t value)
{
    // Devices sharing the page all see the store.
    if (sid_stereo_window_contains(address)) {
        sid_write_stereo_register(address, value);
    }
    if (tfe_is_enabled()) {
        tfe_store(address & 0x0F, value);
    }
    if (cartridge_get_active_type() != CARTRIDGE_NONE) {
        cartridge_store_io1(address, value);
    }
    if (c64_acia_de_enabled) {
        acia_store(address & 0x03, value);
    }
}

uint8_t mem_io2_read(uint16_t address)
{
    if (sid_stereo_window_contains(address)) {
        return sid_read_stereo_register(address);
    }
    const int type = cartridge_get_active_type();
    // This cartridge decodes the expansion unit's page itself.
    if (type == CARTRIDGE_RETRO_REPLAY) {
        return cartridge_read_io2(address);
    }
    if (reu_is_enabled()) {
        return reu_read(address & 0x0F);
    }
    // Emulator identification answers only with no cartridge and no expansion unit, and only from
    // EMUID_START up; below that the page reads as the open bus.
    if (type == CARTRIDGE_NONE) {
        if (c64_emuid_enabled && address >= EMUID_START) {
            return emuid_read(static_cast<uint16_t>(address - EMUID_START));
        }
        return vicii_get_phi1_byte(address);
    }
    return cartridge_read_io2(address);
}

// The stereo SID takes its byte without ending the store. After it, Retro Replay, the expansion
// unit and any other cartridge exclude one another in the same order as in mem_io2_read.
void mem_io2_store(uint16_t address, uint8_t value)
{
    if (sid_stereo_window_contains(address)) {
        sid_write_stereo_register(address, value);
    }
    const int type = cartridge_get_active_type();
    if (type == CARTRIDGE_RETRO_REPLAY) {
        cartridge_store_io2(address, value);
        return;
    }
    if (reu_is_enabled()) {
        reu_store(address & 0x0F, value);
        return;
    }
    if (type != CARTRIDGE_NONE) {
        cartridge_store_io2(address, value);
    }
}

uint8_t mem_read_io(uint16_t address)
{
    switch (area_of(address)) {
    case io_area::vicii:
        return vicii_read_register(address);
    case io_area::sid:
        return sid_read_register(address);
    case io_area::color_ram:
        return colorram_read(address);
    case io_area::cia1:
        return cia1_read(address);
    case io_area::cia2:
        return cia2_read(address);
    case io_area::io1:
        return mem_io1_read(address);
    case io_area::io2:
        return mem_io2_read(address);
    default:
        return 0xFF;
    }
}

uint8_t mem_peek_io(uint16_t address)
{
    switch (area_of(address)) {
    case io_area::vicii:
        return vicii_inspect_register(address);
    case io_area::cia1:
        return cia1_peek(address);
    case io_area::cia2:
        return cia2_peek(address);
    // This condition repeats the priority of mem_io1_read, where the ACIA comes last. A claimant
    // added there has to be excluded here too, or a peek would show the ACIA's byte where a read
    // gives another device's.
    case io_area::io1:
        // The ACIA's reads clear its status; it answers only when no other
        // user of the page does.
        if (c64_acia_de_enabled && !sid_stereo_window_contains(address) && !tfe_is_enabled() &&
            cartridge_get_active_type() == CARTRIDGE_NONE) {
            return acia_peek(address & 0x03);
        }
        return mem_read_io(address);
    default:
        return mem_read_io(address);
    }
}

void mem_store_io(uint16_t address, uint8_t value)
{
    switch (area_of(address)) {
    case io_area::vicii:
        vicii_write_register(address, value);
        break;
    case io_area::sid:
        sid_write_register(address, value);
        break;
    case io_area::color_ram:
        colorram_store(address, value);
        break;
    case io_area::cia1:
        cia1_store(address, value);
        break;
    case io_area::cia2:
        cia2_store(address, value);
        break;
    case io_area::io1:
        mem_io1_store(address, value);
        break;
    case io_area::io2:
        mem_io2_store(address, value);
        break;
    default:
        break;
    }
}

void mem_get_screen_parameter(uint16_t *base, uint8_t *rows, uint8_t *columns)
{
    // The bank bits are inverted: %11 in the CIA selects bank 0 and %00 selects $C000. The upper
    // four bits of $D018 count steps of $400, so %11 with $14 gives $0400, and %00 with $84 gives
    // $E000. Peeks keep the query from disturbing either chip.
    const unsigned bank = (~cia2_peek(0xDD00) & 3u) << 14;
    *base = static_cast<uint16_t>(bank | ((vicii_inspect_register(0xD018) & 0xF0u) << 6));
    *rows = 25;
    *columns = 40;
}
