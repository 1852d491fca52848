/*
 * Exercises ROM set files and the ROM set archive against a small registry of keys whose values
 * live in plain variables here. A test sets the keys through the registry, lets the romset code
 * write or read them as text, and then checks the variables, the files on disk or the captured
 * log. The fixture registers the keys and applies their defaults before each test and takes
 * everything down after it, so the file-level variables pass no values from one test to the next.
 */
#include "core/romset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/lib.h"
#include "core/resources.h"
#include "core/util.h"
#include "support/scratch_files.h"

namespace {

// ROM keys as a machine declares them, with their companion flags.
char *kernal_name = nullptr;
char *dos_name = nullptr;
int drive_type = 0;
// A flag of 1 lets its key into a saved ROM set file. Archive entries hold the key whatever the
// flag says.
int romset_kernal = 0, romset_dos = 0, romset_drive = 0;

// A param of 0 picks the kernal name, everything else the DOS name. The strings belong to these
// variables until TearDown frees them.
int set_rom_name(const char *value, int param)
{
    str_assign_copy(param == 0 ? &kernal_name : &dos_name, value);
    return 0;
}

int set_int(int value, int param)
{
    // The param of a key is its index in this array, so the order here must match the last
    // argument of the resource_int lines in rom_keys, and param must stay within 0 to 3.
    int *variables[] = {&drive_type, &romset_kernal, &romset_dos, &romset_drive};
    *variables[param] = value;
    return 0;
}

// The defaults switch the kernal and drive type flags on and the DOS flag off, which is why a
// saved ROM set file has no DosName1541 line.
const resource_declaration rom_keys[] = {
    resource_string("KernalName", "kernal", &kernal_name, set_rom_name, 0),
    resource_string("DosName1541", "dos1541", &dos_name, set_rom_name, 1),
    resource_int("DriveType", 1541, &drive_type, set_int, 0),
    resource_int("RomsetKernalName", 1, &romset_kernal, set_int, 1),
    resource_int("RomsetDosName1541", 0, &romset_dos, set_int, 2),
    resource_int("RomsetDriveType", 1, &romset_drive, set_int, 3),
    RESOURCE_END,
};

// The list ends at the null pointer, and its order is the order of the lines in the written text.
const char *const keys[] = {"KernalName", "DosName1541", "DriveType", nullptr};

// Read in text mode, so the host's line ends read as "\n".
std::string text_of(const std::string &name)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::string &name, const std::string &text)
{
    // Binary mode keeps each "\n" a single byte on every host, so the parsers see exactly the text
    // given.
    std::ofstream out(name, std::ios::binary);
    out << text;
}

class RomsetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry must exist before keys can join it, and the defaults come after both
        // registrations so that they reach the ROM keys and the romset code's own keys alike.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(resource_register_table(rom_keys), 0);
        ASSERT_EQ(romset_register_resources(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        romset_init();
    }

    void TearDown() override
    {
        romset_archive_clear();
        romset_free_resources();
        resource_free_registry();
        // The strings go last, once the registry that refers to them is gone. Setting them to null
        // keeps the next test from working on freed memory.
        for (char **s : {&kernal_name, &dos_name}) {
            mem_free(*s);
            *s = nullptr;
        }
    }

    void set_roms(const char *kernal, const char *dos, int type)
    {
        resource_set_value("KernalName", kernal);
        resource_set_value("DosName1541", dos);
        resource_set_value("DriveType", type);
    }

    void expect_roms(const char *kernal, const char *dos, int type)
    {
        // Reads the variables directly, so a value counts as applied only when its setter has run.
        EXPECT_STREQ(kernal_name, kernal);
        EXPECT_STREQ(dos_name, dos);
        EXPECT_EQ(drive_type, type);
    }

    ScratchDir dir;
    // Must stay below dir, because members are initialized in declaration order and this one
    // already needs the directory.
    LogCapture log{dir.file("log.txt")};
};

