// The serial-bus family's DOS ROMs: sizes by model, the 1541 byte sum, the
// two halves of a 16 KB image, reloads by name, and the ROM check by type.
#include "drive/iec/iecrom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/iec_drive_fixture.h"

namespace {

using IecRom = IecDrive;

// Compares `length` bytes of the unit's ROM, starting at a drive address, with `image` from
// `offset`. The address must be 0x8000 or above, since index 0 of `rom` stands for 0x8000: 0xC000
// compares from rom[0x4000]. There is no bounds check, so callers keep both ranges inside their
// buffers.
bool rom_holds(const drive_state *drive, uint16_t address, const std::vector<uint8_t> &image,
               size_t offset, size_t length)
{
    return std::memcmp(drive->rom + (address - 0x8000), image.data() + offset, length) == 0;
}

TEST_F(IecRom, SixteenKilobyte1541ImageLiesAtBothHalvesAndItsSumOnlyWarns)
{
    ASSERT_EQ(init_result_, 0) << log_text();
    // Index 0x6C9B is drive address 0xEC9B, the byte read again below through the family's ROM
    // access.
    EXPECT_EQ(unit()->rom[0x6C9B], 0x00) << "the idle trap";
    // Method 0 takes the trap out of the unit's copy. With it in place the upper compare would
    // fail, as 0xEC9B lies within 0xC000-0xFFFF.
    ASSERT_EQ(resource_set_value("Drive8IdleMethod", 0), 0);
    EXPECT_TRUE(rom_holds(unit(), 0x8000, dos, 0, 0x4000));
    EXPECT_TRUE(rom_holds(unit(), 0xC000, dos, 0, 0x4000));
    uint8_t byte = 0;
    ASSERT_EQ(iec_family_read_rom_byte(DRIVE_TYPE_1541, 0xE000, &byte), 0);
    // 0xE000 lies 0x2000 above 0xC000, where the second copy of the 16 KB image begins.
    EXPECT_EQ(byte, dos[0x2000]);
    // The unit's copy holds the idle patch; the image answers unpatched.
    ASSERT_EQ(resource_set_value("Drive8IdleMethod", 2), 0);
    ASSERT_EQ(iec_family_read_rom_byte(DRIVE_TYPE_1541, 0xEC9B, &byte), 0);
    EXPECT_EQ(byte, 0x4C) << "from the image, not the patched copy";
    // The expected sum adds each byte of the file once, although the image lies in the ROM space
    // twice.
    unsigned long sum = 0;
    for (uint8_t b : dos) {
        sum += b;
    }
    EXPECT_NE(log_text().find("IECDriveROM: Warning - Unknown 1541 ROM image.  Sum: " +
                              std::to_string(sum) + "."),
              std::string::npos)
        << log_text();
}

// One model's image under a new name: the key's result, the log, the check
// and what a unit of that model holds.
struct load_case {
    const char *name;
    int type;
    const char *key;
    // Also decides where the bytes are expected: up to 0x4000 they are looked for at both halves,
    // above that the image is compared in two pieces.
    size_t size;  // 0: no such file
    long sum;     // -1: the pattern's own
    // Expected from both the resource call and the ROM check; anything but 0 also means that the
    // type cannot be set on a unit.
    int result;
    const char *log;     // a line the load writes, NULL for none expected
    const char *absent;  // a line it must not write
};

class IecRomLoad : public IecDrive, public ::testing::WithParamInterface<load_case> {};

// Loads the image through its resource key, reads only the log lines that this load wrote, then
// tries the model on unit 9. A refused image ends the test there; an accepted one is compared with
// both the unit's copy and the family's byte access.
TEST_P(IecRomLoad, NewNameLoadsByTheModelsRules)
{
    const load_case &c = GetParam();
    ASSERT_EQ(init_result_, 0) << log_text();
    // A case without a file still builds an image here, so that the size is valid, but never
    // writes it; "newrom" then names nothing.
    const std::vector<uint8_t> image = rom_image(c.size == 0 ? 0x8000 : c.size, 0x31, c.sum);
    if (c.size != 0) {
        write_rom("newrom", image);
    }
    // The init already warns about the fixture's own 1541 image, so searching the whole log would
    // break the cases in which that warning must be absent.
    const size_t mark = log_text().size();
    EXPECT_EQ(resource_set_value(c.key, "newrom"), c.result);
    const std::string log = log_text().substr(mark);
    if (c.log != nullptr) {
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    if (c.absent != nullptr) {
        EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
    }
    EXPECT_EQ(iec_family_check_rom(c.type), c.result);
    if (c.result != 0) {
        EXPECT_EQ(drive_set_type(c.type, ctx(1)), -1) << "the type is refused";
        return;
    }
    ASSERT_EQ(set_type(c.type, 1), 0);
    // An idle patch in unit 9's copy would show up as a difference from the image.
    ASSERT_EQ(resource_set_value("Drive9IdleMethod", 0), 0);
    const drive_state *drive = unit(1);
    uint8_t byte = 0;
    // For a 16 KB image 0x9234 falls in the lower copy, at offset 0x1234. For a 32 KB one the
    // correction 0x8000 - size is 0, which gives the same offset.
    ASSERT_EQ(iec_family_read_rom_byte(c.type, 0x9234, &byte), 0);
    if (c.size <= 0x4000) {
        EXPECT_TRUE(rom_holds(drive, 0x8000, image, 0, c.size));
        EXPECT_TRUE(rom_holds(drive, 0xC000, image, 0, c.size));
        EXPECT_EQ(byte, image[0x1234]);
    } else {
        EXPECT_TRUE(rom_holds(drive, 0x8000, image, 0, 0x4000));
        EXPECT_TRUE(rom_holds(drive, 0xC000 - (0x8000 - c.size), image, 0x4000, c.size - 0x4000));
        EXPECT_EQ(byte, image[0x1234 - (0x8000 - c.size)]);
    }
}

// The cases pin the size limits and who gets the sum check: 0x3FFF is one byte too short for a
// 1541-II while 0x4000 is enough, yet 0x4000 is refused for a 1570. An unknown sum is only a
// warning, and a 1541-II image does not get it.
INSTANTIATE_TEST_SUITE_P(
    Models, IecRomLoad,
    ::testing::Values(
        load_case{"Known1541Sum", DRIVE_TYPE_1541, "DosName1541", 0x4000,
                  static_cast<long>(IEC_ROM_1541_SUM), 0, nullptr, "Unknown 1541 ROM image"},
        load_case{"Other1541SumRunsAnyway", DRIVE_TYPE_1541, "DosName1541", 0x8000, 1234567, 0,
                  "IECDriveROM: Warning - Unknown 1541 ROM image.  Sum: 1234567.", nullptr},
        load_case{"Short1541IIIsRefused", DRIVE_TYPE_1541II, "DosName1541ii", 0x3FFF, -1, -1,
                  "IECDriveROM: Error - 1541-II ROM image not found.  Hardware-level 1541-II "
                  "emulation is not available.",
                  nullptr},
        load_case{"Full1541II", DRIVE_TYPE_1541II, "DosName1541ii", 0x8000, -1, 0, nullptr,
                  "Unknown 1541 ROM image"},
        load_case{"Half1541II", DRIVE_TYPE_1541II, "DosName1541ii", 0x4000, -1, 0, nullptr,
                  nullptr},
        load_case{"Half1570IsRefused", DRIVE_TYPE_1570, "DosName1570", 0x4000, -1, -1,
                  "IECDriveROM: Error - 1570 ROM image not found.  Hardware-level 1570 emulation "
                  "is not available.",
                  nullptr},
        load_case{"Full1571", DRIVE_TYPE_1571, "DosName1571", 0x8000, -1, 0, nullptr, nullptr},
        load_case{"Missing1581", DRIVE_TYPE_1581, "DosName1581", 0, -1, -1,
                  "IECDriveROM: Error - 1581 ROM image not found.  Hardware-level 1581 emulation "
                  "is not available.",
                  nullptr},
        load_case{"Missing1541II", DRIVE_TYPE_1541II, "DosName1541ii", 0, -1, -1,
                  "IECDriveROM: Error - 1541-II ROM image not found.  Hardware-level 1541-II "
                  "emulation is not available.",
                  nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IecRom, TheSameNameLoadsNothingANewOneRefreshesEveryUnitOfTheModel)
{
    const std::vector<uint8_t> first = rom_image(0x8000, 1);
    const std::vector<uint8_t> second = rom_image(0x8000, 2);
    const std::vector<uint8_t> third = rom_image(0x8000, 3);
    write_rom("a1571", first);
    ASSERT_EQ(resource_set_value("DosName1571", "a1571"), 0);
    ASSERT_EQ(set_type(DRIVE_TYPE_1571, 1), 0);
    ASSERT_EQ(set_type(DRIVE_TYPE_1571, 2), 0);
    // The file changes under an unchanged name, so a second load would be visible in the units.
    write_rom("a1571", second);
    EXPECT_EQ(resource_set_value("DosName1571", "a1571"), 0);
    EXPECT_TRUE(rom_holds(unit(1), 0x8000, first, 0, 0x8000)) << "not loaded again";
    write_rom("b1571", third);
    EXPECT_EQ(resource_set_value("DosName1571", "b1571"), 0);
    EXPECT_TRUE(rom_holds(unit(1), 0x8000, third, 0, 0x8000));
    EXPECT_TRUE(rom_holds(unit(2), 0x8000, third, 0, 0x8000));
    // Only the lower half is compared, because the 1541's idle trap sits in the upper one.
    EXPECT_TRUE(rom_holds(unit(0), 0x8000, dos, 0, 0x4000)) << "the 1541 keeps its own";
}

TEST_F(IecRom, AFailedReloadKeepsTheImageInUseWhole)
{
    const std::vector<uint8_t> big = rom_image(0x8000, 9);
    write_rom("big1541", big);
    ASSERT_EQ(resource_set_value("DosName1541", "big1541"), 0);
    // The compare stops at 0x6000, below the idle trap at index 0x6C9B, which is still in the
    // unit's copy here.
    ASSERT_TRUE(rom_holds(unit(), 0x8000, big, 0, 0x6000));
    EXPECT_EQ(resource_set_value("DosName1541", "gone1541"), -1);
    EXPECT_TRUE(rom_holds(unit(), 0x8000, big, 0, 0x6000)) << "the unit's copy is kept";
    // Copied again, the image is still the whole 32 KB one.
    drive_models_copy_rom(0);
    // The fresh copy comes straight from the image, so this compare can run past the trap's place.
    // It would also show a stored image that the failed load had cut short or partly overwritten.
    EXPECT_TRUE(rom_holds(unit(), 0x8000, big, 0, 0x8000));
    uint8_t byte = 0;
    ASSERT_EQ(iec_family_read_rom_byte(DRIVE_TYPE_1541, 0x8000, &byte), 0);
    EXPECT_EQ(byte, big[0]);
    // The check goes by the image held, not by the outcome of the last load.
    EXPECT_EQ(iec_family_check_rom(DRIVE_TYPE_1541), 0);
}

TEST_F(IecRom, LoadersWaitUntilTheCoreEnablesLoading)
{
    drive_rom_load_enabled = 0;
    // The name is accepted and kept without a look at the file, so the direct load further down
    // fails on it.
    EXPECT_EQ(resource_set_value("DosName1541", "nothere"), 0);
    drive_rom_load_enabled = 1;
    EXPECT_EQ(log_text().find("1541 ROM image not found"), std::string::npos) << log_text();
    EXPECT_EQ(iec_rom_load_1541(), -1);
    EXPECT_NE(log_text().find("1541 ROM image not found"), std::string::npos) << log_text();
}

// The fixture supplies a 1541 image only. Once the core is up the family's other models are
// refused, while DRIVE_ROM_ANY passes on that single image. Before that the family's models pass
// unseen, but the 1571CR and the 2031 are refused either way.
TEST_F(IecRom, TheCheckAnswersByTypeAndOnlyRefusesOnceTheCoreIsUp)
{
    struct check_case {
        int type;
        int after_init;
        int before_init;
    };
    const check_case cases[] = {
        {DRIVE_TYPE_NONE, 0, 0},     {DRIVE_TYPE_1541, 0, 0},   {DRIVE_TYPE_1541II, -1, 0},
        {DRIVE_TYPE_1570, -1, 0},    {DRIVE_TYPE_1571, -1, 0},  {DRIVE_TYPE_1581, -1, 0},
        {DRIVE_TYPE_1571CR, -1, -1}, {DRIVE_TYPE_2031, -1, -1}, {DRIVE_ROM_ANY, 0, 0},
    };
    ASSERT_EQ(drive_rom_loaded, 1);
    for (const check_case &c : cases) {
        EXPECT_EQ(iec_family_check_rom(c.type), c.after_init) << c.type;
    }
    drive_rom_loaded = 0;
    for (const check_case &c : cases) {
        EXPECT_EQ(iec_family_check_rom(c.type), c.before_init) << c.type;
    }
    // The flag is global, so it is set back before anything else runs.
    drive_rom_loaded = 1;
    // Only a loaded image answers for its bytes.
    for (int type : {DRIVE_TYPE_2031, DRIVE_TYPE_1570, DRIVE_TYPE_1581}) {
        // The preset value shows that a failed read leaves the caller's byte alone.
        uint8_t byte = 0x77;
        EXPECT_EQ(iec_family_read_rom_byte(type, 0xC000, &byte), -1) << type;
        EXPECT_EQ(byte, 0x77);
    }
}

TEST_F(IecRom, TheChecksumIsTakenForA1541UnitOnly)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_NONE, 0), 0);
    const std::string before = log_text();
    drive_models_checksum_rom(0);
    EXPECT_EQ(log_text(), before);
    ASSERT_EQ(set_type(DRIVE_TYPE_1541, 0), 0);
    drive_models_checksum_rom(0);
    EXPECT_GT(log_text().size(), before.size());
    // The search starts at the old end of the log, since the init has already written the same
    // warning once.
    EXPECT_NE(log_text().find("Unknown 1541 ROM image.", before.size()), std::string::npos);
}

// Without any image of the family the core starts no unit.
class IecRomNone : public IecDrive {
protected:
    // Leaves the ROM directory without images, so the init in the fixture's set-up has nothing to
    // load.
    void write_roms() override {}
};

TEST_F(IecRomNone, NoImageAtAllIsAFailedInitWithEveryModelsLine)
{
    EXPECT_EQ(init_result_, -1);
    const std::string log = log_text();
    for (const char *model : {"1541", "1541-II", "1570", "1571", "1581"}) {
        const std::string line = std::string("IECDriveROM: Error - ") + model +
                                 " ROM image not found.  Hardware-level " + model +
                                 " emulation is not available.";
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_NE(log.find("No ROM image found at all!"), std::string::npos) << log;
    // The failed init leaves unit 8 with no drive type, so no drive runs without a ROM.
    EXPECT_EQ(unit()->type, DRIVE_TYPE_NONE);
}

}  // namespace
