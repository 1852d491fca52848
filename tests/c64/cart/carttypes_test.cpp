// The cartridge types as a program sees them: after the machine's power-on,
// stores and reads through the memory map, and what they switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cart/cartport.h"
#include "c64/cart/cartridge.h"
#include "core/interrupt.h"
#include "support/cartridge_fixture.h"

namespace {

// The image: its 8 KB bank number in the high nibble, the offset in the low
// one, so a byte tells where it came from.
uint8_t img(unsigned offset)
{
    // Offset 5 * 0x2000 + 0x1F03 = 0xBF03 gives 0x53: shifted right by 13 it is 5, and the low
    // nibble is 3. Offsets 16 apart within a bank give the same byte, so a read tells the bank and
    // the last hex digit of the address, no more.
    return static_cast<uint8_t>(((offset >> 13) & 15) << 4 | (offset & 15));
}

// The bytes count from the start of the whole image and not of the vector, so a chip cut out at
// 0x4000 begins with 0x20 and still names its bank.
std::vector<uint8_t> image(size_t offset, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = img(static_cast<unsigned>(offset + i));
    }
    return bytes;
}

// How the test makes the cartridge's file.
enum class layout {
    raw,          // the image as it stands
    banks_8kb,    // CRT: chip n is bank n, 8 KB at $8000
    units_16kb,   // CRT: chip n is bank n, 16 KB at $8000
    low_high,     // CRT: 8 KB at $8000, 8 KB at $A000
    single_8kb,   // CRT: one chip of 8 KB
    single_16kb,  // CRT: one chip of 16 KB
    zaxxon,       // CRT: 8 KB at $8000, ROMH banks 0 and 1 at $A000
    folded,       // CRT: type 7's banks 0, 1, 8 and 9 (its banks 0-3)
};

// The size counts for raw, banks_8kb and units_16kb; the other layouts have fixed chips and their
// cases pass 0. A raw file has no header, so it leaves from inside the switch, while the CRT
// layouts gather chips and share the return at the end.
std::vector<uint8_t> cartridge_file(int type, layout l, size_t size)
{
    std::vector<crt_chip> chips;
    switch (l) {
    case layout::raw:
        return image(0, size);
    case layout::banks_8kb:
        for (size_t n = 0; n * 0x2000 < size; n++) {
            chips.push_back({static_cast<uint16_t>(n), 0x8000, image(n * 0x2000, 0x2000)});
        }
        break;
    case layout::units_16kb:
        for (size_t n = 0; n * 0x4000 < size; n++) {
            chips.push_back({static_cast<uint16_t>(n), 0x8000, image(n * 0x4000, 0x4000)});
        }
        break;
    case layout::low_high:
        chips = {{0, 0x8000, image(0, 0x2000)}, {0, 0xA000, image(0x2000, 0x2000)}};
        break;
    case layout::single_8kb:
        chips = {{0, 0x8000, image(0, 0x2000)}};
        break;
    case layout::single_16kb:
        chips = {{0, 0x8000, image(0, 0x4000)}};
        break;
    case layout::zaxxon:
        // ROMH bank 0 takes the image from 0x2000 and bank 1 from 0x4000. A read at $A000
        // therefore gives 0x10 or 0x20, depending on the bank switched in.
        chips = {{0, 0x8000, image(0, 0x2000)},
                 {0, 0xA000, image(0x2000, 0x2000)},
                 {1, 0xA000, image(0x4000, 0x2000)}};
        break;
    case layout::folded:
        chips = {{0, 0x8000, image(0, 0x2000)},
                 {1, 0x8000, image(0x2000, 0x2000)},
                 {8, 0x8000, image(0x4000, 0x2000)},
                 {9, 0x8000, image(0x6000, 0x2000)}};
        break;
    }
    return crt_file(type, chips);
}

// The ops store and read go through the memory map and can switch the cartridge. The ops poke_ram
// and ram touch the cartridge's RAM array directly, mode and nmi look at the state, and the last
// three are events that come from outside the map.
enum class op { store, read, read_image, mode, nmi, poke_ram, ram, freeze, take_nmi, cpu_reset };

