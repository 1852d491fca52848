// The cable library loader over the stand-in library, and the real-device
// path that uses its table: the lookups and their messages, a missing entry,
// a missing library, unloading, and a LOAD from the stand-in's drive.

#include "services/cbmlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/serial/realdevice.h"
#include "support/scratch_files.h"
#include "support/standin_libraries.h"

namespace {

using lines = std::vector<std::string>;

// Listed in the order the loader looks them up, since lookup_lines builds the expected log from
// it. There are twelve names for thirteen slots, because p_driver_name is not looked up in the
// library.
const char *const entry_names[] = {
    "cbm_driver_open", "cbm_driver_close", "cbm_listen",   "cbm_talk",   "cbm_open",    "cbm_close",
    "cbm_raw_read",    "cbm_raw_write",    "cbm_unlisten", "cbm_untalk", "cbm_get_eoi", "cbm_reset",
};

// The slots in table order, the loader's name function third.
std::vector<bool> filled_slots(const cbmlib_table &t)
{
    // The extra slot shifts the positions after it: cbm_listen is the third name but has index 3
    // here, and cbm_reset has index 12.
    return {t.p_cbm_driver_open != nullptr, t.p_cbm_driver_close != nullptr,
            t.p_driver_name != nullptr,     t.p_cbm_listen != nullptr,
            t.p_cbm_talk != nullptr,        t.p_cbm_open != nullptr,
            t.p_cbm_close != nullptr,       t.p_cbm_raw_read != nullptr,
            t.p_cbm_raw_write != nullptr,   t.p_cbm_unlisten != nullptr,
            t.p_cbm_untalk != nullptr,      t.p_cbm_get_eoi != nullptr,
            t.p_cbm_reset != nullptr};
}

// Expects a line for each name even after a failed one, as the loader goes on past a missing
// entry. An empty string matches no name, so lookup_lines("") describes a complete load.
std::string lookup_lines(const char *missing)
{
    std::string text;
    for (const char *name : entry_names) {
        text += std::string("GetProcAddress ") + name +
                (std::string(name) == missing ? " failed!\n" : " success!\n");
    }
    return text;
}

class CableLibrary : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The real-device side stops first, while the library its table points into is still
        // loaded.
        realdevice_shutdown();
        cbmlib_unload();
    }

    ScratchDir dir;
    LogCapture log{dir.file("log.txt")};
    StandinLibraries libraries{dir};
    cbmlib_table table{};
};

TEST_F(CableLibrary, LoadsEveryEntryInOrderOnce)
{
    libraries.install("opencbm", "opencbm.dll");
    ASSERT_EQ(cbmlib_open(&table), 0);
    EXPECT_EQ(log.text(), lookup_lines(""));
    EXPECT_EQ(filled_slots(table), std::vector<bool>(13, true));
    EXPECT_STREQ(table.p_driver_name(), "OpenCBM");

    // The library is already open, so this succeeds without another load or lookup; the log and
    // the open count stay as they were.
    EXPECT_EQ(cbmlib_open(&table), 0);
    EXPECT_EQ(log.text(), lookup_lines("")) << "a second open logs nothing";
    EXPECT_EQ(libraries.opens, 1);
    EXPECT_TRUE(libraries.calls().empty()) << "loading calls nothing";

    // Unloading takes no argument and still empties this table, so the loader remembers the one
    // given to cbmlib_open. That table has to stay alive until the unload.
    cbmlib_unload();
    EXPECT_EQ(libraries.closes, 1);
    EXPECT_EQ(filled_slots(table), std::vector<bool>(13, false))
        << "no pointer outlives the library";
}

TEST_F(CableLibrary, MissingEntryLeavesItsSlotEmpty)
{
    libraries.install("opencbm_no_reset", "opencbm.dll");
    // A missing entry does not fail the load. Callers have to check a slot before they use it.
    ASSERT_EQ(cbmlib_open(&table), 0);
    EXPECT_EQ(log.text(), lookup_lines("cbm_reset"));
    std::vector<bool> expected(13, true);
    expected[12] = false;
    EXPECT_EQ(filled_slots(table), expected);
    // Without this the library would count as open, and realdrive_init would not load it afresh.
    cbmlib_unload();

    // The real-device path skips the empty slot.
    ASSERT_EQ(realdrive_init(), 0);
    ASSERT_EQ(realdrive_enable(), 0);
    realdrive_reset();
    // The driver was opened and the reset made no call, since its slot is null.
    EXPECT_EQ(libraries.calls(), lines{"cbm_driver_open 0"});
}

