// TAP images written by the test's encoder (tests/support/tap_file.h),
// opened, created and closed, and decoded into files at pulse level through
// the tape image dispatch, as listings and the file-system device read them.
#include "storage/tape/tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/zfile.h"
#include "services/storage.h"
#include "storage/imagecontents.h"
#include "storage/tape/tapdecoder.h"
#include "storage/tape/tapeimage.h"
#include "storage/vdrive/vdrivecommand.h"
#include "support/scratch_files.h"
#include "support/tap_file.h"

namespace {

// Gives the positions 0 to n - 1, used to mark the first n bytes of a tape copy as bad.
std::vector<size_t> first_positions(size_t n)
{
    std::vector<size_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = i;
    }
    return v;
}

// Tests of the dispatch keep their image in `tape`, which is freed after the test. Tests that call
// tap_open directly have to close their image themselves.
class Tap : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The tape goes before zfile_shutdown, so no image is still open when the file layer is
        // shut down.
        if (tape != nullptr) {
            tape_image_free(tape);
        }
        zfile_shutdown();
    }

    std::string file(const std::vector<uint8_t> &bytes, const char *name = "tape.tap")
    {
        const std::string path = dir.file(name);
        write_bytes(path, bytes);
        return path;
    }

    // The tape opened through the dispatch, read-only.
    tape_image *open(const tap_writer &w, uint8_t version = 1)
    {
        // The pointer is kept in the fixture for TearDown. A test that opens a second tape must
        // free the first, or its pointer is overwritten and lost.
        tape = tape_image_create_and_open(file(w.file(version)).c_str(), 1);
        return tape;
    }

    // Takes the 16-byte name field and drops the padding. For a name of nothing but spaces
    // find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty string.
    static std::string name_of(const tape_file_record *r)
    {
        std::string name(reinterpret_cast<const char *>(r->name), 16);
        return name.substr(0, name.find_last_not_of(' ') + 1);
    }

    // Every file the header search finds, with its decoded bytes (or none
    // when reading fails).
    struct found {
        std::string name;
        int type, encoding, start, end;
        bool read;
        std::vector<uint8_t> data;
    };
    // Rewinds first, so the list is complete wherever the tape stood. Afterwards the last file
    // found is still the current one.
    std::vector<found> files()
    {
        std::vector<found> out;
        EXPECT_EQ(tape_image_seek_start(tape), 0);
        // Wrapping must stay off: with 1 the search would return to the first file after the last,
        // and the loop would not end.
        while (tape_image_seek_next(tape, 0) >= 0) {
            const tape_file_record *r = tape_current_file_record(tape);
            found f{name_of(r), r->type, r->encoding, r->start, r->end, true, {}};
            uint8_t buffer[100];
            int got;
            while ((got = tape_image_read(tape, buffer, sizeof buffer)) > 0) {
                f.data.insert(f.data.end(), buffer, buffer + got);
            }
            // Reads through a TAP image end with 0 at the end of a file, and a negative result
            // means that decoding failed. Bytes delivered before a failure stay in `data`, so
            // check `read` before trusting them.
            f.read = got == 0;
            out.push_back(f);
        }
        return out;
    }

    ScratchDir dir;
    tape_image *tape = nullptr;
};

