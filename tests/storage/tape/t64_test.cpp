// T64 images built by the test, read by the T64 reader and through the tape
// image dispatch.
#include "storage/tape/t64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "storage/imagecontents.h"
#include "storage/tape/tapeimage.h"
#include "support/scratch_files.h"
#include "support/t64_file.h"

namespace {

// Each test gets its own scratch directory. Images are written there as real files and opened by
// path, because the readers take file names rather than buffers.
class T64 : public ::testing::Test {
protected:
    void TearDown() override { zfile_shutdown(); }

    // Two calls with the default name in one test write to the same path, so an image opened from
    // the first file should be closed before the second call.
    std::string file(const std::vector<uint8_t> &bytes, const char *name = "tape.t64")
    {
        const std::string path = dir.file(name);
        write_bytes(path, bytes);
        return path;
    }

    // Every byte of the current entry, read `step` bytes at a time, and the
    // result of the read that ended it.
    static std::vector<uint8_t> read_entry(t64_image *image, int step, int *last)
    {
        std::vector<uint8_t> out;
        // The buffer bounds `step` at 64, the value the packed image test passes.
        uint8_t buffer[64];
        int got;
        // Zero and negative results both end the loop. Callers need the value in `last` to tell a
        // finished entry (-1) from a file that ran out of data (0).
        while ((got = t64_read(image, buffer, step)) > 0) {
            out.insert(out.end(), buffer, buffer + got);
        }
        *last = got;
        return out;
    }

    ScratchDir dir;
};

TEST_F(T64, EveryKnownSignatureOpensReadOnly)
{
    for (const char *signature :
         {"C64 tape image file", "C64S tape file", "C64S tape image file"}) {
        // Starting from 0 makes the later check meaningful: the 1 can come only from t64_open,
        // which overrides the caller's wish to write.
        int read_only = 0;
        t64_image *image = t64_open(
            file(t64_file({{1, "A", 0x801, 0x803, 0}}, 1, 1, signature)).c_str(), &read_only);
        ASSERT_NE(image, nullptr) << signature;
        EXPECT_EQ(read_only, 1);
        // Opening selects no entry. A seek has to come before the first t64_read.
        EXPECT_EQ(image->current_entry, -1);
        EXPECT_EQ(image->header.version, 0x0101);
        EXPECT_EQ(t64_close(image), 0);
    }
    int read_only = 0;
    // One capital letter differs from a signature accepted above, so the comparison must be
    // case-sensitive.
    EXPECT_EQ(t64_open(file(t64_file({}, 1, 0, "C64 tape imagE file")).c_str(), &read_only),
              nullptr);
    EXPECT_EQ(t64_open(dir.file("missing.t64").c_str(), &read_only), nullptr);
    // Four directory slots need 64 + 32 * 4 = 192 bytes. The image is cut at 64 + 96 + 31 = 191,
    // one byte before the last record is complete.
    EXPECT_EQ(
        t64_open(file(t64_file({}, 4, 0, "C64S tape file", 64 + 32 * 3 + 31)).c_str(), &read_only),
        nullptr)
        << "a short directory";
}

TEST_F(T64, MaximumZeroReadsOneRecord)
{
    int read_only = 0;
    // The last two arguments are the maximum and the used count of the header. Both are 0 although
    // one record follows, and the reader has to raise the maximum to 1 to reach it.
    t64_image *image =
        t64_open(file(t64_file({{1, "ONLY", 0x801, 0x805, 0}}, 0, 0)).c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->header.max_entries, 1);
    ASSERT_EQ(image->records.size(), 1u);
    EXPECT_EQ(t64_seek_next(image, 0), 0);
    int last = 0;
    // The builder fills entry i with bytes counting up from 16 * (i + 1), so the values show which
    // entry was read. The end address is exclusive: 0x805 - 0x801 gives 4 bytes, read here as 3
    // and then 1.
    EXPECT_EQ(read_entry(image, 3, &last), (std::vector<uint8_t>{16, 17, 18, 19}));
    EXPECT_EQ(last, -1);
    t64_close(image);
}

TEST_F(T64, MoreUsedEntriesThanTheMaximumIsNoT64)
{
    // The header claims two used entries with room for one, which makes the reader refuse the
    // image even though its signature is good.
    const std::string path = file(t64_file({{1, "A", 0x801, 0x803, 0}}, 1, 2));
    int read_only = 0;
    EXPECT_EQ(t64_open(path.c_str(), &read_only), nullptr);
    // The dispatch then tries the TAP reader with the caller's wish.
    tape_image tape;
    tape.name = path;
    tape.read_only = 0;
    EXPECT_EQ(tape_image_open(&tape), -1);
    // The T64 reader reports its images as read-only, so this catches an attempt that failed but
    // still left its 1 in the caller's field.
    EXPECT_EQ(tape.read_only, 0);
}

TEST_F(T64, SeekNextWrapsOnceToFindALoneEntryAgain)
{
    // Slots of type 0 are unused. With a type 2 record in slot 1 and a type 1 record in slot 3,
    // the search has to pass over both kinds of slot it doesn't want.
    std::vector<t64_entry> entries(5, t64_entry{0, "", 0, 0, 0});
    entries[3] = {1, "THREE", 0x1000, 0x1002, 0};
    entries[1] = {2, "NOT A FILE", 0x1000, 0x1002, 0};
    int read_only = 0;
    t64_image *image = t64_open(file(t64_file(entries, 5, 1)).c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(t64_current_record(image), nullptr);
    EXPECT_EQ(t64_seek_next(image, 0), 3);
    EXPECT_EQ(t64_read_byte(image), 4 * 16);
    // Slot 4 is all that follows the current entry and it is unused, so a search that may not wrap
    // fails.
    EXPECT_EQ(t64_seek_next(image, 0), -1);
    // The wrapped search starts over at slot 0, passes slot 1 again and comes back to the entry it
    // left.
    EXPECT_EQ(t64_seek_next(image, 1), 3);
    EXPECT_EQ(t64_read_byte(image), 4 * 16) << "the read position starts again";
    ASSERT_NE(t64_current_record(image), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t64_current_record(image)->name), 5), "THREE");
    // Five slots make 0 to 4 the valid numbers, so 5 and -1 test both edges.
    EXPECT_EQ(t64_record_at(image, 5), nullptr);
    EXPECT_EQ(t64_record_at(image, -1), nullptr);
    EXPECT_EQ(t64_file_size(t64_record_at(image, 3)), 2u);
    t64_close(image);
}

