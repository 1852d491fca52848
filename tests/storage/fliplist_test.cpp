// The fliplist: rings of disk images per unit, flipped through with real
// attaches in the machine, and the fliplist file written and read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "services/platform.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"
#include "storage/fliplist.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/machine_fixture.h"
#include "support/scratch_files.h"

namespace {

// Binary mode keeps line ends as they are on disk. A file that can't be opened gives an empty
// string, not a failure.
std::string read_text(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text must reach the disk unchanged, as some tests depend on \r\n and on a last line without
// a line end. The stream closes on return, so a loader can read the file at once.
void write_text(const std::string &name, const std::string &text)
{
    std::ofstream out(name, std::ios::binary);
    out << text;
}

// The unit's ring from its current entry forward.
std::vector<std::string> ring(int unit)
{
    std::vector<std::string> names;
    // The library keeps the position of the iteration: first starts it, next continues it and null
    // ends it after one round. Calling this helper therefore restarts an iteration in progress.
    for (const fliplist_entry *e = fliplist_first_entry(unit); e != nullptr;
         e = fliplist_next_entry(unit)) {
        EXPECT_EQ(fliplist_entry_unit(e), unit);
        names.push_back(fliplist_entry_name(e));
    }
    return names;
}

using names = std::vector<std::string>;

// A saved file starts with exactly this text, and a load refuses a file that starts with another
// line.
constexpr const char HEADER[] = "# Tavo fliplist file\n\n";

// The rings are global state of the library, so they are emptied after each test, while the log is
// still being captured. The capture then ends before its directory goes away.
class Fliplist : public ::testing::Test {
protected:
    void SetUp() override { log_ = std::make_unique<LogCapture>(dir_.file("log.txt")); }
    void TearDown() override
    {
        fliplist_shutdown();
        log_.reset();
    }

    // Adds the names to the unit as attaches followed by the menu's "add".
    static void add(int unit, const names &list)
    {
        for (const std::string &n : list) {
            // The add call takes no arguments; it uses the unit and name set here. Each new entry
            // becomes the current one, so A, B, C leaves C current, followed by B and A.
            fliplist_set_last_attached(static_cast<unsigned>(unit), n.c_str());
            fliplist_add_current();
        }
    }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
};

TEST_F(Fliplist, SavingWritesEachRingFromItsCurrentEntryAndLoadingReversesIt)
{
    add(8, {"A", "B", "C"});
    add(10, {"X"});
    EXPECT_STREQ(fliplist_get_current_name(8), "C");
    EXPECT_STREQ(fliplist_get_next_name(8), "B");
    EXPECT_STREQ(fliplist_get_previous_name(8), "A");
    const std::string file = dir_.file("list.tfp");
    ASSERT_EQ(fliplist_save(-1, file.c_str()), 0);
    EXPECT_EQ(read_text(file), std::string(HEADER) + "UNIT 8\nC\nB\nA\nUNIT 10\nX\n");

    // Loading adds names in file order, and the last one read ends up current: C, B, A in the file
    // becomes the ring A, B, C. The old rings are replaced, not extended.
    ASSERT_EQ(fliplist_load(-1, file.c_str(), 0), 0);
    EXPECT_EQ(ring(8), (names{"A", "B", "C"}));
    EXPECT_EQ(ring(10), (names{"X"}));
    ASSERT_EQ(fliplist_save(8, file.c_str()), 0);
    EXPECT_EQ(read_text(file), std::string(HEADER) + "UNIT 8\nA\nB\nC\n");
}

TEST_F(Fliplist, ALoadForOneUnitTakesEveryNameAndLeavesTheOthers)
{
    add(8, {"kept"});
    add(9, {"replaced"});
    const std::string file = dir_.file("list.tfp");
    write_text(file, std::string(HEADER) + "UNIT 8\none\nUNIT 10\ntwo\n");
    // With a unit given, the UNIT lines in the file don't steer anything: one and two both go to
    // unit 9, and two is current because it was read last.
    ASSERT_EQ(fliplist_load(9, file.c_str(), 0), 0);
    EXPECT_EQ(ring(9), (names{"two", "one"}));
    EXPECT_EQ(ring(8), (names{"kept"}));
    EXPECT_EQ(ring(10), names{});
}

TEST_F(Fliplist, NameLinesLoseTrailingWhiteSpaceOnly)
{
    const std::string file = dir_.file("list.tfp");
    // Leading blanks belong to the name. The lines that are empty after trimming add no entry, and
    // the last name counts although vertical tab and form feed follow it instead of a line end.
    write_text(file, std::string(HEADER) + "UNIT 8\n  lead.d64 \t\r\n\n \r\nlast.d64\x0b\x0c");
    ASSERT_EQ(fliplist_load(-1, file.c_str(), 0), 0);
    EXPECT_EQ(ring(8), (names{"last.d64", "  lead.d64"}));
}

TEST_F(Fliplist, UnitLinesOutsideTheUnitsSkipTheirNames)
{
    const std::string file = dir_.file("list.tfp");
    // Names before the first UNIT line go to unit 8 with a log message. A unit of 12 or a missing
    // number drops the names up to the next UNIT line. 4294967304 is 2^32 + 8, which would pass as
    // unit 8 if it were cut to 32 bits.
    write_text(file, std::string(HEADER) +
                         "before\nUNIT 12\nlost\nUNIT\nlost too\nUNIT 4294967304\nlost three\n"
                         "UNIT 11\neleven\n");
    ASSERT_EQ(fliplist_load(-1, file.c_str(), 0), 0);
    EXPECT_EQ(ring(8), (names{"before"}));
    EXPECT_EQ(ring(11), (names{"eleven"}));
    EXPECT_EQ(ring(9), names{});
    EXPECT_EQ(ring(10), names{});
    EXPECT_NE(log_->text().find("Fliplist has inconsistent view for unit, assuming 8.\n"),
              std::string::npos);
    // The unit in force at the end is the one the menu's "add" uses.
    fliplist_add_current();
    EXPECT_EQ(ring(11), names{"eleven"}) << "nothing attached yet: nothing added";
}

TEST_F(Fliplist, AFileWithoutTheHeaderLeavesTheListsAlone)
{
    add(8, {"A"});
    const std::string file = dir_.file("other.txt");
    write_text(file, "# Some other file\nUNIT 8\nB\n");
    // The header is checked before any ring is cleared, so A survives this load as well as the
    // three failing ones after it.
    EXPECT_EQ(fliplist_load(-1, file.c_str(), 0), -1);
    EXPECT_NE(log_->text().find("File " + file + " is not a fliplist file"), std::string::npos);
    EXPECT_EQ(fliplist_load(-1, dir_.file("missing.tfp").c_str(), 0), -1);
    EXPECT_EQ(fliplist_load(-1, "", 0), -1);
    EXPECT_EQ(fliplist_load(12, file.c_str(), 0), -1);
    EXPECT_EQ(ring(8), (names{"A"}));
}

TEST_F(Fliplist, EmptyListsWriteNoFile)
{
    const std::string file = dir_.file("list.tfp");
    // Having nothing to save counts as success, but no file is created. A unit outside the range
    // is an error, even though unit 8 has an entry by then.
    EXPECT_EQ(fliplist_save(-1, file.c_str()), 0);
    EXPECT_EQ(fliplist_save(9, file.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    add(8, {"A"});
    EXPECT_EQ(fliplist_save(7, file.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(file));
}

#ifndef _WIN32
TEST_F(Fliplist, AWriteThatFailsIsAFailure)
{
    add(8, {"A"});
    // This device opens normally and fails when data is written. So short a text may sit in the
    // stream's buffer until the flush or close, so the failure can surface as late as that.
    EXPECT_EQ(fliplist_save(-1, "/dev/full"), -1);
    EXPECT_EQ(fliplist_save(-1, dir_.file("no/such/dir.tfp").c_str()), -1);
}
#endif

TEST_F(Fliplist, RemovingTakesTheCurrentOrTheNamedEntry)
{
    add(8, {"A", "B", "C", "D"});
    // Without a name the current entry D goes and the next one, C, takes its place. Removing A by
    // name afterwards leaves C current. Names are compared with case, so "a" finds nothing.
    fliplist_remove(8, nullptr);
    EXPECT_EQ(ring(8), (names{"C", "B", "A"}));
    fliplist_remove(8, "A");
    EXPECT_EQ(ring(8), (names{"C", "B"}));
    fliplist_remove(8, "a");
    EXPECT_NE(log_->text().find("Cannot remove `a'; not found in fliplist[8]"), std::string::npos);
    EXPECT_EQ(ring(8), (names{"C", "B"}));
    fliplist_remove(8, "C");
    fliplist_remove(8, "B");
    EXPECT_EQ(ring(8), names{});
    EXPECT_EQ(fliplist_get_current_name(8), nullptr);
    // Flipping an empty ring succeeds and does nothing. The two removals after it have no result
    // to check; they have to return without harm on an empty ring and on a unit out of range.
    EXPECT_EQ(fliplist_attach_next(8, 1), 0);
    fliplist_remove(8, nullptr);
    fliplist_remove(12, nullptr);
}

TEST_F(Fliplist, TheIterationEndsWhenItsRingChanges)
{
    add(8, {"A", "B"});
    ASSERT_NE(fliplist_first_entry(8), nullptr);
    // B is both the current entry and the iteration's position. A is still in the ring, yet the
    // iteration ends rather than go on from a removed entry.
    fliplist_remove(8, nullptr);
    EXPECT_EQ(fliplist_next_entry(8), nullptr);
    fliplist_clear(8);
    EXPECT_EQ(fliplist_first_entry(8), nullptr);
}

TEST_F(Fliplist, LogContentsNamesEveryEntryWithItsNeighbours)
{
    add(9, {"A", "B"});
    fliplist_log_contents(9);
    fliplist_log_contents(10);
    const std::string log = log_->text();
    // In the log n is the next entry and p the previous one. In a ring of two both are the same
    // neighbour.
    EXPECT_NE(log.find("Fliplist[9] contains:\n\tUnit 9 B (n: A, p:A)\n\tUnit 9 A (n: B, p:B)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Fliplist[10] contains:\n\tnothing\n"), std::string::npos);
    EXPECT_NE(log.find("Adding `B' to fliplist[9]"), std::string::npos);
}

// "FliplistName" and "-flipname": setting the name reads the file.
TEST_F(Fliplist, TheKeyLoadsItsFileWhenItChanges)
{
    // The registry and the command line must exist before the fliplist registers its key and its
    // option with them.
    ASSERT_EQ(resource_init_registry("C64"), 0);
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(fliplist_resources_init(), 0);
    ASSERT_EQ(fliplist_cmdline_options_init(), 0);
    const char *factory = nullptr;
    ASSERT_EQ(resource_get_factory_value("FliplistName", &factory), 0);
    EXPECT_EQ(std::string(factory), host_fliplist_path());

    const std::string file = dir_.file("list.tfp");
    write_text(file, std::string(HEADER) + "UNIT 9\nA\nB\n");
    // The argument vector needs writable characters, hence the copy of the path and the char
    // arrays.
    std::string value = file;
    char program[] = "tavo", option[] = "-flipname";
    char *argv[] = {program, option, value.data(), nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    EXPECT_EQ(ring(9), (names{"B", "A"}));
    // Taking B out makes a reload visible: if setting the same name read the file again, B would
    // be back.
    fliplist_remove(9, nullptr);
    ASSERT_EQ(resource_set_value("FliplistName", file.c_str()), 0);
    EXPECT_EQ(ring(9), (names{"A"})) << "the same name reads nothing";
    cmdline_free();
    resource_free_registry();
}

// Flipping attaches the images for real.
class FliplistMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        // The ROM files have to be in place before the machine starts, since its init is required
        // to succeed.
        write_roms();
        ASSERT_EQ(machine_init(), 0) << log_text();
        for (const char *n : {"a.d64", "b.d64", "c.d64"}) {
            images_.push_back(dir_.file(n));
            ASSERT_EQ(vdrive_create_image_file(images_.back().c_str(), "DISK", DISK_IMAGE_TYPE_D64),
                      0);
        }
    }
    void TearDown() override
    {
        // The rings are dropped before the base class takes the machine down.
        fliplist_shutdown();
        MachineFixture::TearDown();
    }
    // An empty drive gives null, which becomes an empty string so that it can be compared.
    std::string attached() const
    {
        const char *n = attach_get_image_name(8);
        return n != nullptr ? n : "";
    }
    std::vector<std::string> images_;
};

TEST_F(FliplistMachine, NextAndPreviousAttachAroundTheRing)
{
    for (const std::string &image : images_) {
        ASSERT_EQ(attach_disk(8, image.c_str()), 0);
        fliplist_add_current();
    }
    const std::string &a = images_[0], &b = images_[1], &c = images_[2];
    // After the three adds c is current and the ring is c, b, a. Three steps forward attach b, a
    // and c again; one step back from c wraps around to a.
    for (const std::string &want : {b, a, c}) {
        ASSERT_EQ(fliplist_attach_next(8, 1), 0);
        EXPECT_EQ(attached(), want);
    }
    ASSERT_EQ(fliplist_attach_next(8, 0), 0);
    EXPECT_EQ(attached(), a);
    // Attaching only remembers the image; the ring stays as it is.
    EXPECT_EQ(ring(8), (names{a, c, b}));

    // A load with attach makes the entry read before the last current.
    const std::string file = dir_.file("list.tfp");
    write_text(file, std::string(HEADER) + "UNIT 8\n" + c + "\n" + b + "\n" + a + "\n");
    // Reading c, b, a leaves a current, with b next in the ring. The attach then moves one step
    // forward, so b is both attached and current.
    ASSERT_EQ(fliplist_load(8, file.c_str(), 1), 0);
    EXPECT_EQ(attached(), b);
    EXPECT_STREQ(fliplist_get_current_name(8), b.c_str());
}

}  // namespace
