/*
 * Exercises the layer between CPU bus accesses and the SID engines: register reads and writes, the
 * second chip's address window, engine selection and the snapshot modules. The tests move
 * maincpu_clk by hand, make an access or set a resource, then inspect the register image, the log
 * or a trace written by the dump device. The clock, the read-modify-write flag and the resources
 * are shared globals, so a test puts them into a known state before the call it checks. The
 * snapshot tests pass the state through a file in the scratch directory.
 */
#include "sound/sid/sid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "support/sound_fixture.h"

namespace {

class SidGlue : public SoundFixture {
protected:
    // Returns the trace without its header. Searching backwards from position 0 can match only at
    // the start of the line, so this is a "begins with" test.
    std::vector<std::string> dump_lines(const std::string &name)
    {
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("#SID", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

TEST_F(SidGlue, ReadModifyWriteStoresTheOldValueOneCycleEarlier)
{
    std::string name = dir_.file("trace.sid");
    use_device("dump", name);
    maincpu_clk = 1000;
    sid_write_register(0xD418, 0x0F);
    maincpu_clk = 1005;
    EXPECT_EQ(sid_read_register(0xD418), 0x0F) << "the bus still holds the stored byte";
    maincpu_clk = 1010;
    // The flag covers just this one store. A trace line holds the cycles since the previous write,
    // the register and the value, in decimal. The store at 1010 becomes two entries: the old 0x0F
    // at 1009, 9 cycles after the write at 1000, then 0x10 one cycle later. Register 24 is 0xD418
    // - 0xD400.
    maincpu_rmw_flag = 1;
    sid_write_register(0xD418, 0x10);
    maincpu_rmw_flag = 0;
    // Close before reading, so that the whole trace is in the file.
    sound_close_devices();

    std::vector<std::string> lines = dump_lines(name);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "9 24 15");
    EXPECT_EQ(lines[2], "1 24 16");
    EXPECT_EQ(sid_get_register_image(0)[24], 0x10);
}

TEST_F(SidGlue, SoundOffReadsGiveTheFloatingValues)
{
    resource_set_value("Sound", 0);
    struct Case {
        uint16_t address;
        int expected;  // -1: the clock's low byte in the cycle after the access
    } cases[] = {{0xD41B, -1},   {0xD41C, -1}, {0xD419, 0xFF},
                 {0xD41A, 0xFF}, {0xD400, 0},  {0xD7F8, 0}};
    for (const Case &c : cases) {
        maincpu_clk = 0x12345;
        // For the clock 0x12345 the next cycle is 0x12346, so the expected byte is 0x46.
        int expected = c.expected < 0 ? (maincpu_clk + 1) & 0xFF : c.expected;
        EXPECT_EQ(sid_read_register(c.address), expected) << std::hex << c.address;
        EXPECT_EQ(maincpu_clk, 0x12345u) << "the clock is restored";
    }
    sid_write_register(0xD405, 0x42);
    EXPECT_EQ(sid_get_register_image(0)[5], 0x42) << "the image follows even with sound off";
}

TEST_F(SidGlue, SecondChipWindowTakesItsAddressesAlone)
{
    use_device("dummy", "");
    resource_set_value("SidStereo", 1);
    ASSERT_EQ(resource_set_value("SidStereoAddressStart", 0xD420), 0);
    // 0xD425 - 0xD420 selects register 5 of chip 1. Chip 0 has a register 5 too, so its image must
    // stay zero to show that the write was not sent to both.
    sid_write_register(0xD425, 0x77);
    EXPECT_EQ(sid_get_register_image(1)[5], 0x77);
    EXPECT_EQ(sid_get_register_image(0)[5], 0x00);
    EXPECT_EQ(sid_read_register(0xD420), 0x77) << "chip 1's bus value";
    sid_write_register(0xD440, 0x11);  // past the window: chip 0 mirror
    EXPECT_EQ(sid_get_register_image(0)[0], 0x11);

    // The refused values include chip 0's own base, 0xD400, and 0xDFE1, which is not on a 32-byte
    // boundary. A refusal must leave the earlier address in force.
    for (int refused : {0xD800, 0xE000, 0xD400, 0xDFE1}) {
        EXPECT_LT(resource_set_value("SidStereoAddressStart", refused), 0) << std::hex << refused;
        EXPECT_EQ(sid_stereo_address_start, 0xD420);
    }
    resource_set_value("SidStereo", 0);
    EXPECT_EQ(sid_stereo_window_contains(0xD420), 0);
}

TEST_F(SidGlue, EngineKeyRefusesMissingHardwareAndUnknownEngines)
{
    for (int refused : {4, -1, 2, 3}) {
        EXPECT_LT(resource_set_value("SidEngine", refused), 0) << refused;
        // Start from a value that no engine has, so that a failed lookup cannot pass for engine 0.
        int engine = -1;
        resource_get_value("SidEngine", &engine);
        EXPECT_EQ(engine, 0);
    }
    // Engine 1 is the cycle-exact one; the fast engine plays every other
    // number, and a shutdown returns to it.
    for (auto [engine, cycle_based] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{1, 1}}) {
        EXPECT_EQ(resource_set_value("SidEngine", engine), 0);
        sid_engine_state *state = sid_open_engine(0);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(sid_engine_is_cycle_based(), cycle_based) << engine;
        sid_engine_close(state);
    }
    sid_shutdown();
    EXPECT_EQ(sid_engine_is_cycle_based(), 0);
}

TEST_F(SidGlue, PassbandKeyIsClamped)
{
    // The range is 0 to 90. A value outside it is moved to the nearer end and one inside it is
    // stored as given.
    for (auto [set, stored] : {std::pair{-5, 0}, std::pair{120, 90}, std::pair{40, 40}}) {
        resource_set_value("SidQuarnPassband", set);
        int v = -1;
        resource_get_value("SidQuarnPassband", &v);
        EXPECT_EQ(v, stored) << set;
    }
}

class SidSnapshot : public SidGlue {
protected:
    std::string file() { return dir_.file("s.vsf"); }