TEST_F(RomsetTest, RomsetFileCountsLinesFromZeroAndAppliesTheRest)
{
    std::string name = dir.file("bad.trm");
    write_text(name, "KernalName=\"k2\"\nthis is no key line\nDriveType=1571\nNoSuchKey=5\n"
                     "DosName1541=\"d2\"\n");
    // Bad lines do not stop the load: the keys before and after them are applied, and the result
    // is 1 rather than the -1 of a file that cannot be read. With counting from zero, the second
    // line is reported as 1 and the fourth as 3.
    EXPECT_EQ(romset_load_file(name.c_str()), 1);
    expect_roms("k2", "d2", 1571);
    std::string logged = log.text();
    EXPECT_NE(
        logged.find("Romset: Error - " + name + ": Invalid resource specification at line 1.\n"),
        std::string::npos)
        << logged;
    EXPECT_NE(
        logged.find("Romset: Warning - " + name + ": Unknown resource specification at line 3.\n"),
        std::string::npos)
        << logged;

    EXPECT_EQ(romset_load_file(nullptr), -1);
    EXPECT_NE(log.text().find("Romset: Error - ROM set filename is NULL!"), std::string::npos);
    EXPECT_EQ(romset_load_file(dir.file("missing.trm").c_str()), -1);
}

TEST_F(RomsetTest, RomsetFileHoldsOnlySelectedKeys)
{
    set_roms("k1", "d1", 1571);
    // The formatted text ends its lines with "\r\n", while the saved file below reads back with
    // plain "\n".
    EXPECT_EQ(romset_format_keys(keys), "KernalName=\"k1\"\r\nDriveType=1571\r\n");

    ASSERT_EQ(romset_save_file(dir.file("set").c_str(), keys), 0);
    std::string name = dir.file("set.trm");
    EXPECT_EQ(text_of(name), "KernalName=\"k1\"\nDriveType=1571\n");

    // All three values change before the load, so the DOS name staying "other" shows that a key
    // without a line in the file is left alone.
    set_roms("other", "other", 1541);
    EXPECT_EQ(romset_load_file(name.c_str()), 0);
    expect_roms("k1", "other", 1571);

    EXPECT_EQ(romset_save_file(dir.file("no/dir/set").c_str(), keys), -1);
}

TEST_F(RomsetTest, ArchiveRoundTrips)
{
    set_roms("k1", "d1", 1541);
    EXPECT_EQ(romset_archive_add_entry("First set", keys), 0);
    // An entry keeps the values from the time it was added, so changing the keys now must not
    // alter "First set".
    set_roms("k2", "d2", 1571);
    EXPECT_EQ(romset_archive_add_entry("Second", keys), 0);

    const std::string layout = "First set\n{\n\tKernalName=\"k1\"\n\tDosName1541=\"d1\"\n"
                               "\tDriveType=1541\n}\nSecond\n{\n\tKernalName=\"k2\"\n"
                               "\tDosName1541=\"d2\"\n\tDriveType=1571\n}\n";
    std::string crlf = str_replace_all(layout, "\n", "\r\n");
    EXPECT_EQ(romset_archive_to_text(), crlf);

    // With or without the extension, the same file.
    ASSERT_EQ(romset_archive_save(dir.file("sets").c_str()), 0);
    std::string name = dir.file("sets.tqa");
    EXPECT_EQ(text_of(name), layout);
    // Emptying the file first proves that the second save wrote to this very name and did not
    // append another extension.
    write_text(name, "");
    ASSERT_EQ(romset_archive_save(name.c_str()), 0);
    EXPECT_EQ(text_of(name), layout);

    romset_archive_clear();
    EXPECT_EQ(romset_archive_count(), 0);
    // With 0 as the second argument the load activates nothing, so the keys still hold the second
    // set afterwards.
    ASSERT_EQ(romset_archive_load(name.c_str(), 0), 0);
    ASSERT_EQ(romset_archive_count(), 2);
    EXPECT_STREQ(romset_archive_entry_name(0), "First set");
    EXPECT_STREQ(romset_archive_entry_name(1), "Second");
    EXPECT_EQ(romset_archive_to_text(), crlf);
    expect_roms("k2", "d2", 1571);

    EXPECT_EQ(romset_archive_activate("First set"), 0);
    expect_roms("k1", "d1", 1541);
    // Entry names are compared with regard to case.
    EXPECT_EQ(romset_archive_activate("first set"), -1);

    std::string single = dir.file("single.txt");
    EXPECT_EQ(romset_archive_save_entry(single.c_str(), "Second"), 0);
    EXPECT_EQ(text_of(single), layout.substr(layout.find("Second")));
    EXPECT_EQ(romset_archive_save_entry(dir.file("none.txt").c_str(), "Missing"), -1);
}

