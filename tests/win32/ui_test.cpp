// The user interface's keys and options, and the emulation window's
// position keys, on the real window system.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "services/platform.h"
#include "win32/ui.h"

namespace {

// Gives each test a fresh registry holding the user interface's settings at their factory values,
// with its options registered on top. The teardown undoes this in reverse, options before the keys
// they set.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resource_init_registry("C64");
        ASSERT_EQ(ui_register_settings(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        cmdline_init();
        ASSERT_EQ(ui_register_options(), 0);
    }
    void TearDown() override
    {
        cmdline_free();
        ui_free_settings();
        resource_free_registry();
    }
    int get(const char *name)
    {
        // An unlikely start value, so that a read that fails without storing anything does not
        // pass for a real setting.
        int value = -12345;
        EXPECT_EQ(resource_get_value(name, &value), 0) << name;
        return value;
    }
    void parse(std::vector<std::string> args)
    {
        // The parser expects the program name first, as main receives it. For "-saveres" the array
        // becomes "tavo", "-saveres", null with argc 2. The pointers lead into args, which is a
        // copy of its own and outlives the call.
        args.insert(args.begin(), "tavo");
        std::vector<char *> argv;
        for (std::string &s : args) {
            argv.push_back(s.data());
        }
        // The closing null follows the C convention for argv and is not counted in argc.
        argv.push_back(nullptr);
        int argc = int(args.size());
        ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0);
    }
};

TEST_F(UiTest, FactoryValues)
{
    struct row {
        const char *name;
        int value;
    };
    // 0x80000000 does not fit in an int, so the unsigned constant is converted and gives the
    // lowest int, -2147483648, for the two window positions.
    const row rows[] = {{"FullscreenBitdepth", 8},
                        {"FullscreenWidth", 640},
                        {"FullscreenHeight", 480},
                        {"FullscreenEnabled", 0},
                        {"SaveResourcesOnExit", 0},
                        {"ConfirmOnExit", 1},
                        {"SingleCPU", 0},
                        {"VBLANKSync", 1},
                        {"Window0Xpos", int(0x80000000u)},
                        {"Window1Ypos", int(0x80000000u)}};
    for (const row &r : rows) {
        EXPECT_EQ(get(r.name), r.value) << r.name;
    }
}

TEST_F(UiTest, OptionsSetWhatTheirDescriptionsSay)
{
    struct row {
        const char *option;
        const char *key;
        int value;
    };
    // The sign does not tell the value: "-saveres" switches on, but so does "+singlecpu". The
    // first row of each pair moves its key away from the factory value and the second brings it
    // back, so every row has to change something.
    const row rows[] = {
        {"-saveres", "SaveResourcesOnExit", 1}, {"+saveres", "SaveResourcesOnExit", 0},
        {"+confirmexit", "ConfirmOnExit", 0},   {"-confirmexit", "ConfirmOnExit", 1},
        {"+singlecpu", "SingleCPU", 1},         {"-singlecpu", "SingleCPU", 0},
    };
    for (const row &r : rows) {
        parse({r.option});
        EXPECT_EQ(get(r.key), r.value) << r.option;
    }
}

TEST_F(UiTest, StartDirectoriesTreatNullAsEmptyAndKeepEqualValues)
{
    ASSERT_EQ(resource_set_value("InitialDiskDir", "C:\\disks"), 0);
    const char *first = nullptr;
    ASSERT_EQ(resource_get_value("InitialDiskDir", &first), 0);
    ASSERT_EQ(resource_set_value("InitialDiskDir", "C:\\disks"), 0);
    const char *second = nullptr;
    ASSERT_EQ(resource_get_value("InitialDiskDir", &second), 0);
    // Comparing the pointers, not the texts, shows that setting an equal string left the stored
    // one in place.
    EXPECT_EQ(first, second);  // not reallocated
    // The cast makes the null a string argument; the key then reads as an empty string and not as
    // null.
    ASSERT_EQ(resource_set_value("InitialDiskDir", static_cast<const char *>(nullptr)), 0);
    ASSERT_EQ(resource_get_value("InitialDiskDir", &second), 0);
    EXPECT_STREQ(second, "");
    const char *tape = nullptr;
    ASSERT_EQ(resource_get_value("InitialTapeDir", &tape), 0);
    EXPECT_STREQ(tape, "");
}

TEST_F(UiTest, SingleCpuBindsTheThreadToTheLowestProcessor)
{
    DWORD_PTR process_mask = 0, system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    ASSERT_EQ(resource_set_value("SingleCPU", 1), 0);
    // SetThreadAffinityMask returns the previous mask: the one SingleCPU set.
    const DWORD_PTR bound = SetThreadAffinityMask(GetCurrentThread(), process_mask);
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the result is zero just
    // when the mask has a single bit.
    if ((process_mask & (process_mask - 1)) == 0) {
        EXPECT_EQ(bound, process_mask);  // one processor: nothing changes
    } else {
        // A mask and its two's complement share the lowest set bit alone: for binary 1100 the
        // complement ends in 0100, and 0100 is the processor expected.
        EXPECT_EQ(bound, process_mask & (~process_mask + 1));
    }
    // Switches the setting off again, as the affinity belongs to the thread that the other tests
    // run on too.
    ASSERT_EQ(resource_set_value("SingleCPU", 0), 0);
}

}  // namespace
