/*
 * Tests the helper functions for files, host directories, strings, number parsing and paths. The
 * file tests share a fixture that gives each of them a fresh directory, write their input there
 * and compare what the helpers return or leave on disk. The string and path tests need no files
 * and mostly run tables of inputs with expected results. Where a helper reports failure through
 * the last system error, the test asks for it directly after the failing call, because later calls
 * may change it.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/lib.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class UtilFiles : public testing::Test {
protected:
    // Gives the full path of a name in the test's directory; nothing is created.
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    // The stream closes on return, so the file is complete when the caller opens it. A name such
    // as "sub/inner" needs its directory to exist already.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    // Goes through the binary writer, so "\r\n" reaches the file unchanged on every platform.
    std::string write_text(const std::string &name, const std::string &text) const
    {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    std::vector<uint8_t> read(const std::string &p) const
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ScratchDir scratch_;
    // Built from scratch_, so it has to be declared after it.
    fs::path dir_ = scratch_.path();
};

// i * 7 alone would repeat every 256 bytes. The term i / 251 shifts later blocks, so byte 0 is 0
// but byte 256 is 1, and data copied from the wrong block shows up.
std::vector<uint8_t> pattern(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

TEST_F(UtilFiles, LoadFileSkipsAddressRepeatsShortImagesAndRefusesBadLengths)
{
    // Fill value that marks the parts of the buffer no copy reached.
    constexpr uint8_t untouched = 0xEE;
    struct load_case {
        size_t file_length;
        size_t buffer_size;
        int flags;
        int result;
        size_t skipped;  // leading bytes of the file not loaded
        int copies;      // whole copies of the rest placed one after another
    };
    // Without flags the lengths must match exactly. A 4098-byte file with both flags loses two
    // bytes and the remaining 4096 fill 8192 twice. Allowing short files does not admit long ones,
    // so 9000 still fails.
    const load_case cases[] = {
        {8192, 8192, 0, 0, 0, 1},
        {8194, 8192, LOAD_FILE_SKIP_ADDRESS, 0, 2, 1},
        {8192, 8192, LOAD_FILE_SKIP_ADDRESS, 0, 0, 1},   // 4k: no address in front
        {8195, 8192, LOAD_FILE_SKIP_ADDRESS, -1, 0, 0},  // 8193 left: too long
        {8194, 8192, 0, -1, 0, 0},
        {4096, 8192, LOAD_FILE_ALLOW_SHORT, 0, 0, 2},
        {3000, 8192, LOAD_FILE_ALLOW_SHORT, 0, 0, 2},  // remainder stays as it was
        {4098, 8192, LOAD_FILE_SKIP_ADDRESS | LOAD_FILE_ALLOW_SHORT, 0, 2, 2},
        {4096, 8192, 0, -1, 0, 0},
        {9000, 8192, LOAD_FILE_ALLOW_SHORT, -1, 0, 0},
        // Nothing to repeat: a failure rather than an endless fill.
        {0, 8192, LOAD_FILE_ALLOW_SHORT, -1, 0, 0},
        {2, 8192, LOAD_FILE_SKIP_ADDRESS | LOAD_FILE_ALLOW_SHORT, -1, 0, 0},
        {0, 0, 0, -1, 0, 0},
    };
    for (const load_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.file_length << " buffer " << c.buffer_size
                                        << " flags " << c.flags);
        std::vector<uint8_t> bytes = pattern(c.file_length);
        std::string name = write("image.bin", bytes);
        std::vector<uint8_t> buffer(c.buffer_size, untouched);
        ASSERT_EQ(load_file(name.c_str(), buffer.data(), buffer.size(), c.flags), c.result);
        // After a failure the contents of the buffer are not checked.
        if (c.result != 0) {
            continue;
        }
        size_t length = c.file_length - c.skipped;
        std::vector<uint8_t> want(c.buffer_size, untouched);
        // Copy k starts at k * length. For 3000 bytes the copies start at 0 and 3000, and the last
        // 2192 bytes keep the fill value.
        for (int k = 0; k < c.copies; ++k) {
            std::copy(bytes.begin() + static_cast<long>(c.skipped), bytes.end(),
                      want.begin() + static_cast<long>(k * length));
        }
        EXPECT_TRUE(buffer == want);
    }
}

TEST_F(UtilFiles, LoadFileNeedsAName)
{
    uint8_t buffer[4];
    // A null name, an empty name and a missing file all give the same -1.
    EXPECT_EQ(load_file(nullptr, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(load_file("", buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(load_file(path("missing").c_str(), buffer, sizeof buffer, 0), -1);
}

TEST_F(UtilFiles, SaveFileWritesTheBytesOrFails)
{
    std::vector<uint8_t> data = pattern(1000);
    std::string name = path("saved.bin");
    ASSERT_EQ(save_file(name.c_str(), data.data(), data.size()), 0);
    EXPECT_TRUE(read(name) == data);

    EXPECT_EQ(save_file(nullptr, data.data(), data.size()), -1);
    EXPECT_EQ(save_file("", data.data(), data.size()), -1);
    // Missing parent directories are not created.
    EXPECT_EQ(save_file(path("no/such/dir/x.bin").c_str(), data.data(), data.size()), -1);
}

TEST_F(UtilFiles, FileReadLineTrimsLineEndsAndBlanks)
{
    struct line_case {
        const char *text;
        int size;
        std::vector<std::string> lines;  // in order, then the end
    };
    // Spaces are trimmed at both ends but tabs are kept. The size includes the terminator, so a
    // buffer of 5 returns four characters at a time: "abcd", "efgh", then "ij".
    const line_case cases[] = {
        {"  a=1  \r\n", 1024, {"a=1"}},
        {"  key = value \n\nlast", 1024, {"key = value", "", "last"}},
        {"x\r\r\n\ty \n", 1024, {"x", "\ty"}},
        {"   \r\n", 1024, {""}},
        // A line longer than the buffer comes back in pieces.
        {"abcdefghij\n", 5, {"abcd", "efgh", "ij"}},
        {"", 1024, {}},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = write_text("lines.txt", c.text);
        // Opened as binary, so the carriage returns reach the function instead of being translated
        // by the C library.
        FILE *f = std::fopen(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<char> buffer(static_cast<size_t>(c.size));
        for (const std::string &want : c.lines) {
            // The result is the length after trimming. An empty line therefore gives 0, which
            // keeps it apart from the -1 at the end of the file.
            EXPECT_EQ(file_read_line(buffer.data(), c.size, f), static_cast<int>(want.size()));
            EXPECT_EQ(std::string(buffer.data()), want);
        }
        EXPECT_EQ(file_read_line(buffer.data(), c.size, f), -1);
        std::fclose(f);
    }
}

TEST_F(UtilFiles, DwordsAreLittleEndian)
{
    const uint32_t values[] = {0x11223344u, 0xAABBCCDDu};
    std::string name = path("dwords.bin");
    FILE *f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The count is in bytes, not values: 8 here for two dwords.
    ASSERT_EQ(file_write_dwords_le(f, values, sizeof values), 0);
    std::fclose(f);
    // Read back as plain bytes, so the order on disk is checked independently of the reading
    // function and of the host's byte order.
    const std::vector<uint8_t> want = {0x44, 0x33, 0x22, 0x11, 0xDD, 0xCC, 0xBB, 0xAA};
    EXPECT_TRUE(read(name) == want);

    uint8_t memory[4];
    store_dword_le(memory, 0x01020304u);
    EXPECT_EQ(memory[0], 0x04);
    EXPECT_EQ(memory[3], 0x01);

    f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint32_t back[2] = {};
    ASSERT_EQ(file_read_dwords_le(f, back, sizeof back), 0);
    EXPECT_EQ(back[0], values[0]);
    EXPECT_EQ(back[1], values[1]);
    // Past the end there is no further whole value.
    EXPECT_EQ(file_read_dwords_le(f, back, 4), -1);
    std::fclose(f);
}

TEST_F(UtilFiles, FileLengthKeepsThePosition)
{
    std::string name = write("ten.bin", pattern(10));
    FILE *f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // A position that is neither the start nor the end, so a length taken by seeking has to put it
    // back.
    std::fseek(f, 3, SEEK_SET);
    EXPECT_EQ(file_length(f), 10);
    EXPECT_EQ(std::ftell(f), 3);
    std::fclose(f);

    EXPECT_EQ(file_is_readable(name.c_str()), 1);
    EXPECT_EQ(file_is_readable(path("missing").c_str()), 0);
}

TEST_F(UtilFiles, RawFilesJoinDirectoryAndName)
{
    std::string directory = dir_.string();
    // The mode is passed as an int, which lets the test also try a value outside the enumeration
    // further down.
    raw_file *f =
        rawfile_open("data.prg", directory.c_str(), static_cast<int>(rawfile_mode::write));
    ASSERT_NE(f, nullptr);
    // Two leading bytes and five letters. The length is given explicitly, as for any binary data.
    EXPECT_EQ(rawfile_write(f, "\x01\x08hello", 7), 7u);
    EXPECT_EQ(rawfile_error(f), 0);
    rawfile_close(f);
    EXPECT_EQ(read(path("data.prg")).size(), 7u);

    f = rawfile_open("data.prg", directory.c_str(), static_cast<int>(rawfile_mode::read));
    ASSERT_NE(f, nullptr);
    // Skips the two leading bytes, leaving five to read.
    ASSERT_EQ(rawfile_seek(f, 2), 0);
    char text[8] = {};
    // Eight bytes are asked for and five are left, so the short count is returned. The zeroed
    // array supplies the terminator for the string comparison.
    EXPECT_EQ(rawfile_read(f, text, sizeof text), 5u);
    EXPECT_STREQ(text, "hello");
    rawfile_close(f);
    // Closing null is accepted.
    rawfile_close(nullptr);

    f = rawfile_open("data.prg", directory.c_str(), static_cast<int>(rawfile_mode::append));
    ASSERT_NE(f, nullptr);
    rawfile_write(f, "!", 1);
    rawfile_close(f);
    // Seven bytes from before plus the one appended; the old contents stay.
    EXPECT_EQ(read(path("data.prg")).size(), 8u);

    // 4 names no mode, so nothing is opened although the file exists.
    EXPECT_EQ(rawfile_open("data.prg", directory.c_str(), 4), nullptr);
    EXPECT_EQ(rawfile_open("missing", directory.c_str(), static_cast<int>(rawfile_mode::read)),
              nullptr);

    EXPECT_EQ(rawfile_rename("data.prg", "renamed.prg", directory.c_str()), 0);
    EXPECT_TRUE(fs::exists(path("renamed.prg")));
    // The file has just been renamed, so the source is missing and the result is 1.
    EXPECT_EQ(rawfile_rename("data.prg", "other.prg", directory.c_str()), 1);
    // Success is 4 here and not 0, unlike the rename above. A missing file gives 1 in both.
    EXPECT_EQ(rawfile_remove("renamed.prg", directory.c_str()), 4);
    EXPECT_EQ(rawfile_remove("renamed.prg", directory.c_str()), 1);
    EXPECT_EQ(fs_errno_is(fs_error::not_found), 1);
    EXPECT_EQ(fs_errno_is(fs_error::exists), 0);
}

TEST_F(UtilFiles, HostFileSystemLayer)
{
    write("a.d64", pattern(174848));
    write("b.t64", pattern(3));
    ASSERT_EQ(fs_mkdir(path("sub").c_str(), 0755), 0);
    // Creating the directory a second time fails and reports that it exists, so callers can tell
    // this from other failures.
    EXPECT_EQ(fs_mkdir(path("sub").c_str(), 0755), -1);
    EXPECT_EQ(fs_errno_is(fs_error::exists), 1);

    // Start values that no successful call leaves, so both outputs must be written.
    long length = -1;
    int is_directory = -1;
    ASSERT_EQ(fs_stat(path("a.d64").c_str(), &length, &is_directory), 0);
    EXPECT_EQ(length, 174848);
    EXPECT_EQ(is_directory, 0);
    ASSERT_EQ(fs_stat(path("sub").c_str(), &length, &is_directory), 0);
    EXPECT_EQ(is_directory, 1);
    EXPECT_EQ(fs_stat(path("missing").c_str(), &length, &is_directory), -1);

    hostdir_listing *listing = fs_dir_open(dir_.string().c_str());
    ASSERT_NE(listing, nullptr);
    // The host gives the entries in no fixed order, so they are collected in a set and only the
    // expected names are looked up. Other entries do no harm.
    std::set<std::string> names;
    while (const char *name = fs_dir_next_name(listing)) {
        names.insert(name);
    }
    fs_dir_close(listing);
    EXPECT_EQ(names.count("a.d64"), 1u);
    EXPECT_EQ(names.count("b.t64"), 1u);
    EXPECT_EQ(names.count("sub"), 1u);
    EXPECT_EQ(fs_dir_open(path("missing").c_str()), nullptr);

    EXPECT_EQ(fs_access(path("a.d64").c_str(), FS_ACCESS_EXISTS), 0);
    EXPECT_EQ(fs_access(path("a.d64").c_str(), FS_ACCESS_READ), 0);
    EXPECT_EQ(fs_access(path("missing").c_str(), FS_ACCESS_EXISTS), -1);
    EXPECT_EQ(fs_rename(path("b.t64").c_str(), path("c.t64").c_str()), 0);
    EXPECT_EQ(fs_unlink(path("c.t64").c_str()), 0);
    EXPECT_EQ(fs_unlink(path("c.t64").c_str()), -1);
    EXPECT_EQ(fs_errno_is(fs_error::not_found), 1);
    // Without the clear, the error of the failed unlink would still be reported.
    fs_errno_clear();
    EXPECT_EQ(fs_errno_is(fs_error::not_found), 0);

    write("sub/inner", pattern(1));
    // A directory with a file in it is refused and stays; it goes only once it is empty.
    EXPECT_EQ(fs_rmdir(path("sub").c_str()), -1);
    EXPECT_TRUE(fs::exists(path("sub")));
    ASSERT_EQ(fs_unlink(path("sub/inner").c_str()), 0);
    EXPECT_EQ(fs_rmdir(path("sub").c_str()), 0);
    EXPECT_FALSE(fs::exists(path("sub")));
    EXPECT_EQ(fs_rmdir(path("sub").c_str()), -1);
    EXPECT_EQ(fs_errno_is(fs_error::not_found), 1);
}

#ifndef _WIN32
TEST_F(UtilFiles, NewDirectoriesGetTheirModeAndARefusedRenameSaysSo)
{
    ASSERT_EQ(fs_mkdir(path("private").c_str(), 0700), 0);
    const auto perms = fs::status(path("private")).permissions();
    // The mode must reach the new directory: 0700 leaves no permission for group or others. A
    // umask can only take bits away, so it cannot upset this check.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    // Permission checks do not stop the superuser, so the rename below would succeed. The part on
    // the mode has already run by then.
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser may rename in any directory";
    }
    write("private/file", pattern(1));
    // Renaming needs write permission on the directory, not on the file. The result 3 keeps this
    // refusal apart from the 1 for a missing file.
    fs::permissions(path("private"), fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(rawfile_rename("file", "other", path("private").c_str()), 3);
    // Give the permission back, or the file inside could not be deleted with the scratch
    // directory.
    fs::permissions(path("private"), fs::perms::owner_write, fs::perm_options::add);
}
#endif

TEST_F(UtilFiles, CurrentDirectoryOfAnyLength)
{
    // Deeper than the first buffer holds, so the buffer has to grow, yet
    // within the Windows limit of 260 characters.
    fs::path deep = dir_;
    // Each level adds a separator and 17 characters, so seven levels add 126 to the length of the
    // scratch path.
    for (int i = 0; i < 7; ++i) {
        deep /= "directory_level_" + std::to_string(i);
    }
    fs::create_directories(deep);
    std::string before = fs_current_dir();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(fs_chdir(deep.string().c_str()), 0);
    std::string got = fs_current_dir();
    // Go back before the checks, so the process does not stay in a directory that is about to be
    // removed.
    fs_chdir(before.c_str());
    EXPECT_GT(got.size(), 128u);
    // The system reports the current directory with symbolic links resolved, while the scratch
    // path may contain some, so the expected path is made canonical.
    EXPECT_EQ(fs::path(got), fs::canonical(deep));
    EXPECT_EQ(fs_current_dir(), before);
    EXPECT_EQ(fs_chdir(path("missing").c_str()), -1);
}

TEST(UtilStrings, StrToLong)
{
    struct number_case {
        const char *text;
        int base;
        int result;
        long value;
        int consumed;  // characters up to the end pointer
    };
    // The sign has to be the first character. Blanks may follow it, so "- 12" is -12 with four
    // characters consumed, but " -12" fails. Parsing stops at the first character that is no
    // digit. "-1A" in base 16 is -(16 + 10) = -26, and "19" in base 8 is 1 * 8 + 9 = 17.
    const number_case cases[] = {
        {"12", 10, 0, 12, 2},
        {"- 12", 10, 0, -12, 4},
        {" 12", 10, 0, 12, 3},
        {" -12", 10, -1, 0, 0},
        {"+7x", 10, 0, 7, 2},
        {"12abc", 10, 0, 12, 2},
        {"ff", 16, 0, 255, 2},
        {"FFg", 16, 0, 255, 2},
        {"-1A", 16, 0, -26, 3},
        {"g1", 16, -1, 0, 0},
        {"z", 36, 0, 35, 1},
        // Decimal digits keep their face value in a smaller base.
        {"19", 8, 0, 17, 2},
        {"x", 10, -1, 0, 0},
        {"", 10, -1, 0, 0},
        {"-", 10, -1, 0, 0},
        {"  ", 10, -1, 0, 0},
    };
    for (const number_case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" base " << c.base);
        long value = 1234;
        const char *end = nullptr;
        ASSERT_EQ(str_to_long(c.text, &end, c.base, &value), c.result);
        // The value and the end pointer are compared only after success.
        if (c.result == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(end - c.text, c.consumed);
        }
    }
    long value = 0;
    // The end pointer is optional.
    EXPECT_EQ(str_to_long("42", nullptr, 10, &value), 0);
    EXPECT_EQ(value, 42);
}

TEST(UtilStrings, TrimReplaceAndConcat)
{
    // Only spaces are trimmed: the tabs stay, and so does a space enclosed by them.
    const std::pair<const char *, const char *> trims[] = {
        {"  a b  ", "a b"}, {"ab", "ab"}, {"    ", ""}, {"", ""}, {"\ta \t", "\ta \t"}, {" x", "x"},
    };
    for (const auto &[text, want] : trims) {
        std::string s = text;
        str_trim_spaces(s);
        EXPECT_EQ(s, want) << '"' << text << '"';
        // The char overload trims in place, so it gets a writable copy with the terminator. Both
        // overloads must agree on every case.
        std::vector<char> c(text, text + std::strlen(text) + 1);
        str_trim_spaces(c.data());
        EXPECT_STREQ(c.data(), want) << '"' << text << '"';
    }

    struct replace_case {
        const char *text, *pattern, *replacement, *want;
    };
    // Matches are taken from the left without overlap, so "aaa" gives "ba". Inserted text is not
    // searched again, otherwise replacing "x" by "xx" would never end. An empty pattern changes
    // nothing.
    const replace_case replaces[] = {
        {"aaa", "aa", "b", "ba"},
        {"a.b.c", ".", "\\", "a\\b\\c"},
        {"$$;C64", "$$", "/usr/lib/tavo", "/usr/lib/tavo;C64"},
        {"abc", "", "x", "abc"},
        {"", "x", "y", ""},
        {"xyx", "x", "xx", "xxyxx"},
    };
    for (const replace_case &c : replaces) {
        EXPECT_EQ(str_replace_all(c.text, c.pattern, c.replacement), c.want) << c.text;
    }

    EXPECT_EQ(str_concat({"C64", "/", "kernal"}), "C64/kernal");
    EXPECT_EQ(str_concat({}), "");
}

TEST(UtilStrings, AssignCopyReportsWhetherTheValueChanged)
{
    // The variable starts as null, which counts as different from any text. 0 means the value
    // changed and -1 that it was the same.
    char *variable = nullptr;
    EXPECT_EQ(str_assign_copy(&variable, "tavo.log"), 0);
    EXPECT_STREQ(variable, "tavo.log");
    const char *first = variable;
    EXPECT_EQ(str_assign_copy(&variable, "tavo.log"), -1);
    // An equal value keeps the old copy, so pointers to it stay valid. The comparison is
    // case-sensitive, as the next call shows.
    EXPECT_EQ(variable, first);
    EXPECT_EQ(str_assign_copy(&variable, "TAVO.LOG"), 0);
    EXPECT_STREQ(variable, "TAVO.LOG");
    // Assigning the variable's own text must not read freed memory.
    EXPECT_EQ(str_assign_copy(&variable, variable), -1);
    // Null is a value like any other here: it replaces the text and counts as a change.
    EXPECT_EQ(str_assign_copy(&variable, nullptr), 0);
    EXPECT_EQ(variable, nullptr);

    EXPECT_EQ(str_check_nonempty("x"), 0);
    EXPECT_EQ(str_check_nonempty(""), -1);
    EXPECT_EQ(str_check_nonempty(nullptr), -1);
}

TEST(UtilStrings, LinePositions)
{
    // The lines start at offsets 0, 3 and 6, and the text ends at 8.
    const char *text = "ab\ncd\nef";
    EXPECT_EQ(str_after_newline(text), text + 3);
    // Without a newline the whole text comes back. It is compared by content, since two equal
    // literals need not share an address.
    EXPECT_EQ(str_after_newline("none"), std::string_view("none"));
    // From the start of a line back to the start of the one before it.
    EXPECT_EQ(str_line_start(text, text + 6), text + 3);
    EXPECT_EQ(str_line_start(text, text + 3), text);
    // From the end of the text the result is the start of the last line. From offset 2, on the
    // newline itself, it is the start of the line which that newline ends.
    EXPECT_EQ(str_line_start(text, text + 8), text + 6);
    EXPECT_EQ(str_line_start(text, text + 2), text);
    EXPECT_EQ(str_line_start(text, text), text);
}

TEST(UtilPaths, SplitAtTheLastSeparator)
{
    const std::string sep(1, path_separator());
#ifdef _WIN32
    EXPECT_EQ(path_separator(), '\\');
#else
    EXPECT_EQ(path_separator(), '/');
#endif
    struct split_case {
        std::string path;
        bool has_directory;
        std::string directory, name;
    };
    // The flag tells a file in the root directory from one with no directory, as both give an
    // empty directory string. A path that ends in a separator has an empty name.
    const split_case cases[] = {
        {"games" + sep + "disk" + sep + "x.d64", true, "games" + sep + "disk", "x.d64"},
        {"x.d64", false, "", "x.d64"},
        {sep + "x.d64", true, "", "x.d64"},
        {"games" + sep, true, "games", ""},
    };
    for (const split_case &c : cases) {
        // Each output starts with a wrong value, so one left unset fails the check.
        std::string directory = "?", name = "?";
        bool has_directory = !c.has_directory;
        path_split(c.path.c_str(), &directory, &has_directory, &name);
        EXPECT_EQ(has_directory, c.has_directory) << c.path;
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
    std::string directory = "?", name = "?";
    bool has_directory = true;
    // A null path counts as having no directory and an empty name.
    path_split(nullptr, &directory, &has_directory, &name);
    EXPECT_FALSE(has_directory);
    EXPECT_EQ(name, "");
    // Outputs the caller does not want may be null.
    path_split("only", nullptr, nullptr, &name);
    EXPECT_EQ(name, "only");
}

TEST(UtilPaths, Extensions)
{
    struct extension_case {
        const char *name, *extension, *want;
    };
    // The ending is compared without regard to case. It counts only with enough text before it:
    // "xd64" has one character in front and still gets the extension, while "gamed64" has four and
    // stays as it is. An empty extension adds no dot.
    const extension_case cases[] = {
        {"game", "d64", "game.d64"},
        {"game.d64", "d64", "game.d64"},
        {"GAME.D64", "d64", "GAME.D64"},
        {"game", "", "game"},
        // Too short to hold the extension after something else.
        {"d64", "d64", "d64.d64"},
        {"xd64", "d64", "xd64.d64"},
        // The dot before the ending is not looked at.
        {"gamed64", "d64", "gamed64"},
    };
    for (const extension_case &c : cases) {
        // One form returns a new string and the other changes its argument; both must give the
        // same name.
        EXPECT_EQ(path_with_extension(c.name, c.extension), c.want) << c.name;
        std::string s = c.name;
        path_add_extension(s, c.extension);
        EXPECT_EQ(s, c.want) << c.name;
    }

    // The last dot decides. A trailing dot gives an empty extension, while a name without a dot
    // gives null, so callers can tell the two apart.
    EXPECT_STREQ(path_get_extension("disk.image.d64"), "d64");
    EXPECT_STREQ(path_get_extension("name."), "");
    EXPECT_EQ(path_get_extension("name"), nullptr);
    EXPECT_EQ(path_get_extension(nullptr), nullptr);
}

}  // namespace