// The op decides what the fields mean: address is an offset into the cartridge's RAM for poke_ram
// and ram, and stays 0 where there is nothing to address; value is an image offset for read_image.
struct step {
    op what;
    uint16_t address;
    int value;
};

constexpr step st(uint16_t address, int value) { return {op::store, address, value}; }
// A read is also an action: several types switch mode or bank when an I/O page is read, so the
// place of a read among the steps matters even where it gives just the open bus.
constexpr step rd(uint16_t address, int value) { return {op::read, address, value}; }
// The read gives the image's byte at this offset.
constexpr step rd_img(uint16_t address, int offset) { return {op::read_image, address, offset}; }
// GAME and EXROM: 0 8 KB, 1 16 KB, 2 off, 3 Ultimax.
constexpr step is_mode(int mode) { return {op::mode, 0, mode}; }
constexpr step nmi_held(int held) { return {op::nmi, 0, held}; }
// The offset counts through the whole cartridge RAM: 0x2000 is the first byte of its second 8 KB,
// which shows whether a RAM bank was switched.
constexpr step poke_ram(uint16_t offset, int value) { return {op::poke_ram, offset, value}; }
// Looks at the RAM behind the map, so a store that ended up in the machine's own memory does not
// pass for one that reached the cartridge.
constexpr step ram_is(uint16_t offset, int value) { return {op::ram, offset, value}; }
constexpr step freeze() { return {op::freeze, 0, 0}; }
// What the CPU does of the machine around taking an NMI and a reset.
constexpr step take_nmi() { return {op::take_nmi, 0, 0}; }
constexpr step cpu_reset() { return {op::cpu_reset, 0, 0}; }

// No image here has more than eight 8 KB banks, so img() gives at most 0x7F and an open-bus read
// cannot be taken for ROM.
constexpr uint8_t OPEN_BUS = 0xFF;  // no VIC-II fetched anything here

// The steps share one powered-up cartridge and run in order, each from the state the ones before
// it left. The type is both what goes into the file or the attach call and what must be active
// afterwards.
struct type_case {
    const char *what;
    int type;
    layout file_layout;
    size_t size;
    std::vector<step> steps;
};