TEST_F(Tap, OpensWithEitherSignatureAndThreePulseBytesAtLeast)
{
    struct row {
        const char *signature;
        size_t pulses;
        bool opens;
    };
    // The rows with 3 and 2 pulses pin the smallest data size. The misspelt signature comes with
    // 100 pulses, so its refusal can't be due to the length.
    for (const row &r : {row{"C64-TAPE-RAW", 3, true}, row{"C16-TAPE-RAW", 3, true},
                         row{"C64-TAPE-RAW", 2, false}, row{"C64-TAPE-RAX", 100, false}}) {
        tap_writer w;
        w.pulse(tap_writer::S, r.pulses);
        std::vector<uint8_t> bytes = w.file(1, r.signature);
        // Byte 13 follows the 12-byte signature and the version byte. It is patched by hand to a
        // value that can be recognised as `system` below.
        bytes[13] = 2;
        int read_only = 0;
        tap_image *image = tap_open(file(bytes).c_str(), &read_only);
        ASSERT_EQ(image != nullptr, r.opens) << r.signature << " " << r.pulses;
        if (image != nullptr) {
            EXPECT_EQ(read_only, 0) << "a writable file opens for writing";
            EXPECT_EQ(image->version, 1);
            EXPECT_EQ(image->system, 2);
            // The length counts data bytes, and a short pulse takes one byte, so it equals the
            // number of pulses written.
            EXPECT_EQ(image->data_length, int(r.pulses));
            EXPECT_EQ(image->current_file, -1);
            EXPECT_EQ(tap_close(image), 0);
        }
    }
    tap_writer w;
    // Three zero bytes satisfy the minimum too, here in a version 0 image.
    w.pulse(0, 3);
    int read_only = 1;
    tap_image *image = tap_open(file(w.file(0)).c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(read_only, 1) << "asked for read-only";
    EXPECT_EQ(image->version, 0);
    tap_close(image);
}

TEST_F(Tap, CreateWritesAnEmptyImageThatClosingRewritesOnlyWhenChanged)
{
    const std::string path = dir.file("new.tap");
    ASSERT_EQ(tape_image_create(path.c_str()), 0);
    // A new image is a 20-byte header and four zero data bytes. Byte 12 holds the version and
    // bytes 16 to 19 the data length, low byte first, so a 4 in byte 16 says that four bytes
    // follow.
    std::vector<uint8_t> expected(24, 0);
    std::memcpy(expected.data(), "C64-TAPE-RAW", 12);
    expected[12] = 1;
    expected[16] = 4;
    EXPECT_EQ(read_bytes(path), expected);
    // The general image_create has to reach the same writer, so the bytes must match those of
    // tape_image_create.
    EXPECT_EQ(image_create(dir.file("other.tap").c_str(), 1531), 0);
    EXPECT_EQ(read_bytes(dir.file("other.tap")), expected);
    // The parent directory doesn't exist, so the file can't be created.
    EXPECT_EQ(tap_create(dir.file("missing/x.tap").c_str()), -1);

    int read_only = 0;
    tap_image *image = tap_open(path.c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data_length, 4);
    EXPECT_EQ(tap_close(image), 0);
    EXPECT_EQ(read_bytes(path), expected) << "unchanged";

    image = tap_open(path.c_str(), &read_only);
    ASSERT_NE(image, nullptr);
    // A made-up length with three different bytes shows the byte order in the file: 0x0A0B0C is
    // stored as 0C, 0B, 0A from byte 16 on.
    image->data_length = 0x0A0B0C;
    // tap_close writes the length back only when this flag is set. Without it the new length would
    // be lost, as the unchanged close above shows.
    image->changed = 1;
    EXPECT_EQ(tap_close(image), 0);
    expected[16] = 0x0C;
    expected[17] = 0x0B;
    expected[18] = 0x0A;
    // The whole file is compared, so rewriting the header must leave the signature, the version
    // and the four data bytes alone.
    EXPECT_EQ(read_bytes(path), expected);
}

TEST_F(Tap, PilotSearchCountsShortPulsesAndAnyOtherByteBreaksTheRun)
{
    struct row {
        const char *what;
        std::vector<uint8_t> pulses;
        // Mode 0 accepts a standard pilot of 32 short pulses. Mode -1 wants 1000 of them and also
        // recognises a turbo pilot. The result is 0 for a standard pilot, 1 for a turbo one and -1
        // for none.
        int mode, result;
        // Offset of the pilot's first pulse, counted from the start of the pulse data and not of
        // the file. It is ignored in the rows that find nothing.
        long position;
    };
    const auto s = [](size_t n) { return std::vector<uint8_t>(n, tap_writer::S); };
    const auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> v;
        for (auto &p : parts) {
            v.insert(v.end(), p.begin(), p.end());
        }
        return v;
    };
    std::vector<uint8_t> turbo;
    // Builds 250 turbo bytes of value 2, highest bit first with one pulse a bit, so the pattern is
    // 00000010 over and over and 2000 pulses long.
    for (int i = 0; i < 250; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            turbo.push_back((2 >> bit & 1) != 0 ? tap_writer::TURBO_1 : tap_writer::TURBO_0);
        }
    }
    // Broken runs put the pilot right after the breaking byte: 20 short pulses and one other byte
    // give position 21. In the long gap row the three 0x30 bytes and 29 short pulses make exactly
    // 32, so the pilot would be missed if they were skipped as a length.
    const row rows[] = {
        {"32 short pulses", cat({{tap_writer::M}, s(32)}), 0, 0, 1},
        {"31 are not enough", s(31), 0, -1, 0},
        {"a 0 byte breaks the run", cat({s(20), {0}, s(40)}), 0, 0, 21},
        {"a medium pulse breaks the run", cat({s(20), {tap_writer::M}, s(32)}), 0, 0, 21},
        {"a long gap's length bytes are pulses", cat({s(20), {0, 0x30, 0x30, 0x30}, s(29)}), 0, 0,
         21},
        {"a header needs 1000", cat({s(999), {0}, s(1000)}), -1, 0, 1000},
        {"a turbo pilot starts at its first whole byte", turbo, -1, 1, 8},
        {"mode 0 knows no turbo pilot", turbo, 0, -1, 0},
    };
    for (const row &r : rows) {
        tap_writer w;
        // The pulses are set directly, past the encoder, because the rows need runs that no
        // well-formed file contains.
        w.pulses = r.pulses;
        int read_only = 1;
        tap_image *image = tap_open(file(w.file()).c_str(), &read_only);
        ASSERT_NE(image, nullptr) << r.what;
        EXPECT_EQ(tap_find_pilot(image, r.mode), r.result) << r.what;
        // A search that fails promises no position, so there is nothing to compare.
        if (r.result >= 0) {
            EXPECT_EQ(tap_position(image), r.position) << r.what;
        }
        tap_close(image);
    }
}

