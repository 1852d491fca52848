// Loading the system ROMs by name, the KERNAL and BASIC checks, and the
// patches between KERNAL revisions.
#include "c64/c64rom.h"

#include <gtest/gtest.h>

#include <cstring>

#include "c64/memory.h"
#include "support/machine_fixture.h"

namespace {

// Drives the ROM loader through its resource setters, load calls and patch calls, and judges it by
// return codes, log text and the bytes left in the mem_*_rom arrays. Most tests begin with
// load_all, which writes the image files and then loads them, because a name set before the first
// load is only stored while a later change of name loads at once. The KERNAL is held twice, as a
// plain image and as a trap image, so some tests look at both copies. Images are altered either in
// the fixture's vectors before load_all or in a copy written under some file name.
class C64Rom : public MachineFixture {
protected:
    bool whole_machine() const override { return false; }
    int load_all()
    {
        write_roms();
        return mem_load_roms();
    }
};

TEST_F(C64Rom, LoadsTheThreeImagesAndCopiesTheKernalForFetches)
{
    // The marker makes the 0xFF check below mean something: it can pass only if the load refilled
    // RAM after this store.
    mem_ram[0x0040] = 0x99;
    ASSERT_EQ(load_all(), 0);
    EXPECT_EQ(0, memcmp(mem_kernal_rom, kernal.data(), 8192));
    EXPECT_EQ(0, memcmp(mem_basic_rom, basic.data(), 8192));
    EXPECT_EQ(0, memcmp(mem_chargen_rom, chargen.data(), 4096));
    EXPECT_EQ(mem_ram[0x0040], 0xFF) << "RAM holds the power-up pattern";
    // The trap image is the KERNAL with the traps in; outside them they agree.
    EXPECT_EQ(mem_kernal_trap_rom[0], mem_kernal_rom[0]);
    const std::string log = log_text();
    EXPECT_NE(log.find("C64MEM: Kernal rev #3."), std::string::npos) << log;
    EXPECT_EQ(log.find("Unknown"), std::string::npos) << log;
}

TEST_F(C64Rom, NamesOnlyStoredBeforeTheFirstLoad)
{
    write_roms();
    // No file of this name has been written, so the two zero results show that neither the setter
    // nor mem_load_kernal needs the file before the first mem_load_roms.
    EXPECT_EQ(resource_set_value("KernalName", "missing"), 0);
    EXPECT_EQ(mem_load_kernal("missing"), 0);
    const char *name = nullptr;
    ASSERT_EQ(resource_get_value("KernalName", &name), 0);
    EXPECT_STREQ(name, "missing");
}

TEST_F(C64Rom, MissingOrShortFilesFailWithTheirMessages)
{
    struct failing_case {
        const char *missing;  // the file left out or cut short
        const char *message;
    };
    const failing_case cases[] = {
        {"kernal", "Error - Couldn't load kernal ROM `kernal'."},
        {"basic", "Error - Couldn't load basic ROM `basic'."},
        {"chargen", "Error - Couldn't load character ROM `chargen'."},
    };
    for (const failing_case &c : cases) {
        SCOPED_TRACE(c.missing);
        // Writing the full set again repairs the file the previous round cut to 100 bytes, so each
        // round has exactly one bad image. The log is not restarted, but the messages name
        // different ROMs and cannot stand in for each other.
        write_roms();
        write_bytes(dir_.file(c.missing), std::vector<uint8_t>(100, 0xEA));
        EXPECT_EQ(mem_load_roms(), -1);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
    }
}

TEST_F(C64Rom, FailedReloadKeepsTheImageAndTheNewName)
{
    ASSERT_EQ(load_all(), 0);
    // The setter fails yet keeps the new name, so after a failed reload the resource and the image
    // in memory no longer belong together.
    EXPECT_EQ(resource_set_value("BasicName", "nothere"), -1);
    EXPECT_EQ(0, memcmp(mem_basic_rom, basic.data(), 8192));
    const char *name = nullptr;
    ASSERT_EQ(resource_get_value("BasicName", &name), 0);
    EXPECT_STREQ(name, "nothere");
}

TEST_F(C64Rom, KernalFileWithTwoLeadingBytesLoadsWithoutThem)
{
    ASSERT_EQ(load_all(), 0);
    // The file is 8194 bytes long, and its index 2 must become image index 0. If the two leading
    // bytes were kept, mem_kernal_rom[0] would read 0x00 instead of 0x78.
    std::vector<uint8_t> with_address = {0x00, 0xE0};
    with_address.insert(with_address.end(), kernal.begin(), kernal.end());
    with_address[2] = 0x78;  // a byte the load must land at $E000
    write_bytes(dir_.file("kernal2"), with_address);
    ASSERT_EQ(resource_set_value("KernalName", "kernal2"), 0);
    EXPECT_EQ(mem_kernal_rom[0], 0x78);
    EXPECT_EQ(mem_kernal_trap_rom[0], 0x78);
}

TEST_F(C64Rom, SettingTheCurrentNameDoesNotReload)
{
    ASSERT_EQ(load_all(), 0);
    // A reload would overwrite this poked byte, so its survival shows that nothing was read. The
    // full path below leads to the same file but is a different string, and that is enough to load
    // it again.
    mem_chargen_rom[0] = 0x42;
    EXPECT_EQ(resource_set_value("ChargenName", "chargen"), 0);
    EXPECT_EQ(mem_chargen_rom[0], 0x42);
    ASSERT_EQ(resource_set_value("ChargenName", dir_.file("chargen").c_str()), 0);
    EXPECT_EQ(mem_chargen_rom[0], chargen[0]);
}

TEST_F(C64Rom, KernalRevisionAndSumChecks)
{
    struct check_case {
        uint8_t revision;
        unsigned sum;
        bool known;
    };
    // Sums are judged together with the revision: 50954 is accepted for revision 0x03 but not for
    // 0x00, and 50955 the other way round. Revision 0x07 with sum 12345 brings no warning either.
    const check_case cases[] = {
        {0x00, 50955, true},  {0x00, 50954, false}, {0x03, 50954, true},  {0x03, 50633, true},
        {0x03, 50955, false}, {0x43, 50955, true},  {0x43, 50633, false}, {0x64, 49680, true},
        {0x64, 50955, false}, {0x07, 12345, true},
    };
    ASSERT_EQ(load_all(), 0);
    for (const check_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "revision " << int(c.revision) << " sum " << c.sum);
        std::vector<uint8_t> image = kernal;
        // Index 0x1F80 is $FF80 less the image base $E000. The revision byte counts towards the
        // sum, so it has to be stored before set_rom_sum adjusts the rest.
        image[0x1F80] = c.revision;
        set_rom_sum(image, c.sum, KERNAL_FREE_FIRST, KERNAL_FREE_LAST);
        ASSERT_EQ(rom_sum(image), c.sum);
        write_bytes(dir_.file("kernal"), image);
        // Going back to the old name at the end of a round loads the altered file once more and
        // can log its warning again, which must not be found in the next round.
        restart_log();
        // The name changes so the setter loads; the old name comes back after.
        ASSERT_EQ(resource_set_value("KernalName", dir_.file("kernal").c_str()), 0);
        const std::string warning =
            str_format("Warning - Warning: Unknown Kernal image.  Sum: %u ($%04X).", c.sum, c.sum);
        EXPECT_EQ(log_text().find(warning) != std::string::npos, !c.known) << log_text();
        EXPECT_EQ(mem_kernal_check(), 0);
        ASSERT_EQ(resource_set_value("KernalName", "kernal"), 0);
    }
}

