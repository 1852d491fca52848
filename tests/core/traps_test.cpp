/*
 * Checks the trap table against a 64K array that stands in for the ROM. Installing a trap compares
 * three check bytes and overwrites the first with 0x00, dispatching calls the handler for the
 * program counter, and uninstalling puts the first byte back. The ROM image, the write counter,
 * the list of handlers called and their result are globals shared with the callbacks, so SetUp
 * resets them for each test. The registry must exist before the "VirtualDevices" key is registered
 * and set.
 */
#include "core/traps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <array>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "support/scratch_files.h"

namespace {

// A KERNAL-sized ROM image; the traps see it through their reader and writer.
std::array<uint8_t, 0x10000> rom;
// Counts only writes made through rom_store. Tests that change rom directly leave it alone, so it
// measures what the trap code patched.
int rom_writes = 0;
// Names of the handlers in the order they ran.
std::vector<std::string> handled;
// What each handler returns: non-zero for served, zero to decline.
int handler_result = 1;

uint8_t rom_read(uint16_t address) { return rom[address]; }

void rom_store(uint16_t address, uint8_t value)
{
    rom[address] = value;
    rom_writes++;
}

int serve_listen()
{
    handled.push_back("listen");
    return handler_result;
}

int serve_newer()
{
    handled.push_back("newer");
    return handler_result;
}

int serve_tape()
{
    handled.push_back("tape");
    return handler_result;
}

// After the name come the trap address, the address where execution resumes, the check bytes, the
// handler and the ROM access functions.
const trap_definition listen = {"SerialListen", 0xED24,   0xEDAB,   {0x20, 0x97, 0xEE},
                                serve_listen,   rom_read, rom_store};
// Same address and check bytes as listen, but it resumes one byte later, so the program counter
// also tells which of the two was served.
const trap_definition listen_newer = {"SerialListenNewer", 0xED24,   0xEDAC,   {0x20, 0x97, 0xEE},
                                      serve_newer,         rom_read, rom_store};
const trap_definition tape = {"TapeFindHeader", 0xF72F,   0xF732,   {0x20, 0x41, 0xF8},
                              serve_tape,       rom_read, rom_store};

class TrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rom.fill(0xEA);
        // listen_newer needs no bytes of its own, as it shares those of listen.
        for (const trap_definition *t : {&listen, &tape}) {
            for (int i = 0; i < 3; i++) {
                rom[t->address + i] = t->check[i];
            }
        }
        rom_writes = 0;
        handled.clear();
        handler_result = 1;
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        trap_table_init();
        set_enabled(1);
    }
    void TearDown() override
    {
        trap_table_shutdown();
        resource_free_registry();
    }

    // An ASSERT needs a function returning void, and a failure here leaves only this helper, not
    // the calling test.
    static void set_enabled(int value)
    {
        ASSERT_EQ(resource_set_value("VirtualDevices", value), 0);
    }

    ScratchDir dir;
};

TEST_F(TrapTest, InstallPatchesAMatchingRomAndUninstallRestoresIt)
{
    EXPECT_EQ(trap_install(&listen), 0);
    EXPECT_EQ(rom[0xED24], 0x00);
    EXPECT_EQ(rom[0xED25], 0x97) << "only the first byte is replaced";
    EXPECT_EQ(trap_uninstall(&listen), 0);
    EXPECT_EQ(rom[0xED24], 0x20);
    // One write for the patch and one for the restore.
    EXPECT_EQ(rom_writes, 2);
}

TEST_F(TrapTest, AMismatchingRomIsLeftAloneWithAMessage)
{
    rom[0xED26] = 0xEF;  // another KERNAL version
    LogCapture log(dir.file("log.txt"));
    // A mismatch is reported in the log only; the result is still 0.
    EXPECT_EQ(trap_install(&listen), 0);
    EXPECT_EQ(log.text(),
              "Traps: Error - Incorrect checkbyte for trap `SerialListen'.  Not installed.\n");
    EXPECT_EQ(rom_writes, 0);
    EXPECT_EQ(rom[0xED24], 0x20);

    // Still listed: taking it out finds no trap opcode to restore.
    EXPECT_EQ(trap_uninstall(&listen), 0);
    EXPECT_NE(log.text().find("No trap `SerialListen' installed?"), std::string::npos);
    EXPECT_EQ(rom_writes, 0);
}

TEST_F(TrapTest, UninstallingAnUnlistedTrapFails)
{
    LogCapture log(dir.file("log.txt"));
    // Another trap is listed, so the failure comes from the lookup and not from an empty table.
    trap_install(&tape);
    EXPECT_EQ(trap_uninstall(&listen), -1);
    EXPECT_EQ(log.text(), "Traps: Error - Trap `SerialListen' not found.\n");
    EXPECT_EQ(rom[0xF72F], 0x00) << "the other trap stays";
}

struct DispatchCase {
    const char *what;
    uint32_t pc;
    int handler_result;
    int expected;
    uint32_t pc_after;
    std::vector<std::string> handled;
};

// GoogleTest finds this by name and prints the case label instead of the raw bytes of the struct.
void PrintTo(const DispatchCase &c, std::ostream *os) { *os << c.what; }