    void write_modules()
    {
        snapshot *s = snapshot_create(file().c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(sid_save_snapshot_modules(s), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }

    // Hands back the load's own result, because some tests expect it to be -1. The snapshot is
    // closed before returning, whatever the load gave.
    int read_modules()
    {
        uint8_t major, minor;
        snapshot *s = snapshot_open(file().c_str(), &major, &minor, "C64");
        EXPECT_NE(s, nullptr);
        int r = sid_load_snapshot_modules(s);
        snapshot_close(s);
        return r;
    }
};

TEST_F(SidSnapshot, RoundTripRestoresSoundEngineAndRegisters)
{
    use_device("dummy", "");
    // The values run from 1 to 73: all differ and none is zero, so neither a cleared image nor
    // swapped registers could pass the comparison below.
    for (int reg = 0; reg < 25; reg++) {
        sid_write_register(uint16_t(0xD400 + reg), uint8_t(reg * 3 + 1));
    }
    write_modules();

    // Change both the registers and the key after saving, so that the values found later can only
    // have come from the file.
    sid_reset_registers();
    resource_set_value("Sound", 0);
    ASSERT_EQ(read_modules(), 0);
    int sound = 0;
    resource_get_value("Sound", &sound);
    EXPECT_EQ(sound, 1);
    for (int reg = 0; reg < 25; reg++) {
        EXPECT_EQ(sid_get_register_image(0)[reg], reg * 3 + 1) << reg;
    }
}

TEST_F(SidSnapshot, ModuleLayoutsAreRecognisedByLength)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> body;
        int result;
        bool image_taken;
    } cases[] = {
        {"OneByteOnlyCloses", {0}, 0, false},
        {"OlderRegisterImage", std::vector<uint8_t>(32, 0x5A), 0, true},
        {"Empty", {}, -1, false},
    };
    for (const Case &c : cases) {
        // Clear the image for each case. Register 7 then reads 0x5A only if this module's bytes
        // were taken, not because an earlier case left them there.
        memset(sid_get_register_image(0), 0, 32);
        snapshot *s = snapshot_create(file().c_str(), 1, 0, "C64");
        snapshot_module *m = snapshot_module_create(s, "SID", 1, 0);
        snapshot_module_write_byte_array(m, c.body.data(), c.body.size());
        snapshot_module_close(m);
        snapshot_close(s);

        EXPECT_EQ(read_modules(), c.result) << c.what;
        int sound = 0;
        resource_get_value("Sound", &sound);
        // The one-byte case stores a 0, yet Sound stays 1: in a module that short the byte is not
        // applied to the key.
        EXPECT_EQ(sound, 1) << c.what << ": the key is left alone";
        EXPECT_EQ(sid_get_register_image(0)[7], c.image_taken ? 0x5A : 0) << c.what;
    }
}

TEST_F(SidSnapshot, NewerVersionIsRefused)
{
    snapshot *s = snapshot_create(file().c_str(), 1, 0, "C64");
    // Only the minor number is higher, 1.1 against 1.0, and that alone is enough to refuse the
    // module.
    snapshot_module *m = snapshot_module_create(s, "SID", 1, 1);
    snapshot_module_write_byte(m, 0);
    snapshot_module_close(m);
    snapshot_close(s);
    EXPECT_EQ(read_modules(), -1);
    EXPECT_NE(log_text().find("SID: Snapshot module version (1.1) newer than 1.0."),
              std::string::npos);
    EXPECT_NE(log_text().find("Failed reading SID snapshot"), std::string::npos);
}

}  // namespace
