/*
 * Checks the snapshot format through the plain snapshot calls and through the snapshot_io wrapper
 * built around one module. A file is a header with magic, version and machine name, followed by
 * modules that each start with a name, a version and a size. Many tests build such bytes by hand
 * with the helpers below, either to compare them with a written file or to feed the reader files
 * that a writer would not produce. Tests close one module before they turn to the next and close
 * the snapshot last.
 */
#include "core/snapshot.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include "core/lib.h"
#include "core/zfile.h"
#include "support/scratch_files.h"

namespace {

// The length is explicit because the data has no terminator of its own and may hold zero bytes.
std::vector<uint8_t> bytes_of(const char *text, size_t length)
{
    return std::vector<uint8_t>(text, text + length);
}

void append(std::vector<uint8_t> &to, const std::vector<uint8_t> &more)
{
    // The two vectors must be different ones, since insert may move the storage it would be
    // reading from.
    to.insert(to.end(), more.begin(), more.end());
}

// A 16-byte name field.
std::vector<uint8_t> name_field(const char *name)
{
    // A shorter name is filled up with zeros. One of 16 characters takes the whole field and has
    // no terminator, and a longer one is cut.
    std::vector<uint8_t> field(16, 0);
    memcpy(field.data(), name, strnlen(name, 16));
    return field;
}

// The size is stored low byte first and counts these 22 header bytes as well as the data: 21 bytes
// of data give 43, stored as 2b 00 00 00.
std::vector<uint8_t> module_header(const char *name, uint8_t major, uint8_t minor, uint32_t size)
{
    std::vector<uint8_t> h = name_field(name);
    append(h, {major, minor, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
               uint8_t(size >> 24)});
    return h;
}

// The magic takes 19 bytes, the version 2 and the machine name 16, so the first module starts at
// offset 37.
std::vector<uint8_t> file_header(const char *machine, uint8_t major, uint8_t minor)
{
    std::vector<uint8_t> h = bytes_of("TAVO Snapshot File\x1a", 19);
    append(h, {major, minor});
    append(h, name_field(machine));
    return h;
}

class SnapshotTest : public ::testing::Test {
protected:
    void TearDown() override { zfile_shutdown(); }

    // Writes a snapshot with one module per name, each holding one byte
    // (the module's index).
    void write_modules(const std::string &file, const std::vector<const char *> &names)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        for (size_t i = 0; i < names.size(); i++) {
            // The index also serves as the minor version, so a test can tell from the header as
            // well as from the data which module it was given.
            snapshot_module *m = snapshot_module_create(s, names[i], 0, int(i));
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(snapshot_module_write_byte(m, unsigned(i)), 0);
            ASSERT_EQ(snapshot_module_close(m), 0);
        }
        ASSERT_EQ(snapshot_close(s), 0);
    }

    ScratchDir dir;
    LogCapture log{dir.file("log.txt")};
};