class TrapDispatch : public TrapTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(TrapDispatch, ServesDeclinesOrFallsThroughToBrk)
{
    const DispatchCase &c = GetParam();
    trap_install(&listen);
    trap_install(&tape);
    // The fixture has set this to 1; each case replaces it before dispatching.
    handler_result = c.handler_result;
    uint32_t pc = c.pc;
    EXPECT_EQ(trap_dispatch(&pc), c.expected);
    EXPECT_EQ(pc, c.pc_after);
    EXPECT_EQ(handled, c.handled);
}

// A served trap gives 0 and moves the program counter to the resume address. A declined one leaves
// it and returns the check bytes, lowest first: 0x20, 0x41, 0xF8 become 0xF84120. 0xED25 is one
// past a trap, so the result is -1 and no handler runs.
INSTANTIATE_TEST_SUITE_P(
    Results, TrapDispatch,
    ::testing::Values(DispatchCase{"ServedResumes", 0xED24, 1, 0, 0xEDAB, {"listen"}},
                      DispatchCase{"AnyNonZeroServes", 0xF72F, -1, 0, 0xF732, {"tape"}},
                      DispatchCase{
                          "DeclinedGivesTheRomBytes", 0xF72F, 0, 0xF84120, 0xF72F, {"tape"}},
                      DispatchCase{"NoTrapHereIsABrk", 0xED25, 1, -1, 0xED25, {}}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(TrapTest, TheNewerOfTwoTrapsAtOneAddressWins)
{
    trap_install(&listen);
    LogCapture log(dir.file("log.txt"));
    // The check fails on 0x00 against 0x20, yet the trap is listed and is found first.
    trap_install(&listen_newer);  // the ROM holds the trap opcode already
    EXPECT_NE(log.text().find("Incorrect checkbyte for trap `SerialListenNewer'"),
              std::string::npos);

    uint32_t pc = 0xED24;
    EXPECT_EQ(trap_dispatch(&pc), 0);
    EXPECT_EQ(pc, 0xEDACu);

    // Uninstalling the older row takes out the newer node.
    EXPECT_EQ(trap_uninstall(&listen), 0);
    pc = 0xED24;
    trap_dispatch(&pc);
    // The second dispatch reached the older trap, which shows that the newer one had been removed.
    EXPECT_EQ(handled, (std::vector<std::string>{"newer", "listen"}));
    EXPECT_EQ(trap_uninstall(&listen_newer), 0);
    EXPECT_EQ(trap_uninstall(&listen_newer), -1);
}

TEST_F(TrapTest, VirtualDevicesSwitchesEveryListedTrap)
{
    set_enabled(0);
    trap_install(&listen);
    trap_install(&tape);
    EXPECT_EQ(rom_writes, 0) << "disabled: no ROM byte changes";

    set_enabled(1);
    EXPECT_EQ(rom[0xED24], 0x00);
    EXPECT_EQ(rom[0xF72F], 0x00);
    set_enabled(1);
    // One write for each of the two traps; setting 1 again adds none.
    EXPECT_EQ(rom_writes, 2) << "the same state again patches nothing";

    set_enabled(0);
    EXPECT_EQ(rom[0xED24], 0x20);
    EXPECT_EQ(rom[0xF72F], 0x20);
    set_enabled(0);
    // Two patches and two restores.
    EXPECT_EQ(rom_writes, 4);
    int value = -1;
    ASSERT_EQ(resource_get_value("VirtualDevices", &value), 0);
    EXPECT_EQ(value, 0);

    // Disabled, a trap is unlisted without touching the ROM.
    EXPECT_EQ(trap_uninstall(&tape), 0);
    EXPECT_EQ(rom_writes, 4);
}

TEST_F(TrapTest, OptionsSetTheKey)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(trap_register_options(), 0);
    // Plus switches off and minus switches on. The key starts at 1, so in this order each option
    // has to change it.
    const std::vector<std::pair<std::string, int>> cases = {{"+virtualdev", 0}, {"-virtualdev", 1}};
    for (const auto &[option, expected] : cases) {
        // The parser takes writable char pointers, so the arguments are held in strings and not
        // passed as literals.
        std::string program = "tavo", arg = option;
        char *argv[] = {program.data(), arg.data(), nullptr};
        int argc = 2;
        ASSERT_EQ(cmdline_parse(&argc, argv), 0) << option;
        int value = -1;
        resource_get_value("VirtualDevices", &value);
        EXPECT_EQ(value, expected) << option;
    }
    cmdline_free();
}

// Runs without the fixture, which sets the key to 1 itself. The factory value is read before
// anything has assigned the key.
TEST(TrapFactory, VirtualDevicesIsOnByDefault)
{
    ASSERT_EQ(resource_init_registry("C64"), 0);
    ASSERT_EQ(trap_register_resources(), 0);
    int value = -1;
    ASSERT_EQ(resource_get_factory_value("VirtualDevices", &value), 0);
    EXPECT_EQ(value, 1);
    resource_free_registry();
}

}  // namespace
