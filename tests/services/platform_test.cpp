// The file services of the host layer, the same on every host.

#include "services/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/scratch_files.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a scratch directory of its own and turns bare names into paths inside it.
class PlatformFilesTest : public ::testing::Test {
protected:
    std::string path(const char *name) const { return (dir / name).string(); }

    void write(const char *name, const std::string &content) const
    {
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before the caller goes on. Binary mode keeps the file length equal to the content's
        // size.
        std::ofstream(dir / name, std::ios::binary) << content;
    }

    // Has to stay declared before dir: members are initialised in declaration order, and dir takes
    // its path from it.
    ScratchDir scratch;
    fs::path dir = scratch.path();
};

TEST_F(PlatformFilesTest, StatGivesLengthAndKind)
{
    write("five", "12345");
    write("empty", "");
    // -7 is neither a length nor a kind, so a call that reports success without filling both in is
    // noticed.
    long length = -7;
    int is_directory = -7;

    ASSERT_EQ(host_stat(path("five").c_str(), &length, &is_directory), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(is_directory, 0);

    ASSERT_EQ(host_stat(path("empty").c_str(), &length, &is_directory), 0);
    EXPECT_EQ(length, 0);

    ASSERT_EQ(host_stat(dir.string().c_str(), &length, &is_directory), 0);
    EXPECT_EQ(is_directory, 1);

    EXPECT_EQ(host_stat(path("missing").c_str(), &length, &is_directory), -1);
}

TEST_F(PlatformFilesTest, ListingReturnsEveryEntryOnceThenEnds)
{
    write("a", "x");
    write("bb", "y");
    fs::create_directory(dir / "sub");

    hostdir_listing *listing = hostdir_open(dir.string().c_str());
    ASSERT_NE(listing, nullptr);
    std::map<std::string, int> seen;
    while (const hostdir_entry *entry = hostdir_next(listing)) {
        std::string name(entry->name);
        // The length belongs to the name and not to the file: "bb" gives 2 although the file holds
        // one byte.
        EXPECT_EQ(entry->length, name.size()) << name;
        // Entries may come in any order, so they are counted by name; one returned twice would
        // show as 2.
        seen[name]++;
    }
    // Asking again past the end has to give null once more and not restart the listing.
    EXPECT_EQ(hostdir_next(listing), nullptr);
    hostdir_close(listing);

    const std::map<std::string, int> expected = {
        {".", 1}, {"..", 1}, {"a", 1}, {"bb", 1}, {"sub", 1}};
    EXPECT_EQ(seen, expected);
}

TEST_F(PlatformFilesTest, ListingOfMissingDirectoryFails)
{
    EXPECT_EQ(hostdir_open(path("missing").c_str()), nullptr);
}

TEST_F(PlatformFilesTest, MkdirCreatesOnce)
{
    std::string sub = path("new");
    EXPECT_EQ(host_mkdir(sub.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(sub));
    // An existing directory is an error, and so is a missing parent, which is not created along
    // the way.
    EXPECT_NE(host_mkdir(sub.c_str()), 0);
    EXPECT_NE(host_mkdir(path("no/such/parent").c_str()), 0);
}

TEST_F(PlatformFilesTest, TempNamesAreFreshAndReserved)
{
    // Both names are requested before either file is removed, so the second cannot simply reuse
    // the first.
    std::string first = host_temp_file_name();
    std::string second = host_temp_file_name();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // Each name is taken by an empty file, so nobody else can claim it.
    EXPECT_TRUE(fs::is_regular_file(first)) << first;
    EXPECT_TRUE(fs::is_regular_file(second)) << second;
    EXPECT_EQ(fs::file_size(first), 0u);
    // The files are not in this fixture's scratch directory handling, so the test removes them
    // itself.
    fs::remove(first);
    fs::remove(second);
}

}  // namespace