TEST_F(CableLibrary, WithoutTheLibraryRealDevicesAreNotAvailable)
{
    EXPECT_EQ(cbmlib_open(&table), -1);
    EXPECT_EQ(filled_slots(table), std::vector<bool>(13, false));
    EXPECT_EQ(realdrive_init(), -1);
    EXPECT_EQ(realdrive_enable(), -1);
    // Three attempts give three lines, one each from cbmlib_open, realdrive_init and
    // realdrive_enable. None of them remembers the earlier failure.
    EXPECT_EQ(log.text(), "LoadLibrary opencbm.dll failed!\n"
                          "LoadLibrary opencbm.dll failed!\n"
                          "LoadLibrary opencbm.dll failed!\n"
                          "Real Device: Real device emulation is not available!\n");
}

TEST_F(CableLibrary, EnablingAgainAfterTheLibraryWentCallsNothingFreed)
{
    libraries.install("opencbm", "opencbm.dll");
    ASSERT_EQ(realdrive_init(), 0);
    ASSERT_EQ(realdrive_enable(), 0);
    realdrive_disable();
    // Disabling the drive also unloads the library, so enabling it later needs the file again.
    EXPECT_EQ(libraries.closes, 1);
    libraries.remove("opencbm.dll");

    EXPECT_EQ(realdrive_enable(), -1);
    realdrive_reset();
    realdevice_talk(8, 0);
    uint8_t byte = 0;
    // With no library the read reports status 0x02, and the call list below ends at the driver's
    // close.
    EXPECT_EQ(realdevice_read(&byte), 0x02);
    EXPECT_EQ(libraries.calls(), (lines{"cbm_driver_open 0", "cbm_driver_close 5eed"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("LoadLibrary opencbm.dll failed!\n"
                        "Real Device: Cannot open s, realdevice not available\n"),
              std::string::npos)
        << text;
}

TEST_F(CableLibrary, FailedFreeIsLoggedAndTheTableStillEmptied)
{
    libraries.install("opencbm", "opencbm.dll");
    ASSERT_EQ(cbmlib_open(&table), 0);
    // Makes the next close fail, once.
    libraries.failing_closes = 1;
    cbmlib_unload();
    EXPECT_NE(log.text().find("FreeLibrary opencbm.dll failed!\n"), std::string::npos);
    EXPECT_EQ(filled_slots(table), std::vector<bool>(13, false));
    EXPECT_EQ(cbmlib_open(&table), 0) << "the handle is forgotten: the next open loads again";
    EXPECT_EQ(libraries.opens, 2);
}

TEST_F(CableLibrary, RealDriveServesAKernalLoad)
{
    libraries.install("opencbm", "opencbm.dll");
    ASSERT_EQ(realdrive_init(), 0);
    ASSERT_EQ(realdrive_enable(), 0);
    // The low four bits of the secondary address are the channel: 0xF0, 0x60 and 0xE0 all give
    // channel 0 in the recorded calls. The name "P" is then written as the byte 50, and unlisten
    // ends it.
    realdevice_open(8, 0xF0);
    EXPECT_EQ(realdevice_write('P'), 0);
    realdevice_unlisten();
    realdevice_talk(8, 0x60);
    std::string loaded;
    lines statuses;
    // Bit 0x40 of the status marks the last byte. The limit of 10 ends the loop should that bit
    // not come.
    for (int status = 0; !(status & 0x40) && loaded.size() < 10;) {
        uint8_t byte = 0;
        status = realdevice_read(&byte);
        loaded += char(byte);
        statuses.push_back(std::to_string(status));
    }
    realdevice_untalk();
    realdevice_close(8, 0xE0);
    EXPECT_EQ(loaded, "HELLO");
    EXPECT_EQ(statuses, (lines{"0", "0", "0", "0", "64"})) << "EOI with the last byte";
    lines expected = {"cbm_driver_open 0", "cbm_open 8 0 0", "cbm_raw_write 50", "cbm_unlisten",
                      "cbm_talk 8 0"};
    for (char c : std::string("HELLO")) {
        char read[32];
        std::snprintf(read, sizeof read, "cbm_raw_read %02x", c);
        expected.push_back(read);
        // The library is asked for EOI after each byte. O occurs once in HELLO, at its end, so the
        // letter can stand for the last position.
        expected.push_back(c == 'O' ? "cbm_get_eoi 1" : "cbm_get_eoi 0");
    }
    expected.insert(expected.end(), {"cbm_untalk", "cbm_close 8 0"});
    EXPECT_EQ(libraries.calls(), expected);
}

}  // namespace