TEST_F(Tap, StandardAndTurboFilesDecodeWithTheirHeaders)
{
    const std::vector<uint8_t> program = counting_bytes(300, 7);
    std::vector<uint8_t> text(300);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = uint8_t('A' + i % 26);
    }
    // The turbo end address is inclusive: 0xC000 to 0xC040 covers 0x41 = 65 bytes. A standard
    // header's end is exclusive, as 0x0801 + 300 for 300 bytes shows below.
    const std::vector<uint8_t> turbo = counting_bytes(0x41, 0x40);
    tap_writer w;
    w.cbm_program("PROGRAM", 0x0801, program);
    // 300 bytes don't fit one block of 191, so the text fills two and reads back as 382 bytes. The
    // last 82 are padding, which is why only the first 300 are compared.
    w.cbm_seq("TEXT", text);
    w.turbo_file("FAST", 0xC000, 0xC040, turbo);
    // The last argument sets the file type to 1 in place of the default 3.
    w.cbm_program("RELOC", 0x1000, {1, 2, 3}, 1);
    ASSERT_NE(open(w), nullptr);
    EXPECT_EQ(tape->kind, TAPE_IMAGE_TAP);
    image_contents contents{};
    tape_image_get_header(tape, &contents);
    EXPECT_STREQ(contents.name, "C64-TAPE-RAW");

    const std::vector<found> seen = files();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].name, "PROGRAM");
    EXPECT_EQ(seen[0].type, 3);
    EXPECT_EQ(seen[0].encoding, 1);
    EXPECT_EQ(seen[0].start, 0x0801);
    EXPECT_EQ(seen[0].end, 0x0801 + 300);
    EXPECT_EQ(seen[0].data, program);

    EXPECT_EQ(seen[1].name, "TEXT");
    EXPECT_EQ(seen[1].type, 4);
    ASSERT_EQ(seen[1].data.size(), 2u * 191) << "191 bytes a block";
    EXPECT_EQ(std::vector<uint8_t>(seen[1].data.begin(), seen[1].data.begin() + 300), text);

    EXPECT_EQ(seen[2].name, "FAST");
    EXPECT_EQ(seen[2].type, 1);
    EXPECT_EQ(seen[2].encoding, 2);
    EXPECT_EQ(seen[2].start, 0xC000);
    EXPECT_EQ(seen[2].end, 0xC040);
    EXPECT_EQ(seen[2].data, turbo) << "end - start + 1 bytes";

    EXPECT_EQ(seen[3].name, "RELOC");
    EXPECT_EQ(seen[3].type, 1);
    EXPECT_EQ(seen[3].data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Tap, TheListingMarksTurboFiles)
{
    tap_writer w;
    w.cbm_program("SLOW", 0x0801, counting_bytes(600));
    // With the inclusive end the turbo file is also 600 bytes long, so both lines show the same 3
    // blocks and differ in the type column.
    w.turbo_file("FAST", 0x0801, 0x0801 + 599, counting_bytes(600));
    char *text = image_contents_read_text(IMAGE_CONTENTS_TAPE, file(w.file()).c_str(), 0, 0);
    ASSERT_NE(text, nullptr);
    const std::string listing = text;
    // The text belongs to the caller. It is copied into `listing` before it is freed, so the
    // comparison doesn't touch released memory.
    mem_free(text);
    EXPECT_EQ(listing, "0 \"C64-TAPE-RAW\" \n"
                       "3     \"SLOW            \"  PRG \n"
                       "3     \"FAST            \" TPRG \n");
}