TEST_F(RomsetTest, ArchiveLoadSkipsCommentsAndRefillsDuplicatesInPlace)
{
    std::string name = dir.file("dup.tqa");
    // The names are indented in different ways, yet both spellings of A are one entry. Its second
    // block replaces the first, and it keeps its place before B.
    write_text(name, "# sets\n\n  A\n  {\n\tKernalName=\"a1\"\n}\nB\n{\n\tKernalName=\"b\"\n}\n"
                     "\tA\n{\n  KernalName=\"a2\"\n\tDriveType=1581\n}\n");
    // The 1 asks for the first entry to be activated after loading. No block for A names a DOS
    // ROM, so that key keeps its default.
    ASSERT_EQ(romset_archive_load(name.c_str(), 1), 0);
    ASSERT_EQ(romset_archive_count(), 2);
    EXPECT_STREQ(romset_archive_entry_name(0), "A");
    EXPECT_STREQ(romset_archive_entry_name(1), "B");
    // The activated first entry holds the lines of its second occurrence.
    expect_roms("a2", "dos1541", 1581);
    EXPECT_EQ(romset_archive_to_text(), "A\r\n{\r\n\tKernalName=\"a2\"\r\n\tDriveType=1581\r\n}\r\n"
                                        "B\r\n{\r\n\tKernalName=\"b\"\r\n}\r\n");
}

TEST_F(RomsetTest, ArchiveParseErrorNamesTheLine)
{
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"# sets\n\nA\nKernalName=\"a\"\n}\n", "Parse error at line 4"},
        {"A\n", "Parse error at line 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = dir.file("bad.tqa");
        write_text(name, c.text);
        // The log grows over the cases, so only the text added after this point is searched.
        std::string before = log.text();
        EXPECT_EQ(romset_archive_load(name.c_str(), 0), -1);
        EXPECT_NE(log.text()
                      .substr(before.size())
                      .find(std::string("Romset: Warning - ") + c.message + "\n"),
                  std::string::npos)
            << log.text();
    }
    EXPECT_EQ(romset_archive_load(dir.file("missing.tqa").c_str(), 0), -1);
}

TEST_F(RomsetTest, ActiveEntryKeyActivatesOnlyOnChange)
{
    set_roms("ka", "da", 1541);
    romset_archive_add_entry("A", keys);
    set_roms("kb", "db", 1571);
    romset_archive_add_entry("B", keys);

    ASSERT_EQ(resource_set_value("RomsetArchiveActive", "A"), 0);
    expect_roms("ka", "da", 1541);
    // Values set by hand differ from entry A, so they would be overwritten if naming the active
    // entry again activated it.
    set_roms("manual", "manual", 1581);
    ASSERT_EQ(resource_set_value("RomsetArchiveActive", "A"), 0);
    expect_roms("manual", "manual", 1581);
    ASSERT_EQ(resource_set_value("RomsetArchiveActive", "B"), 0);
    expect_roms("kb", "db", 1571);

    const char *active = nullptr;
    ASSERT_EQ(resource_get_value("RomsetArchiveActive", &active), 0);
    EXPECT_STREQ(active, "B");
}

TEST_F(RomsetTest, SourceFileKeyTakesZeroOrOne)
{
    for (int v : {0, 1}) {
        EXPECT_EQ(resource_set_value("RomsetSourceFile", v), 0);
    }
    // A refused value gives a negative result and leaves the 1 from the last pass of the loop in
    // place.
    EXPECT_LT(resource_set_value("RomsetSourceFile", 2), 0);
    int value = -1;
    ASSERT_EQ(resource_get_value("RomsetSourceFile", &value), 0);
    EXPECT_EQ(value, 1);
}

TEST_F(RomsetTest, DeletingMovesLaterEntriesUp)
{
    for (const char *name : {"one", "two", "three"}) {
        romset_archive_add_entry(name, keys);
    }
    // Adding an existing name empties it in place.
    romset_archive_add_entry("two", keys);
    ASSERT_EQ(romset_archive_count(), 3);

    EXPECT_EQ(romset_archive_delete_entry("one"), 0);
    EXPECT_EQ(romset_archive_delete_entry("one"), -1);
    ASSERT_EQ(romset_archive_count(), 2);
    EXPECT_STREQ(romset_archive_entry_name(0), "two");
    EXPECT_STREQ(romset_archive_entry_name(1), "three");
    // An index past either end gives null.
    EXPECT_EQ(romset_archive_entry_name(2), nullptr);
    EXPECT_EQ(romset_archive_entry_name(-1), nullptr);
}

}  // namespace