// Bank numbers in the steps follow from the bits stored. For Retro Replay 0x88 has bit 7 set,
// worth 4, and 01 in bits 4-3, worth 1, which makes bank 5; the read at $9FFF then expects offset
// 0xBFFF, byte 0x5F. An is_mode at the head of a case checks the mode the type powers up in, and
// one after a read or store checks whether that access switched it. The same mode before and after
// a store shows that the register did not react.
const type_case cases[] = {
    // First, while the Action Replay's register flag is at its start value
    // (clear), which is what the Atomic Power's I/O-2 window waits for.
    {"Atomic Power: 0x22 maps RAM at $A000 in Ultimax mode; its I/O-2 waits for a flag",
     CARTRIDGE_ATOMIC_POWER,
     layout::raw,
     0x8000,
     {is_mode(0), rd(0xDF00, OPEN_BUS), rd(0xDE00, OPEN_BUS), st(0xDE00, 0x22), is_mode(3),
      st(0xA005, 0x42), ram_is(0x0005, 0x42), rd(0xA005, 0x42), rd(0xE005, 0x42), st(0xDE00, 0x03),
      rd(0xA005, 0x55), rd_img(0xE005, 0x0005)}},

    {"Retro Replay: a second $DE01 store changes nothing",
     CARTRIDGE_RETRO_REPLAY,
     layout::raw,
     0x10000,
     {st(0xDE01, 0x02), st(0xDE01, 0x44), rd(0xDE01, 0x02), rd(0xDF00, img(0x1F00))}},
    {"Retro Replay: $DE00 with bit 2 makes the registers dead until a reset",
     CARTRIDGE_RETRO_REPLAY,
     layout::raw,
     0x10000,
     {st(0xDE00, 0x24), is_mode(0), st(0xDE00, 0x02), is_mode(0), rd(0xDE00, OPEN_BUS),
      rd(0xDF00, OPEN_BUS), st(0xDF00, 0x99), ram_is(0x1F00, 0xFF), cpu_reset(), st(0xDE00, 0x02),
      is_mode(2)}},
    {"Retro Replay: bank 5 from bit 7 and bits 4-3",
     CARTRIDGE_RETRO_REPLAY,
     layout::raw,
     0x10000,
     {st(0xDE00, 0x88), rd_img(0x8000, 5 * 0x2000 + 0), rd_img(0x9FFF, 5 * 0x2000 + 0x1FFF),
      rd(0xDE00, 0x88), rd_img(0xDF03, 5 * 0x2000 + 0x1F03)}},
    {"Retro Replay: compatible with the RAM expansion unit, which is off",
     CARTRIDGE_RETRO_REPLAY,
     layout::raw,
     0x10000,
     {st(0xDE01, 0x40), rd(0xDF00, 0x00), rd(0xDE01, 0x40), st(0xDE00, 0x20), st(0xDE10, 0x66),
      rd(0xDE10, 0x66), ram_is(0x1E10, 0x66), st(0xDF00, 0x11), ram_is(0x1F00, 0xFF)}},
    {"Retro Replay: RAM in the I/O-2 window and at ROML, banked only by $DE01",
     CARTRIDGE_RETRO_REPLAY,
     layout::raw,
     0x10000,
     {st(0xDE00, 0x28), st(0xDF05, 0x77), ram_is(0x1F05, 0x77), poke_ram(0x2000, 0x12),
      rd(0x8000, 0x12), rd(0xDE02, 0x00), st(0xDE01, 0x0A), st(0xDF06, 0x78),
      ram_is(0x3F06, 0x78)}},
    {"Action Replay: $DE00 = 0x04 disables the register, so 0x02 changes nothing",
     CARTRIDGE_ACTION_REPLAY,
     layout::raw,
     0x8000,
     {st(0xDE00, 0x04), is_mode(0), st(0xDE00, 0x02), is_mode(0), rd(0xDE00, OPEN_BUS), cpu_reset(),
      st(0xDE00, 0x02), is_mode(2)}},
    {"Super Snapshot V4: $DF01 = 0xFF after power-on gives Ultimax with RAM",
     CARTRIDGE_SUPER_SNAPSHOT_V4,
     layout::raw,
     0x8000,
     {is_mode(1), rd_img(0x8000, 0x4000), poke_ram(0x0000, 0x5A), st(0xDF01, 0xFF), is_mode(3),
      rd(0x8000, 0x5A), rd(0xDF01, 0xFF)}},
    {"Zaxxon: a read in $9000-$9FFF switches $A000 to the second ROMH bank",
     CARTRIDGE_ZAXXON,
     layout::zaxxon,
     0,
     {rd_img(0xA000, 0x2000), rd_img(0x9000, 0x1000), rd_img(0xA000, 0x4000),
      rd_img(0x8FFF, 0x0FFF), rd_img(0xA001, 0x2001)}},
    {"Type 15: the address selects the bank",
     CARTRIDGE_TYPE_15,
     layout::banks_8kb,
     0x10000,
     {is_mode(0), st(0xDE05, 0x00), rd_img(0x8000, 5 * 0x2000), st(0xDE02, 0x05),
      rd_img(0x8000, 2 * 0x2000)}},
    {"Type 19: the value selects the bank",
     CARTRIDGE_TYPE_19,
     layout::banks_8kb,
     0x10000,
     {is_mode(0), st(0xDE00, 0x05), rd_img(0x8000, 5 * 0x2000), st(0xDE03, 0x02),
      rd_img(0x8000, 2 * 0x2000), st(0xDE00, 0x80), is_mode(2)}},

    // Each other type's reactions to its I/O pages.
    {"Action Replay: RAM or ROM in the I/O-2 window",
     CARTRIDGE_ACTION_REPLAY,
     layout::banks_8kb,
     0x8000,
     {st(0xDE00, 0x20), st(0xDF10, 0x5A), rd(0xDF10, 0x5A), st(0xDE00, 0x08),
      rd_img(0xDF10, 0x2000 + 0x1F10), rd_img(0x8001, 0x2001)}},
    {"Action Replay: the freeze enters Ultimax mode with RAM, bit 6 releases the NMI",
     CARTRIDGE_ACTION_REPLAY,
     layout::raw,
     0x8000,
     {st(0xDE00, 0x04), freeze(), is_mode(3), nmi_held(1), poke_ram(0x0001, 0x31), rd(0x8001, 0x31),
      st(0xDE00, 0x40), nmi_held(0), is_mode(0)}},
    {"KCS Power: I/O-1 reads give 8 KB, stores 16 KB; I/O-2 bit 7 reads Ultimax",
     CARTRIDGE_KCS_POWER,
     layout::low_high,
     0,
     {is_mode(0), st(0xDE00, 0x00), is_mode(1), rd_img(0xDE05, 0x1E05), is_mode(0),
      poke_ram(0x1F80, 0x3C), rd(0xDF80, 0x3C), is_mode(3), st(0xDF00, 0x11), is_mode(3),
      ram_is(0x1F00, 0x11), rd(0xDF00, 0x11), is_mode(3), st(0xDE00, 0), st(0xDF01, 0x12),
      is_mode(1)}},
    {"Final V3: $DFFF banks, switches and raises the NMI",
     CARTRIDGE_FINAL_V3,
     layout::units_16kb,
     0x10000,
     {is_mode(1), st(0xDFFE, 0x30), is_mode(1), st(0xDFFF, 0x12), is_mode(3), nmi_held(1),
      rd_img(0xE000, 2 * 0x4000 + 0x2000), rd_img(0xDE05, 2 * 0x4000 + 0x1E05), st(0xDFFF, 0x40),
      nmi_held(0), is_mode(1), rd_img(0x8000, 0), rd_img(0xA000, 0x2000), st(0xDFFF, 0x33),
      is_mode(2)}},
    {"Type 4: I/O-1 reads give 8 KB mode, stores 16 KB",
     CARTRIDGE_TYPE_4,
     layout::low_high,
     0,
     {is_mode(1), rd(0xDE00, OPEN_BUS), is_mode(0), st(0xDE00, 0), is_mode(1),
      rd_img(0xA000, 0x2000)}},
    {"Type 5: $DE00 selects both banks from the ROML store",
     CARTRIDGE_TYPE_5,
     layout::banks_8kb,
     0x10000,
     {is_mode(1), rd_img(0x8000, 0), st(0xDE00, 0x03), rd_img(0x8000, 3 * 0x2000),
      rd_img(0xA000, 3 * 0x2000), is_mode(1)}},
    {"Type 7: $DE00 folds its value into the bank",
     CARTRIDGE_TYPE_7,
     layout::folded,
     0,
     {is_mode(1), st(0xDE00, 0x09), rd_img(0x8000, 3 * 0x2000), st(0xDE00, 0x04),
      rd_img(0x8000, 1 * 0x2000)}},
    {"Expert on: an NMI takes it into Ultimax mode, I/O-1 out again",
     CARTRIDGE_EXPERT,
     layout::single_8kb,
     0,
     {is_mode(2), take_nmi(), is_mode(3), rd_img(0xE005, 0x0005), rd_img(0x8006, 0x0006),
      st(0x8006, 0x42), rd(0xE006, 0x42), rd(0xDE00, 0x00), is_mode(2)}},
    {"Expert on: a reset starts in Ultimax mode",
     CARTRIDGE_EXPERT,
     layout::single_8kb,
     0,
     {is_mode(2), cpu_reset(), is_mode(3), st(0xDE00, 0), is_mode(2)}},
    {"Super Games: I/O-2 stores select bank and mode",
     CARTRIDGE_SUPER_GAMES,
     layout::units_16kb,
     0x10000,
     {is_mode(0), st(0xDF00, 0x06), is_mode(0), rd_img(0x8000, 2 * 0x4000), st(0xDF00, 0x01),
      is_mode(1), rd_img(0xA000, 1 * 0x4000 + 0x2000), st(0xDF00, 12), is_mode(2)}},
    {"Epyx Fastload: reading $DF38 switches the ROM out, $DF18 in",
     CARTRIDGE_EPYX_FASTLOAD,
     layout::single_8kb,
     0,
     {is_mode(0), rd_img(0xDF38, 0x1F38), is_mode(2), rd_img(0xDF18, 0x1F18), is_mode(0),
      rd_img(0xDF20, 0x1F20), is_mode(0)}},
    {"Type 11: an I/O-2 read gives 8 KB mode",
     CARTRIDGE_WESTERMANN,
     layout::raw,
     0x4000,
     {is_mode(1), rd_img(0xA000, 0x2000), rd(0xDF00, OPEN_BUS), is_mode(0)}},
    {"Type 12: I/O-2 reads below $DFC0 switch it off, above on",
     CARTRIDGE_TYPE_12,
     layout::single_8kb,
     0,
     {is_mode(0), rd(0xDFBF, 0x00), is_mode(2), rd(0xDFC0, 0x00), is_mode(0)}},
    {"Final V1: I/O-1 switches it off and releases the NMI, I/O-2 on",
     CARTRIDGE_FINAL_V1,
     layout::single_16kb,
     0,
     {is_mode(1), freeze(), is_mode(3), nmi_held(1), rd_img(0xDE05, 0x1E05), is_mode(2),
      nmi_held(0), rd_img(0xDF05, 0x1F05), is_mode(1), st(0xDE00, 0), is_mode(2), st(0xDF00, 0),
      is_mode(1)}},
    {"Magic Formel: ROMH bank, RAM page and off through I/O-2, which reads as open bus",
     CARTRIDGE_MAGIC_FORMEL,
     layout::banks_8kb,
     0x10000,
     {is_mode(3), rd_img(0xE000, 0), st(0xDF05, 0), rd_img(0xE000, 5 * 0x2000), st(0xDF83, 0),
      st(0xDE10, 0x99), ram_is(0x0310, 0x99), rd(0xDE10, 0x99), st(0x8000, 0x44), rd(0x8000, 0x44),
      rd(0xDF00, OPEN_BUS), st(0xDF11, 0), is_mode(2), rd(0xDF00, OPEN_BUS)}},
    {"Type 16: I/O-1 stores give 16 KB mode, I/O-2 stores off",
     CARTRIDGE_TYPE_16,
     layout::single_16kb,
     0,
     {is_mode(1), rd_img(0xDE05, 0x1E05), rd_img(0xDF06, 0x1F06), st(0xDF00, 0), is_mode(2),
      st(0xDE00, 0), is_mode(1)}},
    {"Type 17: an I/O-1 read selects the bank by its address",
     CARTRIDGE_TYPE_17,
     layout::banks_8kb,
     0x10000,
     {is_mode(0), rd_img(0x8000, 0), rd(0xDE03, OPEN_BUS), rd_img(0x8000, 3 * 0x2000)}},
    {"Super Snapshot V4: $DF00 values, RAM in I/O-1",
     CARTRIDGE_SUPER_SNAPSHOT_V4,
     layout::raw,
     0x8000,
     {st(0xDF00, 0x00), is_mode(3), st(0xDF00, 0x06), is_mode(1), rd_img(0x8000, 0x4000),
      rd_img(0xA000, 0x6000), rd_img(0xDF10, 0x4000 + 0x1F10), st(0xDE20, 0x21), rd(0xDE20, 0x21),
      ram_is(0x1E20, 0x21), st(0xDF00, 0x01), is_mode(0)}},
    {"Super Snapshot V5: $DE00 bits select mode, bank and RAM bank",
     CARTRIDGE_SUPER_SNAPSHOT_V5,
     layout::raw,
     0x10000,
     {is_mode(1), st(0xDE00, 0x00), is_mode(3), poke_ram(0x0000, 0x21), rd(0x8000, 0x21),
      st(0xDE01, 0x16), is_mode(1), rd_img(0x8000, 3 * 0x4000), rd_img(0xDE05, 3 * 0x4000 + 0x1E05),
      st(0xDE00, 0x04), is_mode(3), poke_ram(0x2000, 0x22), rd(0x8000, 0x22), st(0xDE02, 0x02),
      is_mode(3)}},
};