TEST_F(SnapshotTest, WritesHeaderAndModulesByteExact)
{
    std::string file = dir.file("exact.tsf");
    snapshot *s = snapshot_create(file.c_str(), 1, 2, "C64");
    ASSERT_NE(s, nullptr);

    snapshot_module *m = snapshot_module_create(s, "MAINCPU", 1, 1);
    ASSERT_NE(m, nullptr);
    // Values wider than their field lose the upper bits: 0x1ab is stored as ab, and 0x51234 below
    // as 34 12.
    EXPECT_EQ(snapshot_module_write_byte(m, 0x1ab), 0);
    EXPECT_EQ(snapshot_module_write_word(m, 0x51234), 0);
    EXPECT_EQ(snapshot_module_write_dword(m, 0xdeadbeef), 0);
    EXPECT_EQ(snapshot_module_write_string(m, "hi"), 0);
    // A padded string is a fixed field without length word or terminator. It is filled up with the
    // given byte, here to 4, or cut, as "toolong" is to "too".
    EXPECT_EQ(snapshot_module_put_padded_string(m, "ab", 0x20, 4), 0);
    EXPECT_EQ(snapshot_module_put_padded_string(m, "toolong", 0x20, 3), 0);
    // A null string is stored as a length of zero and nothing else, while an empty array adds no
    // bytes at all.
    EXPECT_EQ(snapshot_module_write_string(m, nullptr), 0);
    EXPECT_EQ(snapshot_module_write_byte_array(m, nullptr, 0), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);

    m = snapshot_module_create(s, "EMPTY", 0, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_close(m), 0);

    m = snapshot_module_create(s, "SIXTEENCHARSNAME", 2, 3);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    std::vector<uint8_t> expected = file_header("C64", 1, 2);
    ASSERT_EQ(expected.size(), SNAPSHOT_HEADER_LENGTH);
    // The 21 data bytes are 7 for the byte, word and double word, 5 for "hi", 7 for the two padded
    // strings and 2 for the null string.
    append(expected, module_header("MAINCPU", 1, 1, 22 + 21));
    append(expected, {0xab, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde});
    // The length word counts the terminator, so "hi" has length 3.
    append(expected, {0x03, 0x00, 'h', 'i', 0x00});
    append(expected, {'a', 'b', 0x20, 0x20, 't', 'o', 'o'});
    append(expected, {0x00, 0x00});
    // A module without data still has a size of 22, which is what leads the reader on to the next
    // one.
    append(expected, module_header("EMPTY", 0, 0, 22));
    append(expected, module_header("SIXTEENCHARSNAME", 2, 3, 22));
    EXPECT_EQ(read_bytes(file), expected);
}

TEST_F(SnapshotTest, TypedValuesRoundTrip)
{
    std::string file = dir.file("values.tsf");
    const uint8_t bytes[] = {1, 2, 0xff};
    const uint16_t words[] = {0x0102, 0xfffe};
    const uint32_t dwords[] = {0x01020304, 0xfffffffe};

    snapshot *s = snapshot_create(file.c_str(), 0, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "VALUES", 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_write_byte_array(m, bytes, 3), 0);
    EXPECT_EQ(snapshot_module_write_word_array(m, words, 2), 0);
    EXPECT_EQ(snapshot_module_write_dword_array(m, dwords, 2), 0);
    EXPECT_EQ(snapshot_module_write_string(m, "text"), 0);
    EXPECT_EQ(snapshot_module_write_string(m, nullptr), 0);
    EXPECT_EQ(snapshot_module_write_byte(m, 0xff), 0);
    EXPECT_EQ(snapshot_module_write_word(m, 0xffff), 0);
    // The same double word is written twice because it is read once as a signed and once as an
    // unsigned value.
    EXPECT_EQ(snapshot_module_write_dword(m, 0xffffffff), 0);
    EXPECT_EQ(snapshot_module_write_dword(m, 0xffffffff), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    uint8_t major = 9, minor = 9;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "VALUES", &major, &minor);
    ASSERT_NE(m, nullptr);

    uint8_t b[3];
    uint16_t w[2];
    uint32_t d[2];
    ASSERT_EQ(snapshot_module_read_byte_array(m, b, 3), 0);
    ASSERT_EQ(snapshot_module_read_word_array(m, w, 2), 0);
    ASSERT_EQ(snapshot_module_read_dword_array(m, d, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), std::vector<uint8_t>(bytes, bytes + 3));
    EXPECT_EQ(w[0], 0x0102);
    EXPECT_EQ(w[1], 0xfffe);
    EXPECT_EQ(d[0], 0x01020304u);
    EXPECT_EQ(d[1], 0xfffffffeu);

    // Starts with an old string to show that a read replaces it. The stored null string then comes
    // back as a null pointer, so nothing is left to free at the end.
    char *text = mem_strdup("old");
    ASSERT_EQ(snapshot_module_read_string(m, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "text");
    ASSERT_EQ(snapshot_module_read_string(m, &text), 0);
    EXPECT_EQ(text, nullptr);

    int as_int = 0;
    unsigned int as_uint = 0;
    // Bytes and words are zero-extended into the int, giving 255 and 65535. A double word fills
    // the int, so 0xffffffff turns into -1 there and keeps its value only as unsigned.
    ASSERT_EQ(snapshot_module_get_byte_as_int(m, &as_int), 0);
    EXPECT_EQ(as_int, 0xff);
    ASSERT_EQ(snapshot_module_get_word_as_int(m, &as_int), 0);
    EXPECT_EQ(as_int, 0xffff);
    ASSERT_EQ(snapshot_module_get_dword_as_int(m, &as_int), 0);
    EXPECT_EQ(as_int, -1);
    ASSERT_EQ(snapshot_module_get_dword_as_uint(m, &as_uint), 0);
    EXPECT_EQ(as_uint, 0xffffffffu);
    // All data has been taken by now, so even one more byte is refused.
    EXPECT_EQ(snapshot_module_read_byte(m, b), -1);

    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);
}

