// The HardSID back end over the stand-in library: loading, the device map,
// reads, stores and muting, a library that is missing or incomplete, and the
// SID glue playing through it with "SidEngine" 3.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/platform.h"
#include "support/sound_fixture.h"
#include "support/standin_libraries.h"

namespace {

using lines = std::vector<std::string>;

class HardSid : public SoundFixture {
protected:
    void TearDown() override
    {
        // The fixture's own teardown runs first, then the library is released. The member below is
        // still alive at this point, as GoogleTest destroys the fixture object only after
        // TearDown.
        SoundFixture::TearDown();
        hardsid_shutdown();
    }

    // The added line break ties the match to the end of a log line; text before the message on the
    // same line is accepted.
    bool logged(const std::string &line)
    {
        return log_text().find(line + "\n") != std::string::npos;
    }

    // The base class is constructed before this member, so dir_ can be passed here.
    StandinLibraries libraries{dir_};
};

// The stand-in answers a read with 0x80 | device << 5 | register.
constexpr int answer(int device, int reg) { return 0x80 | device << 5 | reg; }

// Builds the expected trace of a mute: registers 0x00 to 0x17 of the first device, then the same
// 24 of the second, 48 lines in all. Register 0x18 is not among them.
lines mute_writes(int first_device, int second_device)
{
    lines writes;
    for (int device : {first_device, second_device}) {
        for (int reg = 0; reg < 24; reg++) {
            char line[40];
            std::snprintf(line, sizeof line, "WriteToHardSID %d %02x 00", device, reg);
            writes.push_back(line);
        }
    }
    return writes;
}

// The second load succeeds without opening the library again, and so does the count after it. The
// one recorded call comes from counting.
TEST_F(HardSid, LoadsTheLibraryOnce)
{
    libraries.install("hardsid", "HARDSID.DLL");
    EXPECT_EQ(hardsid_load(), 0);
    EXPECT_EQ(hardsid_load(), 0);
    EXPECT_EQ(libraries.opens, 1);
    EXPECT_EQ(hardsid_device_count(), 2);
    EXPECT_EQ(libraries.opens, 1);
    EXPECT_EQ(libraries.calls(), lines{"GetHardSIDCount"}) << "loading calls nothing";
}

// Counting needs no load beforehand. The read that follows would return 0 if the library had been
// released after the count.
TEST_F(HardSid, CountingDevicesLoadsTheLibrary)
{
    libraries.install("hardsid", "HARDSID.DLL");
    EXPECT_EQ(hardsid_device_count(), 2);
    EXPECT_EQ(libraries.opens, 1);
    EXPECT_EQ(hardsid_read(0x05, 0), answer(0, 0x05)) << "the library stays loaded";
}

// The chip number picks one of the two resources, which names the device, and the register keeps
// its low five bits: 0x3F becomes 0x1F. Reading register 0x19 of chip 1 on device 1 gives 0x80 |
// 0x20 | 0x19, which is 0xB9.
TEST_F(HardSid, AccessesGoToTheDeviceOfTheChipWithTheRegisterMasked)
{
    libraries.install("hardsid", "HARDSID.DLL");
    ASSERT_EQ(hardsid_load(), 0);
    struct Case {
        const char *what;
        int main_device, right_device;  // "SidHardSIDMain", "SidHardSIDRight"
        // Stores use the comma operator to return -1, so reads and stores share one signature.
        std::function<int()> access;
        int result;  // -1 for a store
        std::string call;
    } cases[] = {
        {"store chip 1", 0, 1, [] { return hardsid_store(0x3F, 0x7F, 1), -1; }, -1,
         "WriteToHardSID 1 1f 7f"},
        {"store chip 0", 0, 1, [] { return hardsid_store(0x18, 0x0F, 0), -1; }, -1,
         "WriteToHardSID 0 18 0f"},
        {"read chip 0", 0, 1, [] { return hardsid_read(0x3B, 0); }, answer(0, 0x1B),
         "ReadFromHardSID 0 1b"},
        {"read chip 1", 0, 1, [] { return hardsid_read(0x19, 1); }, answer(1, 0x19),
         "ReadFromHardSID 1 19"},
        {"main mapped to 1", 1, 0, [] { return hardsid_read(0x02, 0); }, answer(1, 0x02),
         "ReadFromHardSID 1 02"},
        {"right mapped to 0", 1, 0, [] { return hardsid_store(0x04, 0x41, 1), -1; }, -1,
         "WriteToHardSID 0 04 41"},
    };
    for (const Case &c : cases) {
        // The map changes while the library is loaded, so each row also shows that the next access
        // follows the new values.
        ASSERT_EQ(resource_set_value("SidHardSIDMain", c.main_device), 0);
        ASSERT_EQ(resource_set_value("SidHardSIDRight", c.right_device), 0);
        // Drops the trace of earlier rows; the comparison below expects exactly one call.
        libraries.forget_calls();
        EXPECT_EQ(c.access(), c.result) << c.what;
        EXPECT_EQ(libraries.calls(), lines{c.call}) << c.what;
    }
}

// Unlike counting, muting does not load the library: the first mute leaves no trace, and only the
// one after the load reaches the devices.
TEST_F(HardSid, MuteZeroesTheVoiceRegistersOfBothDevicesInTurn)
{
    libraries.install("hardsid", "HARDSID.DLL");
    hardsid_mute();
    EXPECT_TRUE(libraries.calls().empty()) << "nothing before the library is loaded";
    ASSERT_EQ(hardsid_load(), 0);
    hardsid_mute();
    EXPECT_EQ(libraries.calls(), mute_writes(0, 1));
}

// Without a library, counts and reads give 0, and stores and mutes can still be called. Loading
// reports a negative result, which makes the engine resource reject 3 and keep its old value.
TEST_F(HardSid, WithoutTheLibraryNothingAnswersAndEngineThreeIsRefused)
{
    EXPECT_EQ(hardsid_device_count(), 0);
    EXPECT_EQ(hardsid_read(0x1B, 0), 0);
    hardsid_store(0x18, 0x0F, 0);
    hardsid_mute();
    EXPECT_LT(hardsid_load(), 0);
    EXPECT_LT(resource_set_value("SidEngine", 3), 0);
    // Starts at a value that is not expected, so a failed lookup cannot pass for engine 0.
    int engine = -1;
    resource_get_value("SidEngine", &engine);
    EXPECT_EQ(engine, 0) << "the engine stays";
    EXPECT_TRUE(logged("LoadLibrary HARDSID.DLL failed!"));
    EXPECT_EQ(libraries.opens, 0);

    // A library that appears later is loaded then.
    libraries.install("hardsid", "HARDSID.DLL");
    // The earlier failure is not remembered: choosing the engine tries the load again. It makes no
    // device calls by itself.
    EXPECT_EQ(resource_set_value("SidEngine", 3), 0);
    EXPECT_TRUE(libraries.calls().empty());
}

// A library without WriteToHardSID is refused and closed at once, while one without SetDebug loads
// and works; both are logged.
TEST_F(HardSid, LibraryLackingAnEntryItCallsIsRefused)
{
    struct Case {
        const char *variant;
        int result;
        const char *message;
    } cases[] = {
        {"hardsid_no_write", -1, "GetProcAddress WriteToHardSID failed!"},
        {"hardsid_no_debug", 0, "GetProcAddress SetDebug failed!"},
    };
    for (const Case &c : cases) {
        libraries.install(c.variant, "HARDSID.DLL");
        // The counters run on across rows, so each row compares against its own starting point.
        const int opens = libraries.opens;
        const int closes = libraries.closes;
        EXPECT_EQ(hardsid_load(), c.result) << c.variant;
        EXPECT_TRUE(logged(c.message)) << c.variant;
        EXPECT_EQ(libraries.opens, opens + 1) << c.variant;
        EXPECT_EQ(libraries.closes, closes + (c.result < 0 ? 1 : 0)) << "a refused one is freed";
        // Goes nowhere after a refusal; the final trace holds only the accesses of the accepted
        // library.
        hardsid_store(0x01, 0x02, 0);
        EXPECT_EQ(hardsid_read(0x01, 0), c.result < 0 ? 0 : answer(0, 0x01)) << c.variant;
        // Releases the accepted library, so opens and closes balance and the next row can load its
        // own variant.
        hardsid_shutdown();
        EXPECT_EQ(libraries.closes, libraries.opens) << c.variant;
    }
    EXPECT_EQ(libraries.calls(), (lines{"WriteToHardSID 0 01 02", "ReadFromHardSID 0 01"}));
}

// Takes the path from SID addresses to device calls. The address is reduced to a register, $D7F8 &
// 0x1F being 0x18, and $DE04 goes to the second chip and so to device 1. The full trace also shows
// that selecting the engine wrote nothing first.
TEST_F(HardSid, EngineThreePlaysTheSidRegistersOnTheCards)
{
    libraries.install("hardsid", "HARDSID.DLL");
    ASSERT_EQ(resource_set_value("SidStereo", 1), 0);
    ASSERT_EQ(resource_set_value("SidEngine", 3), 0);
    sid_write_register(0xD405, 0x11);
    sid_write_register(0xD7F8, 0x0F);  // a mirror of $D418
    sid_write_register(0xDE04, 0x21);  // the second SID
    EXPECT_EQ(sid_read_register(0xD41B), answer(0, 0x1B));
    EXPECT_EQ(sid_read_stereo_register(0xDE1C), answer(1, 0x1C));
    lines expected = {"WriteToHardSID 0 05 11", "WriteToHardSID 0 18 0f", "WriteToHardSID 1 04 21",
                      "ReadFromHardSID 0 1b", "ReadFromHardSID 1 1c"};
    EXPECT_EQ(libraries.calls(), expected);

    // Leaving the engine silences both devices.
    libraries.forget_calls();
    ASSERT_EQ(resource_set_value("SidEngine", 0), 0);
    EXPECT_EQ(libraries.calls(), mute_writes(0, 1));
}

}  // namespace