class CartridgeTypes : public CartridgeFixture {};

// One test runs the whole table in one process, and what an attach and a power-up leave alone
// carries over from case to case. Order can therefore matter: a new case that relies on a start
// value has to stand before those that change it.
TEST_F(CartridgeTypes, EachTypeAnswersItsPagesAndSwitchesAsItsHardwareDoes)
{
    start();
    for (const type_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = cartridge_file(c.type, c.file_layout, c.size);
        // A raw file cannot say what it is, so its type goes into the call. A CRT file is attached
        // as CARTRIDGE_CRT, and its type has to come out of the header.
        const int attach_type = c.file_layout == layout::raw ? c.type : CARTRIDGE_CRT;
        // A refused file ends the test here, as the steps would otherwise run against no cartridge
        // or the wrong one; the log goes into the message.
        ASSERT_EQ(cartridge_attach_file(attach_type, file("cartridge", bytes).c_str()), 0)
            << log_text();
        ASSERT_EQ(cartridge_get_active_type(), c.type);
        // The machine powers up with it.
        mem_powerup();
        mem_build_config_tables();
        int n = 0;
        for (const step &s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            switch (s.what) {
            case op::store:
                mem_store(s.address, static_cast<uint8_t>(s.value));
                break;
            case op::read:
                // EXPECT_EQ evaluates its arguments once, so the read happens once; a second one
                // could switch the cartridge again. A wrong value does not stop the steps, so a
                // later failure may follow from an earlier one.
                EXPECT_EQ(mem_read(s.address), s.value) << std::hex << s.address;
                break;
            case op::read_image:
                // The step holds an offset, which img() turns into the expected byte: 3 * 0x4000 +
                // 0x1E05 is 0xDE05, in 8 KB bank 6, so 0x65.
                EXPECT_EQ(mem_read(s.address), img(static_cast<unsigned>(s.value)))
                    << std::hex << s.address;
                break;
            case op::mode:
                EXPECT_EQ(mode(), s.value);
                break;
            case op::nmi:
                EXPECT_EQ(maincpu_int_status->nnmi, s.value);
                break;
            case op::poke_ram:
                mem_cartridge_ram[s.address] = static_cast<uint8_t>(s.value);
                break;
            case op::ram:
                EXPECT_EQ(mem_cartridge_ram[s.address], s.value) << std::hex << s.address;
                break;
            case op::freeze:
                cartridge_press_freeze();
                // Three cycles pass so that whatever the press has set going is done before the
                // next step, which expects Ultimax mode and one NMI.
                run_cycles(3);
                break;
            case op::take_nmi:
                // A type that sets no NMI trap would leave a null pointer to call, so the test
                // stops here instead.
                ASSERT_NE(maincpu_int_status->nmi_trap_func, nullptr);
                // The trap is run by hand and no NMI is raised, so a change of mode after it is
                // the trap's work alone.
                maincpu_int_status->nmi_trap_func();
                break;
            case op::cpu_reset:
                // Unlike the NMI trap this one is optional: a type without it just gets the plain
                // reset. It runs first, before the interrupt status is cleared and the machine is
                // reset.
                if (maincpu_int_status->reset_trap_func != nullptr) {
                    maincpu_int_status->reset_trap_func();
                }
                interrupt_status_reset(maincpu_int_status);
                machine_reset();
                break;
            }
        }
        // Let go after each case, whether or not it pressed the button, so that the next cartridge
        // does not start with it held down.
        cartridge_release_freeze();
    }
}

}  // namespace