TEST_F(Tap, CopyTwoMendsTheBadBytesOfCopyOneButNotABytesBadInBoth)
{
    const std::vector<uint8_t> data = counting_bytes(64, 0x20);
    tap_writer w;
    // The two lists are the bad positions of copy 1 and copy 2. They share none, so each bad byte
    // has a good twin. They cover the first and last of the 64 bytes (0 and 63) and neighbours
    // that are bad in different copies (10 and 11).
    w.cbm_program("MENDED", 0x0801, data, 3, {0, 10, 63}, {11, 20});
    // Position 5 is bad in both copies, which leaves no source to mend it from.
    w.cbm_program("LOST", 0x0801, data, 3, {5}, {5});
    // 31 bad bytes are one more than copy 1 can record, so it can't be mended. The flawless copy 2
    // has to supply the whole file.
    w.cbm_program("ONLY COPY 2", 0x0801, data, 3, first_positions(31), {});
    // Shows that a file that can't be read doesn't stop the search for those behind it.
    w.cbm_program("AFTER", 0x0801, data);
    ASSERT_NE(open(w), nullptr);
    const std::vector<found> seen = files();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].name, "MENDED");
    EXPECT_TRUE(seen[0].read);
    EXPECT_EQ(seen[0].data, data);
    EXPECT_EQ(seen[1].name, "LOST");
    EXPECT_FALSE(seen[1].read) << "a failed file reads -1";
    EXPECT_EQ(seen[2].name, "ONLY COPY 2");
    EXPECT_EQ(seen[2].data, data);
    EXPECT_EQ(seen[3].name, "AFTER");
    EXPECT_EQ(seen[3].data, data);
}