TEST_F(T64, ReadsEndWithMinusOneAndDataPastTheFileEndReadsShort)
{
    // The second entry claims 100 bytes of which 40 are in the file.
    const std::vector<t64_entry> entries = {{1, "FIRST", 0x801, 0x80A, 0},
                                            {1, "SECOND", 0xC000, 0xC064, 0}};
    // The full image is built once just to learn its length. The data of the second entry lies
    // last, so cutting 60 bytes off the end leaves 100 - 60 = 40 of it and all of the first entry.
    const size_t whole = t64_file(entries, 2, 2).size();
    int read_only = 0;
    t64_image *image =
        t64_open(file(t64_file(entries, 2, 2, "C64S tape file", whole - 60)).c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    uint8_t buffer[16];
    EXPECT_EQ(t64_read(image, buffer, 4), -1) << "no current entry";
    ASSERT_EQ(t64_seek_next(image, 0), 0);
    // A read of no bytes gives 0 and a negative count gives -1. Neither moves the read position,
    // as the full 9 bytes that follow show.
    EXPECT_EQ(t64_read(image, buffer, 0), 0);
    EXPECT_EQ(t64_read(image, buffer, -1), -1);
    int last = 0;
    EXPECT_EQ(read_entry(image, 4, &last).size(), 9u);
    EXPECT_EQ(last, -1) << "at the end of an entry";
    ASSERT_EQ(t64_seek_next(image, 0), 1);
    // Steps of 7 don't divide 40: five full reads give 35 bytes, a short one gives the last 5, and
    // the next read returns the 0 that ends the loop.
    const std::vector<uint8_t> second = read_entry(image, 7, &last);
    ASSERT_EQ(second.size(), 40u);
    // The second entry counts up from 32, so its last byte present, number 39, is 71. This shows
    // that the short read delivered the right bytes and not just the right number.
    EXPECT_EQ(second[39], 32 + 39);
    EXPECT_EQ(last, 0) << "the file ended before the entry";
    t64_close(image);
}

TEST_F(T64, APackedImageIsRead)
{
    const std::vector<uint8_t> bytes = t64_file({{1, "PACKED", 0x801, 0x804, 0}}, 1, 1);
    const std::string path = dir.file("tape.t64.gz");
    gzFile gz = gzopen(path.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // gzwrite returns the number of uncompressed bytes it took, hence the comparison with the size
    // of the plain image.
    ASSERT_EQ(gzwrite(gz, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    // gzclose writes out what zlib still buffers, so the file is complete only after it and must
    // not be opened earlier.
    ASSERT_EQ(gzclose(gz), Z_OK);
    int read_only = 0;
    t64_image *image = t64_open(path.c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(t64_seek_next(image, 0), 0);
    int last = 0;
    // Asking for 64 bytes of a 3-byte entry returns the 3 that exist, and the following read ends
    // the loop.
    EXPECT_EQ(read_entry(image, 64, &last), (std::vector<uint8_t>{16, 17, 18}));
    EXPECT_EQ(t64_close(image), 0);
}

TEST_F(T64, TheDispatchServesTheT64Reader)
{
    const std::vector<t64_entry> entries = {
        {1, "FIRST", 0x801, 0x803, 0}, {0, "", 0, 0, 0}, {1, "THIRD", 0x2000, 0x2001, 0}};
    // The caller asks for write access with 0, but the opened tape reports read-only because the
    // T64 reader serves it.
    tape_image *tape = tape_image_create_and_open(file(t64_file(entries, 3, 2)).c_str(), 0);
    ASSERT_NE(tape, nullptr);
    EXPECT_EQ(tape->kind, TAPE_IMAGE_T64);
    EXPECT_EQ(tape->read_only, 1);
    image_contents contents{};
    tape_image_get_header(tape, &contents);
    EXPECT_STREQ(contents.name, "TEST TAPE       ");

    EXPECT_EQ(tape_current_file_record(tape), nullptr);
    EXPECT_EQ(tape_image_seek_next(tape, 0), 0);
    // Slot 1 is unused, so the next file after slot 0 is number 2: the numbers are directory
    // slots, not a count of files.
    EXPECT_EQ(tape_image_seek_next(tape, 0), 2);
    const tape_file_record *record = tape_current_file_record(tape);
    ASSERT_NE(record, nullptr);
    // The record's name is padded with spaces to 16 characters and ends with a null byte, which
    // the string comparison needs.
    EXPECT_STREQ(reinterpret_cast<const char *>(record->name), "THIRD           ");
    EXPECT_EQ(record->type, 1);
    EXPECT_EQ(record->encoding, 0);
    EXPECT_EQ(record->start, 0x2000);
    EXPECT_EQ(record->end, 0x2001);
    uint8_t buffer[8];
    EXPECT_EQ(tape_image_read(tape, buffer, 8), 1);
    EXPECT_EQ(buffer[0], 3 * 16);

    // Seeking by number takes any slot in the directory, so it can land on the unused entry that
    // tape_image_seek_next skips.
    EXPECT_EQ(tape_image_seek_file(tape, 1), 0);
    EXPECT_EQ(tape_current_file_record(tape)->type, 0) << "an unused entry";
    EXPECT_EQ(tape_image_seek_file(tape, 3), -1);
    EXPECT_EQ(tape_image_seek_file(tape, -1), -1);
    EXPECT_EQ(tape_image_seek_start(tape), 0);
    // After the seek to the start, a read without another seek gives the two bytes of FIRST. A
    // direct t64_read on a freshly opened image returns -1 instead.
    EXPECT_EQ(tape_image_read(tape, buffer, 8), 2);
    EXPECT_EQ(tape_image_free(tape), 0);
}

TEST_F(T64, WithoutAT64OrTapFileNothingOpens)
{
    // The capture has to exist before the open call, since the message it checks is logged during
    // that call.
    LogCapture log(dir.file("log.txt"));
    const std::string path = file({1, 2, 3}, "junk.tap");
    EXPECT_EQ(tape_image_create_and_open(path.c_str(), 1), nullptr);
    EXPECT_NE(log.text().find("Cannot open file `" + path + "'"), std::string::npos) << log.text();
    // A default-constructed tape_image has no reader behind it. Closing it succeeds, while the
    // seeks report failure.
    tape_image closed;
    EXPECT_EQ(tape_image_close(&closed), 0);
    EXPECT_EQ(tape_image_seek_next(&closed, 1), -1);
    EXPECT_EQ(tape_image_seek_start(&closed), -1);
}

}  // namespace
