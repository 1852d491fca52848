// The file-system device's keys, options and directory access from
// outside the device.
#include "storage/fsdevice/fsdevice.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/storage.h"
#include "support/scratch_files.h"

namespace {

// Each test starts from a fresh registry in which the device's keys hold their factory values,
// with the device's options on a new command line. The tests change keys by resource name, by
// option or through fsdevice_set_directory, then read them back as resources and through
// fsdevice_get_path, so both views of a directory have to agree.
class FsDeviceKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry has to exist before the device adds its keys, and the factory values are
        // set only once those keys are in it.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(fsdevice_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(fsdevice_cmdline_options_init(), 0);
    }
    void TearDown() override
    {
        cmdline_free();
        resource_free_registry();
        fsdevice_resources_shutdown();
    }

    // A failed lookup records a failure and returns -1, which matches neither 0 nor 1.
    static int key(const std::string &name)
    {
        int value = -1;
        EXPECT_EQ(resource_get_value(name.c_str(), &value), 0) << name;
        return value;
    }
    static std::string dir_key(unsigned int unit)
    {
        // A null string comes back as "(none)", so it stays distinct from an empty directory.
        const char *value = nullptr;
        EXPECT_EQ(resource_get_by_format("FSDevice%dDir", &value, unit), 0);
        return value != nullptr ? value : "(none)";
    }
};

TEST_F(FsDeviceKeys, FactoryValuesSaveUnit11Raw)
{
    for (unsigned int unit = 8; unit <= 11; ++unit) {
        const std::string n = std::to_string(unit);
        EXPECT_EQ(key("FSDevice" + n + "ConvertP00"), 1) << unit;
        EXPECT_EQ(key("FSDevice" + n + "SaveP00"), unit == 11 ? 0 : 1) << unit;
        EXPECT_EQ(key("FSDevice" + n + "HideCBMFiles"), 0) << unit;
        EXPECT_EQ(dir_key(unit), ".");
        EXPECT_STREQ(fsdevice_get_path(unit), ".");
    }
}

TEST_F(FsDeviceKeys, HidingRawFilesNeedsP00Files)
{
    // With ConvertP00 off, turning HideCBMFiles on is refused and leaves it at 0, while writing 0
    // is still accepted.
    ASSERT_EQ(resource_set_value("FSDevice9ConvertP00", 0), 0);
    EXPECT_LT(resource_set_value("FSDevice9HideCBMFiles", 1), 0);
    EXPECT_EQ(key("FSDevice9HideCBMFiles"), 0);
    EXPECT_EQ(resource_set_value("FSDevice9HideCBMFiles", 0), 0);
    ASSERT_EQ(resource_set_value("FSDevice9ConvertP00", 1), 0);
    EXPECT_EQ(resource_set_value("FSDevice9HideCBMFiles", 1), 0);
    EXPECT_EQ(key("FSDevice9HideCBMFiles"), 1);
}

TEST_F(FsDeviceKeys, TheOptionAppendsTheHostSeparator)
{
    char program[] = "tavo", option[] = "-fs10", argument[] = "games";
    char *argv[] = {program, option, argument, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    EXPECT_EQ(dir_key(10), std::string("games") + path_separator());
    const std::string help = cmdline_build_help_text();
    EXPECT_NE(help.find("-fs11 <name>\n\tUse <name> as directory for file system device #11\n"),
              std::string::npos);
}

TEST_F(FsDeviceKeys, OtherUnitsAreRefusedWithAMessage)
{
    ScratchDir dir;
    // The capture has to stand before the calls below, because the refusal of unit 12 shows only
    // in the log.
    LogCapture log(dir.file("log.txt"));
    fsdevice_set_directory("x", 12);
    EXPECT_EQ(fsdevice_get_path(7), nullptr);
    fsdevice_set_directory("y", 8);
    EXPECT_EQ(dir_key(8), "y");
    EXPECT_STREQ(fsdevice_get_path(8), "y");
    EXPECT_NE(log.text().find("Invalid unit number 12."), std::string::npos);
    EXPECT_NE(log.text().find("fsdevice_get_path() called with invalid device 7."),
              std::string::npos);
    // A null directory is stored as an empty string.
    EXPECT_EQ(resource_set_value("FSDevice8Dir", static_cast<const char *>(nullptr)), 0);
    EXPECT_EQ(dir_key(8), "");
}

}  // namespace