// The length word holds 16 bits: a longer string is refused before a byte
// is written, rather than stored with a wrapped length.
TEST_F(SnapshotTest, StringTooLongForItsLengthWordIsRefused)
{
    std::string file = dir.file("long.tsf");
    snapshot *s = snapshot_create(file.c_str(), 0, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "LONG", 0, 0);
    ASSERT_NE(m, nullptr);
    // With its terminator this string needs 65536 bytes, which would wrap to a length of 0. The
    // next one needs 65535, the largest length that fits.
    EXPECT_EQ(snapshot_module_write_string(m, std::string(0xffff, 'x').c_str()), -1);
    EXPECT_EQ(snapshot_module_write_string(m, std::string(0xfffe, 'y').c_str()), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    std::vector<uint8_t> data = read_bytes(file);
    // The size leaves room for the second string alone, so the refused write added nothing to the
    // module.
    ASSERT_EQ(data.size(), SNAPSHOT_HEADER_LENGTH + 22 + 2 + 0xffff);
    EXPECT_EQ(data[SNAPSHOT_HEADER_LENGTH + 22], 0xff);
    EXPECT_EQ(data[SNAPSHOT_HEADER_LENGTH + 23], 0xff);
    EXPECT_EQ(data[SNAPSHOT_HEADER_LENGTH + 24], 'y');
}

TEST_F(SnapshotTest, ReadsStopAtTheModuleEnd)
{
    std::string file = dir.file("bounds.tsf");
    snapshot *s = snapshot_create(file.c_str(), 0, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_create(s, "SHORT", 0, 0);
    ASSERT_NE(m, nullptr);
    const uint8_t three[] = {0x11, 0x22, 0x33};
    ASSERT_EQ(snapshot_module_write_byte_array(m, three, 3), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    m = snapshot_module_create(s, "NEXT", 0, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_write_dword(m, 0x44556677), 0);
    ASSERT_EQ(snapshot_module_close(m), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    uint8_t major, minor;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "SHORT", &major, &minor);
    ASSERT_NE(m, nullptr);
    uint32_t d = 0;
    uint16_t w = 0;
    uint8_t b = 0;
    uint8_t array[4];
    // Three bytes are left and four are wanted. A refused read must not move the position, so the
    // byte read further down still finds 0x11.
    EXPECT_EQ(snapshot_module_read_dword(m, &d), -1);
    EXPECT_EQ(snapshot_module_read_byte_array(m, array, 4), -1);
    ASSERT_EQ(snapshot_module_read_byte(m, &b), 0);
    EXPECT_EQ(b, 0x11);
    ASSERT_EQ(snapshot_module_read_word(m, &w), 0);
    // The word is made of the last two bytes, 22 and 33, with the low byte first.
    EXPECT_EQ(w, 0x3322);
    EXPECT_EQ(snapshot_module_read_byte(m, &b), -1);
    ASSERT_EQ(snapshot_module_close(m), 0);

    // The refused reads in the first module must not have disturbed this one, so its value has to
    // come back whole.
    m = snapshot_module_open(s, "NEXT", &major, &minor);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(snapshot_module_read_dword(m, &d), 0);
    EXPECT_EQ(d, 0x44556677u);
    snapshot_module_close(m);
    snapshot_close(s);
}

// A length word that claims more bytes than the module holds must not take
// the string from the next module.
TEST_F(SnapshotTest, StringReadRefusesToRunIntoTheNextModule)
{
    std::string file = dir.file("string.tsf");
    std::vector<uint8_t> data = file_header("C64", 0, 0);
    append(data, module_header("STR", 0, 0, 22 + 4));
    // The length word claims 16 bytes, but only two follow in this module. The bytes of the next
    // module make the file long enough for an unchecked read to succeed.
    append(data, {0x10, 0x00, 'a', 'b'});
    append(data, module_header("AFTER", 0, 0, 22 + 1));
    append(data, {0x5a});
    write_bytes(file, data);

    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module *m = snapshot_module_open(s, "STR", &major, &minor);
    ASSERT_NE(m, nullptr);
    // A failed read has to leave both the pointer and the string it points to as they were.
    char *text = mem_strdup("kept");
    EXPECT_EQ(snapshot_module_read_string(m, &text), -1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "kept");
    mem_free(text);
    // Nothing was consumed: the length word is still there to read.
    uint16_t w = 0;
    ASSERT_EQ(snapshot_module_read_word(m, &w), 0);
    EXPECT_EQ(w, 0x10);
    snapshot_module_close(m);
    snapshot_close(s);
}

TEST_F(SnapshotTest, ModuleSearchMatchesWholeNamesInAnyOrder)
{
    std::string file = dir.file("search.tsf");
    // The longer name comes before its own prefix, so a search that compared only the length of
    // "SID" would stop at the wrong module.
    write_modules(file, {"SIDEXTENDED", "SID", "SIXTEENCHARSNAME", "C64MEM"});

    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);

    // The indexes jump back and forth, so a search has to find modules that lie before the one
    // opened last. It must also work again after a failed search. A mere prefix and a name in
    // lower case do not match.
    struct {
        const char *name;
        int index;  // -1: not found
    } cases[] = {
        {"SID", 1}, {"C64MEM", 3}, {"SIDEXTENDED", 0}, {"MISSING", -1}, {"SIXTEENCHARSNAME", 2},
        {"SI", -1}, {"sid", -1},   {"C64MEM", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        snapshot_module *m = snapshot_module_open(s, c.name, &major, &minor);
        if (c.index < 0) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        // Both the version and the data byte equal the index that write_modules gave the module.
        EXPECT_EQ(minor, c.index);
        uint8_t b = 0xee;
        ASSERT_EQ(snapshot_module_read_byte(m, &b), 0);
        EXPECT_EQ(b, c.index);
        EXPECT_EQ(snapshot_module_close(m), 0);
    }
    snapshot_close(s);
}

// A size below the header's own length ends the search instead of
// looping on the same header or stepping backwards.
TEST_F(SnapshotTest, ModuleSizeBelowHeaderLengthEndsTheSearch)
{
    // A size of 0 would lead back to the same header, while 1 and 21 would lead into the middle of
    // it.
    for (uint32_t size : {0u, 1u, 21u}) {
        SCOPED_TRACE(size);
        std::string file = dir.file("small.tsf");
        std::vector<uint8_t> data = file_header("C64", 0, 0);
        append(data, module_header("BROKEN", 0, 0, size));
        // This module really is in the file, right behind the broken header, so the null result
        // comes from the bad size and not from a missing name.
        append(data, module_header("LATER", 0, 0, 22));
        write_bytes(file, data);

        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(snapshot_module_open(s, "LATER", &major, &minor), nullptr);
        snapshot_close(s);
    }
}

TEST_F(SnapshotTest, WrongMachineIsReported)
{
    // The names must match in full: a request that is a prefix of the stored name fails, and so
    // does one that is longer or different.
    struct {
        const char *stored;
        const char *requested;
        bool opens;
    } cases[] = {
        {"C64", "C64", true},
        {"C64", "C128", false},
        {"C64", "C6", false},
        {"C64SC", "C64", false},
        {"SIXTEENCHARSNAME", "SIXTEENCHARSNAME", true},
        {"SIXTEENCHARSNAMEXX", "SIXTEENCHARSNAME", true},  // cut to 16 when written
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " as " + c.requested);
        std::string file = dir.file("machine.tsf");
        snapshot *s = snapshot_create(file.c_str(), 3, 4, c.stored);
        ASSERT_NE(s, nullptr);
        snapshot_close(s);

        // Only what is logged from here on belongs to this case.
        std::string before = log.text();
        uint8_t major = 0, minor = 0;
        s = snapshot_open(file.c_str(), &major, &minor, c.requested);
        // The version is handed out even when the machine does not match, so the caller can still
        // tell what the file holds.
        EXPECT_EQ(major, 3);
        EXPECT_EQ(minor, 4);
        std::string logged = log.text().substr(before.size());
        if (c.opens) {
            ASSERT_NE(s, nullptr);
            snapshot_close(s);
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(logged, "SNAPSHOT: Wrong machine type.\n");
        }
    }
}

// Autostart tells snapshots from other files by trying to open them, so a
// file without the magic is refused without a word.
TEST_F(SnapshotTest, BadMagicIsRefusedSilently)
{
    std::string file = dir.file("magic.tsf");
    std::vector<uint8_t> good = file_header("C64", 0, 0);
    // One pass for each byte of the magic changes its lowest bit. The extra last pass cuts the
    // file one byte short of a complete magic.
    for (size_t i = 0; i <= SNAPSHOT_MAGIC_LENGTH; i++) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> data = good;
        if (i < SNAPSHOT_MAGIC_LENGTH) {
            data[i] ^= 0x01;
        } else {
            data.resize(SNAPSHOT_MAGIC_LENGTH - 1);
        }
        write_bytes(file, data);
        uint8_t major, minor;
        EXPECT_EQ(snapshot_open(file.c_str(), &major, &minor, "C64"), nullptr);
    }
    uint8_t major, minor;
    // A missing file is refused just as quietly as a wrong one.
    EXPECT_EQ(snapshot_open(dir.file("missing.tsf").c_str(), &major, &minor, "C64"), nullptr);
    EXPECT_EQ(log.text(), "");
}

TEST_F(SnapshotTest, CreateFailsWhereNoFileCanBeMade)
{
    // The parent directory does not exist, and creating a snapshot does not make it.
    EXPECT_EQ(snapshot_create(dir.file("no/such/dir.tsf").c_str(), 0, 0, "C64"), nullptr);
}

#ifndef _WIN32
// A file size limit below the header's length makes the header write fail:
// no half-written snapshot may stay behind.
TEST_F(SnapshotTest, FailedHeaderWriteDeletesTheFile)
{
    std::string file = dir.file("limited.tsf");
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process when a write goes past the limit. Ignored, it lets
    // the write fail with an error that the code can handle.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_limit;
    // The limit of 20 bytes lies inside the 37-byte header, so the file already exists when the
    // write fails. Only the soft limit is lowered, because a lowered hard limit could not be
    // raised again without privileges.
    limit.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");

    // Both settings are restored before the first check, so that the limit cannot hamper the test
    // framework's own output or later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(s, nullptr);
    // The log is the one file left in the directory.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"});
}
#endif

TEST_F(SnapshotTest, GzipPackedSnapshotReadsLikeAPlainOne)
{
    std::string plain = dir.file("plain.tsf");
    write_modules(plain, {"MAINCPU", "C64MEM"});
    std::vector<uint8_t> data = read_bytes(plain);

    std::string packed = dir.file("packed.tsf.gz");
    gzFile gz = gzopen(packed.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, data.data(), unsigned(data.size())), int(data.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
    // Makes sure that the file really is packed, as otherwise the loop would read plain data
    // twice.
    ASSERT_NE(read_bytes(packed), data);

    for (const std::string &file : {plain, packed}) {
        SCOPED_TRACE(file);
        uint8_t major, minor;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(major, 1);
        snapshot_module *m = snapshot_module_open(s, "C64MEM", &major, &minor);
        ASSERT_NE(m, nullptr);
        uint8_t b = 0;
        ASSERT_EQ(snapshot_module_read_byte(m, &b), 0);
        // The module was written second, so its byte is its index, 1.
        EXPECT_EQ(b, 1);
        snapshot_module_close(m);
        EXPECT_EQ(snapshot_close(s), 0);
    }
    // The unpacked copy is gone with the close.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"log.txt", "packed.tsf.gz", "plain.tsf"}));
}

// A module of every kind of field, listed once for both directions: adding
// a field to `fields` adds it to the writer and the reader alike.
enum class mode : uint8_t { off, on, blinking };

// The members start at zero, so a test can see which of them a failed read left alone. The round
// trip test fills them in declaration order, so a member added or moved here needs the same change
// there.
struct test_state {
    int small = 0;       // a byte
    uint16_t word = 0;   // a word
    uint32_t clock = 0;  // a double word
    int negative = 0;    // a double word holding a signed value
    bool flag = false;
    mode m = mode::off;
    uint8_t ram[5] = {};
    int regs[3] = {};
    uint16_t pointers[2] = {};
    uint32_t counters[2] = {};
    // A heap string, null when there is none. Whoever fills it frees it: the round trip test for
    // its written state, TearDown for the read one.
    char *name = nullptr;
    // Eight characters as stored, plus the terminator.
    char label[9] = {};
};

void fields(snapshot_io &io, test_state &t)
{
    // The calls run in file order, so moving one changes the layout. The width comes from the
    // method and not from the member: bytes(t.regs) stores one byte for each int, and dword stores
    // the signed value in four.
    io.byte(t.small)
        .word(t.word)
        .dword(t.clock)
        .dword(t.negative)
        .byte(t.flag)
        .byte(t.m)
        .bytes(t.ram)
        .bytes(t.regs)
        .words(t.pointers)
        .dwords(t.counters)
        .string(t.name)
        .padded_string(t.label, 8, ' ');
}

// Keeps the state that is written apart from the one that is read, so a value found in the second
// must have come from the file.
class SnapshotIo : public SnapshotTest {
protected:
    void TearDown() override
    {
        // Done here so that the string is also freed when an assertion ends the test early.
        mem_free(read.name);
        SnapshotTest::TearDown();
    }

    void write_state(const std::string &file)
    {
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        auto io = snapshot_io::create(s, "TEST", 1, 2);
        EXPECT_TRUE(io.writing());
        fields(io, written);
        // The module is closed before the snapshot, since closing it is what settles its size.
        EXPECT_EQ(io.close(), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }

    test_state written;
    test_state read;
};

TEST_F(SnapshotIo, OneFieldListWritesTheTypedLayoutAndReadsItBack)
{
    // The first value and the second register are too wide for a byte on purpose: 0x1A5 is stored
    // as A5 and 0x120 as 20.
    written = {0x1A5,
               0x1234,
               0xDEADBEEF,
               -2,
               true,
               mode::blinking,
               {1, 2, 3, 4, 5},
               {0x10, 0x120, 0xFF},
               {0xABCD, 0x0102},
               {7, 0x80000000},
               nullptr,
               "PAL"};
    written.name = mem_strdup("disk");
    const std::string file = dir.file("io.tsf");
    // A failed ASSERT in write_state leaves only that function, so the macro is needed to end the
    // test here as well.
    ASSERT_NO_FATAL_FAILURE(write_state(file));
    mem_free(written.name);
    written.name = nullptr;

    std::vector<uint8_t> expected = file_header("C64", 1, 0);
    // The 48 bytes are 13 for the single values, 12 for the byte and word arrays, 8 for the
    // counters, 7 for the name and 8 for the label.
    append(expected, module_header("TEST", 1, 2, 22 + 48));
    append(expected,
           {0xA5, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02});
    append(expected, {1, 2, 3, 4, 5, 0x10, 0x20, 0xFF, 0xCD, 0xAB, 0x02, 0x01});
    append(expected, {7, 0, 0, 0, 0, 0, 0, 0x80});
    append(expected, {5, 0, 'd', 'i', 's', 'k', 0});
    // Five spaces fill the label up to eight characters. Reading takes them off again, so the
    // label compares equal to "PAL" below.
    append(expected, {'P', 'A', 'L', ' ', ' ', ' ', ' ', ' '});
    EXPECT_EQ(read_bytes(file), expected);

    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    auto io = snapshot_io::open(s, "TEST");
    EXPECT_TRUE(io.reading());
    EXPECT_FALSE(io.missing());
    EXPECT_EQ(io.major(), 1);
    EXPECT_EQ(io.minor(), 2);
    fields(io, read);
    EXPECT_FALSE(io.has(1)) << "every byte was taken";
    EXPECT_EQ(io.close(), 0);
    snapshot_close(s);

    // Bytes and words read back zero-extended.
    EXPECT_EQ(read.small, 0xA5);
    EXPECT_EQ(read.word, 0x1234);
    EXPECT_EQ(read.clock, 0xDEADBEEFu);
    EXPECT_EQ(read.negative, -2);
    EXPECT_TRUE(read.flag);
    EXPECT_EQ(read.m, mode::blinking);
    EXPECT_EQ(std::vector<uint8_t>(read.ram, read.ram + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<int>(read.regs, read.regs + 3), (std::vector<int>{0x10, 0x20, 0xFF}));
    EXPECT_EQ(read.pointers[0], 0xABCD);
    EXPECT_EQ(read.counters[1], 0x80000000u);
    ASSERT_NE(read.name, nullptr);
    EXPECT_STREQ(read.name, "disk");
    EXPECT_STREQ(read.label, "PAL");
}

// A module that ends early: the fields from the first one that does not
// fit keep their values, whole arrays included, and the module's result is
// -1; the next module still reads.
TEST_F(SnapshotIo, ShortModuleFailsFromTheFirstMissingFieldOn)
{
    const std::string file = dir.file("short.tsf");
    std::vector<uint8_t> data = file_header("C64", 1, 0);
    // The scalars and two of the five RAM bytes.
    append(data, module_header("TEST", 1, 0, 22 + 13 + 2));
    // The 13 bytes of single values are complete, and the two nines are the start of ram.
    append(data, {0x11, 0x22, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 0x01, 0x00, 9, 9});
    append(data, module_header("NEXT", 1, 0, 22 + 1));
    append(data, {0x5A});
    write_bytes(file, data);

    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    {
        auto io = snapshot_io::open(s, "TEST");
        // A value other than the default shows that the field was skipped and not cleared.
        read.regs[0] = 77;
        // The list runs to its end without a check in between, as a failure is remembered and can
        // be asked for afterwards.
        fields(io, read);
        EXPECT_FALSE(io.ok());
        EXPECT_EQ(io.close(), -1);
        EXPECT_EQ(io.close(), -1) << "a second close gives the same result";
    }
    EXPECT_EQ(read.small, 0x11);
    EXPECT_EQ(read.negative, 2);
    // Two bytes for the array were there, but none of them may reach it.
    EXPECT_EQ(read.ram[0], 0) << "an array is read whole or not at all";
    EXPECT_EQ(read.regs[0], 77) << "fields after the failure are skipped";

    // The failure belongs to the wrapper of the short module and not to the snapshot, so a new
    // wrapper starts afresh.
    auto next = snapshot_io::open(s, "NEXT");
    uint8_t b = 0;
    next.byte(b);
    // Closed by hand, because the destructor of next would run only at the end of the test, after
    // the snapshot is gone.
    EXPECT_EQ(next.close(), 0);
    EXPECT_EQ(b, 0x5A);
    snapshot_close(s);
}

// Optional trailing fields test has() first; a missing module and a
// refused version fail, the latter with its message.
TEST_F(SnapshotIo, TrailingFieldsMissingModulesAndRefusedVersions)
{
    const std::string file = dir.file("opt.tsf");
    std::vector<uint8_t> data = file_header("C64", 1, 0);
    // The module holds one word and lacks the byte that a later layout would add.
    append(data, module_header("OLD", 1, 0, 22 + 2));
    append(data, {0x34, 0x12});
    write_bytes(file, data);

    uint8_t major, minor;
    snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    {
        auto io = snapshot_io::open(s, "OLD");
        uint16_t w = 0;
        uint8_t later = 0xEE;
        io.word(w);
        // Asking for a byte that is not there is no failure, so close still gives 0. Reading it
        // without asking would turn the result into -1.
        EXPECT_FALSE(io.has(1));
        if (io.has(1)) {
            io.byte(later);
        }
        EXPECT_EQ(io.close(), 0);
        EXPECT_EQ(w, 0x1234);
        EXPECT_EQ(later, 0xEE);
    }
    {
        // A missing module gives a wrapper that can still be used: it reports the failure through
        // ok and close.
        auto io = snapshot_io::open(s, "NONE");
        EXPECT_TRUE(io.missing());
        EXPECT_FALSE(io.ok());
        EXPECT_EQ(io.close(), -1);
    }
    {
        auto io = snapshot_io::open(s, "OLD");
        // The major version decides first: 1.0 is newer than 0.9, although its minor number is
        // smaller. No read has failed here, so the refusal alone makes close give -1.
        io.refuse_version(LOG_DEFAULT, 0, 9);
        EXPECT_EQ(io.close(), -1);
    }
    snapshot_close(s);
    EXPECT_NE(log.text().find("Snapshot module version (1.0) newer than 0.9."), std::string::npos);
}

// A writer that returns early still closes its module: the size is stored
// and the next module follows it.
TEST_F(SnapshotIo, EveryPathClosesTheModule)
{
    const std::string file = dir.file("paths.tsf");
    snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // Nothing in here calls close. The destructor does it when io goes out of scope, which has to
    // happen before the second module is created, and the returned 7 is not affected.
    auto write_early_return = [s]() {
        auto io = snapshot_io::create(s, "FIRST", 1, 0);
        uint8_t b = 0x42;
        io.byte(b);
        return 7;
    };
    EXPECT_EQ(write_early_return(), 7);
    {
        auto io = snapshot_io::create(s, "SECOND", 1, 0);
        uint16_t w = 0x0102;
        io.word(w);
        EXPECT_EQ(io.close(), 0);
    }
    ASSERT_EQ(snapshot_close(s), 0);

    std::vector<uint8_t> expected = file_header("C64", 1, 0);
    // The size of 23 is the header and one byte. Had it not been stored, a reader could not step
    // on to the second module.
    append(expected, module_header("FIRST", 1, 0, 23));
    append(expected, {0x42});
    append(expected, module_header("SECOND", 1, 0, 24));
    append(expected, {0x02, 0x01});
    EXPECT_EQ(read_bytes(file), expected);
}

}  // namespace