TEST_F(Tap, CopyOneRecordsThirtyBadBytesAtMost)
{
    const std::vector<uint8_t> data = counting_bytes(40, 1);
    std::vector<uint8_t> with_sum = data;
    uint8_t sum = 0;
    for (uint8_t b : data) {
        // The block ends with a checksum byte, the exclusive or of all its data bytes. cbm_copy is
        // given the complete block, so the test works it out: 40 data bytes and the sum make 41.
        sum ^= b;
    }
    with_sum.push_back(sum);
    // 30 bad bytes just fit the error list and 31 are one too many.
    for (size_t bad : {30u, 31u}) {
        tap_writer w;
        w.pulse(tap_writer::S, 40);
        w.cbm_copy(1, with_sum, first_positions(bad));
        int read_only = 1;
        tap_image *image = tap_open(file(w.file()).c_str(), &read_only);
        ASSERT_NE(image, nullptr);
        tap_copy_errors errors;
        std::vector<uint8_t> buffer(with_sum.size());
        int copy = 0;
        const int result =
            tap_cbm_read_copy(image, &copy, buffer.data(), int(buffer.size()), &errors);
        EXPECT_EQ(copy, 1);
        // A copy with 30 bad bytes still counts as read, because the recorded positions let the
        // other copy repair it. The 31st has no place in the list, and the whole copy fails with
        // -5.
        EXPECT_EQ(result, bad == 30 ? 0 : -5) << bad;
        // The count stops at 30 in both rounds, so it alone doesn't tell a full list from an
        // overflowing one. The result does.
        EXPECT_EQ(errors.count, 30);
        tap_close(image);
    }
}