TEST_F(C64Rom, UnknownKernalIsNeverPatched)
{
    ASSERT_EQ(load_all(), 0);
    ASSERT_EQ(resource_set_value("KernalRev", "0"), 0);
    std::vector<uint8_t> image = kernal;
    set_rom_sum(image, 50955, KERNAL_FREE_FIRST, KERNAL_FREE_LAST);
    write_bytes(dir_.file("odd"), image);
    ASSERT_EQ(resource_set_value("KernalName", "odd"), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("Unknown Kernal image"), std::string::npos);
    EXPECT_EQ(log.find("Installing ROM patch"), std::string::npos);
    EXPECT_EQ(log.find("Cannot patch"), std::string::npos);
}

TEST_F(C64Rom, BasicWithAnotherSumIsWarnedAbout)
{
    // The change must come before load_all, which writes this vector to the file. Flipping the
    // lowest bit of one byte moves the sum by one, up or down.
    basic[0x200] ^= 0x01;
    ASSERT_EQ(load_all(), 0);
    const unsigned sum = rom_sum(basic);
    EXPECT_NE(log_text().find(str_format(
                  "Warning - Warning: Unknown Basic image.  Sum: %u ($%04X).", sum, sum)),
              std::string::npos)
        << log_text();
    memcpy(mem_basic_rom, rom("basic").data(), 8192);
    EXPECT_EQ(mem_basic_check(), 0);
}

