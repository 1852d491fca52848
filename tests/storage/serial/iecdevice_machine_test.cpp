// The software IEC devices in the whole machine: their keys and options,
// and the directory listing of unit 8 over the emulated serial lines with no
// true drive on it: the test KERNAL's own bus routines talk to the software
// IEC device of the unit, which serves the virtual drive's "$". The same
// KERNAL with true emulation off gets the listing through the serial traps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "c64/c64iec.h"
#include "core/cmdline.h"
#include "drive/drive.h"
#include "services/iecbus.h"
#include "storage/serial/iecdevice.h"
#include "support/iec_load_fixture.h"

namespace {

// Upper bound handed to each run_to_done, so a LOAD stuck on the bus fails its assertion instead
// of running on.
constexpr int LOAD_SECONDS = 30;

class IecDeviceLoad : public IecLoadFixture {};

TEST_F(IecDeviceLoad, EachSerialUnitHasAKeyAndOptionsToSwitchIt)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(iec_device_cmdline_options_init(), 0);
    for (int unit : {4, 5, 8, 9, 10, 11}) {
        SCOPED_TRACE(unit);
        const std::string key = "IECDevice" + std::to_string(unit);
        // Starts at a value the key never holds, so a lookup that leaves it untouched can't pass
        // for the default 0.
        int value = -1;
        ASSERT_EQ(resource_get_value(key.c_str(), &value), 0);
        EXPECT_EQ(value, 0);
        // "-" goes first because the key starts at 0: it has to move to 1 and then back. With "+"
        // first, an option that did nothing would still match the default.
        for (const char *sign : {"-", "+"}) {
            const std::string option = sign + std::string("iecdevice") + std::to_string(unit);
            int ambiguous = 0;
            const cmdline_option *o = cmdline_find_option(option.c_str(), &ambiguous);
            ASSERT_NE(o, nullptr) << option;
            EXPECT_EQ(std::string(o->description),
                      std::string(*sign == '-' ? "Enable" : "Disable") +
                          " IEC device emulation for device #" + std::to_string(unit));
            // The parser takes writable strings and a pointer to the count, so both strings and
            // argc are built afresh on every pass.
            std::string arg0 = "tavo", arg1 = option;
            char *argv[] = {arg0.data(), arg1.data(), nullptr};
            int argc = 2;
            ASSERT_EQ(cmdline_parse(&argc, argv), 0);
            ASSERT_EQ(resource_get_value(key.c_str(), &value), 0);
            EXPECT_EQ(value, *sign == '-' ? 1 : 0);
        }
    }
    EXPECT_EQ(resource_get_type("IECDevice7"), -1) << "no key for a unit off the serial bus";
    cmdline_free();
}

TEST_F(IecDeviceLoad, TheListingComesOverTheLinesAsThroughTheTraps)
{
    // With type 0 there is no true drive to answer, so whatever arrives over the lines comes from
    // the software device.
    ASSERT_EQ(resource_set_value("Drive8Type", 0), 0);
    ASSERT_EQ(resource_set_value("IECDevice8", 1), 0);
    ASSERT_EQ(machine_init(), 0) << log_text();
    ASSERT_EQ(attach_disk(8, disk_.c_str()), 0);
    ASSERT_EQ(drive_contexts[0]->drive->enable, 0) << "no true drive on unit 8";

    set_load(8, 0, "$");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD never ended";
    const unsigned length = count();
    // Also guards the indexing of the first two bytes below.
    ASSERT_GT(length, 32u);
    const std::vector<uint8_t> over_the_lines = loaded(length);
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x40) << "end of file, no error";
    EXPECT_EQ(iec_device_get(8)->channel_status[0], 0);
    EXPECT_EQ(over_the_lines[0], 0x01) << "the listing's load address, $0401";
    EXPECT_EQ(over_the_lines[1], 0x04);

    // The machine and the attached disk stay as they are; only the route changes, so both listings
    // come from the same image.
    ASSERT_EQ(resource_set_value("IECDevice8", 0), 0);
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    // Wipes $C000 to $CFFF, so bytes left by the first LOAD can't pass for the result of the
    // second.
    std::fill(mem_ram + 0xC000, mem_ram + 0xD000, 0);
    set_load(8, 0, "$");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD through the traps never ended";
    ASSERT_EQ(count(), length);
    EXPECT_EQ(loaded(length), over_the_lines);
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x40);
}

TEST_F(IecDeviceLoad, AFileAndAMissingOneThroughTheDevice)
{
    ASSERT_EQ(resource_set_value("Drive8Type", 0), 0);
    ASSERT_EQ(resource_set_value("IECDevice8", 1), 0);
    ASSERT_EQ(machine_init(), 0) << log_text();
    ASSERT_EQ(attach_disk(8, disk_.c_str()), 0);

    set_load(8, 0, "P");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD never ended";
    ASSERT_EQ(count(), iec_load::FILE_LENGTH);
    EXPECT_EQ(loaded(iec_load::FILE_LENGTH), iec_load::file_bytes());

    set_load(8, 0, "Q");
    ASSERT_TRUE(run_to_done(LOAD_SECONDS)) << "the LOAD never ended";
    // Only bit 1 is tested, as other status bits may be set along with it.
    EXPECT_EQ(mem_ram[iec_load::STATUS] & 0x02, 0x02) << "the read timeout";
    // Gives the device time to run out its waits after the failed LOAD. In 0xC0 bit 6 is CLK and
    // bit 7 DATA, both released; 0x40 would mean DATA is still held.
    maincpu_run_for(20000);
    EXPECT_EQ(iec_get_drive_port()->contrib_lines[8], 0xC0) << "the device let go";
}

}  // namespace