TEST_F(Tap, HeadersOfOtherTypesAndDataBlocksAreSkippedWhileSearching)
{
    tap_writer w;
    w.cbm_block(counting_bytes(50));  // a data block with no header before it
    // A header of type 5 describes no file to load, so the search must go on past it to FOUND.
    w.cbm_block(tap_writer::cbm_header(5, 0, 0, "END OF TAPE"));
    w.cbm_program("FOUND", 0x2000, {9, 8, 7});
    ASSERT_NE(open(w), nullptr);
    const std::vector<found> seen = files();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "FOUND");
    EXPECT_EQ(seen[0].data, (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(Tap, AHeaderWithItsEndBelowItsStartFailsThatFileOnly)
{
    // Standard and turbo headers are decoded separately, so the reversed addresses are tried with
    // both.
    for (bool turbo : {false, true}) {
        tap_writer w;
        if (turbo) {
            w.turbo_file("BACKWARDS", 0x2000, 0x1000, counting_bytes(16));
        } else {
            w.cbm_block(tap_writer::cbm_header(3, 0x2000, 0x1000, "BACKWARDS"));
            // The data block is still on the tape behind the bad header. The search has to get
            // past it to reach NEXT.
            w.cbm_block(counting_bytes(16));
        }
        // The inclusive end 0x1003 gives 0x1003 - 0x1000 + 1 = 4 bytes.
        w.turbo_file("NEXT", 0x1000, 0x1003, {4, 3, 2, 1});
        ASSERT_NE(open(w), nullptr);
        const std::vector<found> seen = files();
        ASSERT_EQ(seen.size(), 2u) << (turbo ? "turbo" : "standard");
        EXPECT_EQ(seen[0].name, "BACKWARDS");
        // The header itself is good, so the file is listed under its name. Reading it fails before
        // any byte is delivered.
        EXPECT_FALSE(seen[0].read);
        EXPECT_TRUE(seen[0].data.empty());
        EXPECT_EQ(seen[1].name, "NEXT");
        EXPECT_EQ(seen[1].data, (std::vector<uint8_t>{4, 3, 2, 1}));
        tape_image_free(tape);
        // The pointer is cleared because TearDown frees whatever is left in it. Without this the
        // last round's tape would be freed twice.
        tape = nullptr;
    }
}

TEST_F(Tap, SeekingReachesFileNAndTheNextSearchWrapsWhenAsked)
{
    tap_writer w;
    for (const char *name : {"ZERO", "ONE", "TWO"}) {
        // Each file holds one byte, the first letter of its name, so a read proves which file the
        // tape stands at.
        w.cbm_program(name, 0x0801, {uint8_t(name[0])});
    }
    ASSERT_NE(open(w), nullptr);
    ASSERT_EQ(tape_image_seek_file(tape, 2), 0);
    EXPECT_EQ(name_of(tape_current_file_record(tape)), "TWO");
    uint8_t byte = 0;
    EXPECT_EQ(tape_image_read(tape, &byte, 1), 1);
    EXPECT_EQ(byte, 'T');
    // File 1 lies before the current one, so this seek has to go backwards.
    EXPECT_EQ(tape_image_seek_file(tape, 1), 0);
    EXPECT_EQ(name_of(tape_current_file_record(tape)), "ONE");
    // Files count from 0, so with three of them 2 is the last valid number.
    EXPECT_EQ(tape_image_seek_file(tape, 3), -1);
    // Seeks again after the failed one, so the next checks start from a known file.
    ASSERT_EQ(tape_image_seek_file(tape, 2), 0);
    EXPECT_EQ(tape_image_seek_next(tape, 0), -1);
    EXPECT_EQ(name_of(tape_current_file_record(tape)), "TWO") << "the last file stays current";
    // A wrapped search counts from the start again and returns file number 0, not 3.
    EXPECT_EQ(tape_image_seek_next(tape, 1), 0);
    EXPECT_EQ(name_of(tape_current_file_record(tape)), "ZERO");
    EXPECT_EQ(tape->tap->current_file, 0);

    // A read with no file current finds the first one.
    ASSERT_EQ(tape_image_seek_start(tape), 0);
    EXPECT_EQ(tape_current_file_record(tape), nullptr);
    EXPECT_EQ(tape_image_read(tape, &byte, 1), 1);
    EXPECT_EQ(byte, 'Z');
    EXPECT_EQ(tape_image_read(tape, &byte, 1), 0) << "the end of the file";
}

TEST_F(Tap, StandardBytesAndTheirFailures)
{
    struct row {
        const char *what;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything.
        void (*write)(tap_writer &);
        // Either the decoded byte or one of the TAP_ codes, since tap_cbm_read_byte reports both
        // through its return value.
        int result;
    };
    const row rows[] = {
        {"a byte", [](tap_writer &w) { w.cbm_byte(0xA5); }, 0xA5},
        {"pulses before the marker are skipped",
         [](tap_writer &w) {
             w.pulse(tap_writer::S, 5);
             w.cbm_byte(0x3C);
         },
         0x3C},
        {"long-short ends the block", [](tap_writer &w) { w.end_of_block(); }, TAP_END_OF_BLOCK},
        {"long-long", [](tap_writer &w) { w.pulse(tap_writer::L, 2); }, TAP_BYTE_ERROR},
        {"a bad pair", [](tap_writer &w) { w.bad_cbm_byte(); }, TAP_BYTE_ERROR},
        {"a bad parity",
         [](tap_writer &w) {
             w.cbm_byte(0x01);
             // The last two pulses of a byte are its parity bit. Overwriting them with
             // medium-short flips that bit while the data bits stay intact, so only the parity
             // check can reject the byte.
             w.pulses[w.pulses.size() - 2] = tap_writer::M;
             w.pulses.back() = tap_writer::S;
         },
         TAP_BYTE_ERROR},
        {"the end of the data in a byte",
         [](tap_writer &w) {
             w.cbm_byte(0x01);
             // Dropping three pulses removes the parity pair and half of the last data bit, so the
             // data ends in the middle of a pair.
             for (int i = 0; i < 3; ++i) {
                 w.pulses.pop_back();
             }
         },
         TAP_END_OF_DATA},
    };
    for (const row &r : rows) {
        tap_writer w;
        r.write(w);
        // tap_open refuses images with fewer than three data bytes, and a row such as long-long
        // writes two. The added 0 byte comes after the pulses under test, so it doesn't change
        // what is decoded first.
        if (w.pulses.size() < 3) {
            w.pulse(0);
        }
        int read_only = 1;
        tap_image *image = tap_open(file(w.file()).c_str(), &read_only);
        ASSERT_NE(image, nullptr) << r.what;
        // The byte is read right from the start of the data, with no pilot search before it.
        EXPECT_EQ(tap_cbm_read_byte(image), r.result) << r.what;
        tap_close(image);
    }
}

}  // namespace