TEST_F(C64Rom, PatchRevisionTexts)
{
    struct text_case {
        const char *text;
        int result;
        const char *message;  // nullptr: none expected
    };
    // The messages give revisions in decimal while the image holds them as a byte: "SX" is #67,
    // which is 0x43. A null or empty text counts as success without a patch.
    const text_case cases[] = {
        {nullptr, 0, nullptr},
        {"", 0, nullptr},
        {"3", 0, "Warning - ROM not patched: Already revision #3."},
        {"abc", -1, "\nInvalid ROM revision `abc'.\n"},
        {"5", -1, "Error - Cannot patch ROM to revision #5."},
        // Every full table needs rows whose bytes are not known here.
        {"SX", -1, "Error - Cannot patch ROM to revision #67."},
        {"4064", -1, "Error - Cannot patch ROM to revision #4064."},
        {"0", -1, "Error - Cannot patch ROM to revision #0."},
    };
    ASSERT_EQ(load_all(), 0);
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "NULL");
        EXPECT_EQ(patch_rom(c.text), c.result);
        if (c.message != nullptr) {
            EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        }
    }
    EXPECT_EQ(0, memcmp(mem_kernal_rom, kernal.data(), 8192)) << "a refused patch changes nothing";
}

TEST_F(C64Rom, KernalRevAskedAtLoadThatCannotBeReachedIsLogged)
{
    ASSERT_EQ(load_all(), 0);
    // The setter accepts a revision that cannot be reached. The failure appears only when
    // mem_kernal_check tries the patch, and lower case gives the same #67 as "SX".
    ASSERT_EQ(resource_set_value("KernalRev", "sx"), 0);
    EXPECT_EQ(mem_kernal_check(), -1);
    EXPECT_NE(log_text().find("Cannot patch ROM to revision #67."), std::string::npos);
}

// A table of rows known in full, as a complete table would be.
constexpr uint8_t e535[4][1] = {{0x0E}, {0x0E}, {0x06}, {0x01}};
// The four entries are the revisions 0, 3, 67 and 100 in that order, as in the tables beside it.
// Asking for "100" therefore takes the last entry of each row, here 0x64.
constexpr uint8_t ff80[4][1] = {{0x00}, {0x03}, {0x43}, {0x64}};
constexpr uint8_t fff8[4][2] = {{0x42, 0x59}, {0x42, 0x59}, {0x42, 0x59}, {0x00, 0x00}};
constexpr kernal_patch_row full_rows[] = {
    {0xE535, 1, {e535[0], e535[1], e535[2], e535[3]}},
    {0xFF80, 1, {ff80[0], ff80[1], ff80[2], ff80[3]}},
    {0xFFF8, 2, {fff8[0], fff8[1], fff8[2], fff8[3]}},
};

TEST_F(C64Rom, PatchReachesDataReadsAndInstructionFetches)
{
    ASSERT_EQ(load_all(), 0);
    ASSERT_EQ(patch_rom_with_table("100", full_rows), 0);
    // A row's address less $E000 is the index in the image, so $E535 is checked at 0x0535. Both
    // copies must change, or data reads and instruction fetches would see different KERNALs.
    for (const uint8_t *image : {mem_kernal_rom, mem_kernal_trap_rom}) {
        EXPECT_EQ(image[0x0535], 0x01);
        EXPECT_EQ(image[0x1F80], 0x64);
        EXPECT_EQ(image[0x1FF8], 0x00);
        EXPECT_EQ(image[0x1FF9], 0x00);
    }
    const std::string log = log_text();
    for (const char *line : {"Installing ROM patch for revision #100:", "E535 (1 byte)",
                             "FF80 (1 byte)", "FFF8 (2 bytes)", "Patch installed."}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // The first patch wrote 0x64 at $FF80, so the second call finds revision 100 in place and
    // succeeds without patching.
    EXPECT_EQ(patch_rom_with_table("100", full_rows), 0);
    EXPECT_NE(log_text().find("ROM not patched: Already revision #100."), std::string::npos);
}

TEST_F(C64Rom, RomSetListHoldsTheKernalOnly)
{
    // Only "KernalName" belongs to the ROM set by default.
    const std::string list = c64_romset_file_list();
    EXPECT_NE(list.find("KernalName"), std::string::npos) << list;
    EXPECT_EQ(list.find("BasicName"), std::string::npos) << list;
}

}  // namespace
