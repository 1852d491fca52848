// The SID player's tune loader and its relocation of the driver object.
#include "c64/psid.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/o65.h"
#include "psiddrv.h"
#include "support/psid_file.h"
#include "support/scratch_files.h"

namespace {

// Needs no machine: the loader and the relocator are called directly, and the tests look at the
// current tune and the log.
class PsidLoad : public ::testing::Test {
protected:
    // The loader keeps its tune beyond the test, so it is dropped here.
    void TearDown() override { psid_set_tune(-1); }

    int load(const std::vector<uint8_t> &file)
    {
        write_bytes(dir_.file("tune.sid"), file);
        return psid_load_file(dir_.file("tune.sid").c_str());
    }

    std::string log_text() { return log_.text(); }

    // Has to be declared before log_, whose initializer asks it for a path. Members are destroyed
    // in reverse, so the log capture ends before the directory goes.
    ScratchDir dir_;
    LogCapture log_{dir_.file("log.txt")};
};

std::vector<uint8_t> bytes(size_t count, uint8_t value = 0xEA)
{
    return std::vector<uint8_t>(count, value);
}

// Prepends the address low byte first, the form in which a tune file carries its load address in
// the data when the header's field is 0.
std::vector<uint8_t> with_address(uint16_t address, std::vector<uint8_t> data)
{
    data.insert(data.begin(), {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)});
    return data;
}

TEST_F(PsidLoad, FilesThatFailAndWhatTheySay)
{
    psid_fields v1;
    v1.version = 1;
    v1.load = 0;
    psid_fields bad_magic;
    bad_magic.magic = "PSIX";
    psid_fields version3;
    version3.version = 3;
    psid_fields player_format;
    player_format.flags = 0x0001;
    psid_fields at_0400;
    at_0400.load = 0x0400;
    psid_fields at_f000;
    at_f000.load = 0xF000;
    psid_fields no_pages;
    no_pages.start_page = 0xFF;
    psid_fields one_page;
    one_page.start_page = 0xC0;
    one_page.page_length = 1;
    // The valid file. It is loaded before each bad one, and it is also cut short to make two of
    // them.
    const std::vector<uint8_t> good = psid_file({}, test_tune_code());

    struct failure {
        const char *what;
        std::vector<uint8_t> file;
        const char *error;  // NULL: no message at all
    };
    // The header is cut at 123 bytes, one short of version 2's 124. The 64 KB case would end
    // exactly at $FFFF and is still refused, while 8192 bytes at $F000 would run on to $10FFF.
    // Data from $0400 to $CEFF leaves page $CF, whose 256 bytes cannot hold the 283 of the driver;
    // the file that offers one page fails for the same reason.
    const failure cases[] = {
        {"no tune file", psid_file(bad_magic, test_tune_code()), nullptr},
        {"shorter than the magic", std::vector<uint8_t>(good.begin(), good.begin() + 5), nullptr},
        {"version 3", psid_file(version3, test_tune_code()), "Unknown PSID version number: 3."},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 123),
         "Reading PSID header."},
        {"player-program data", psid_file(player_format, test_tune_code()),
         "SIDPLAYER MUS files not supported."},
        {"load address missing", psid_file(v1, {0x00}), "Reading PSID load address."},
        {"64 KB of data", psid_file(v1, with_address(0x0000, bytes(65536))),
         "More than 64K PSID data."},
        {"data past $FFFF", psid_file(at_f000, bytes(8192)), "More than 64K PSID data."},
        {"no free pages", psid_file(at_0400, bytes(0xCF00 - 0x0400)), "No space for driver."},
        {"the file has no space", psid_file(no_pages, test_tune_code()), "No space for driver."},
        {"the file's space is too small", psid_file(one_page, test_tune_code()),
         "No space for driver."},
    };
    for (const failure &c : cases) {
        SCOPED_TRACE(c.what);
        // With a good tune in place first, the check below shows that the failed load removed it,
        // and not merely that none was there.
        ASSERT_EQ(load(good), 0);
        const size_t log_before = log_text().size();
        EXPECT_EQ(load(c.file), -1);
        EXPECT_EQ(psid_current_tune(), nullptr) << "a failed load leaves no tune";
        // Only what this load added. The log keeps growing over the cases, so its old length marks
        // the start.
        const std::string said = log_text().substr(log_before);
        if (c.error == nullptr) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said, std::string("Zsid: Error - ") + c.error + "\n");
        }
    }
    EXPECT_EQ(psid_load_file(dir_.file("missing.sid").c_str()), -1);
}

TEST_F(PsidLoad, HeaderFieldsAndData)
{
    psid_fields f;
    f.magic = "RSID";
    f.init = 0x1010;
    f.speed = 0x80000002;
    // Exactly 32 characters fill the header's field and leave no room for a terminator. The loader
    // has to add one, or the name would run on into the author.
    f.name = "A name of exactly thirty-two ch.";
    f.flags = 0x0024;
    f.start_page = 0x40;
    f.page_length = 0x10;
    f.songs = 7;
    f.start = 5;
    ASSERT_EQ(load(psid_file(f, test_tune_code())), 0) << log_text();
    const psid_tune *t = psid_current_tune();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->version, 2);
    EXPECT_EQ(t->load_address, 0x1000);
    EXPECT_EQ(t->init_address, 0x1010);
    EXPECT_EQ(t->play_address, 0x1003);
    EXPECT_EQ(t->songs, 7);
    EXPECT_EQ(t->start_song, 5);
    EXPECT_EQ(t->speed, 0x80000002u);
    EXPECT_STREQ(t->name, "A name of exactly thirty-two ch.");
    EXPECT_STREQ(t->author, "TAVO");
    EXPECT_EQ(t->flags, 0x0024);
    EXPECT_EQ(t->start_page, 0x40) << "the file's own place is kept";
    EXPECT_EQ(t->page_length, 0x10);
    ASSERT_EQ(t->data_size, 256);
    EXPECT_EQ(std::memcmp(t->data, test_tune_code().data(), 256), 0);
    int start = -1;
    EXPECT_EQ(psid_get_tune_info(&start), 7);
    EXPECT_EQ(start, 5);

    psid_set_tune(-1);
    EXPECT_EQ(psid_current_tune(), nullptr);
    // start still holds 5 from the call above, so the 0 shows that the function writes it even
    // without a tune.
    EXPECT_EQ(psid_get_tune_info(&start), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(psid_increment_frames(), 0u);
}

TEST_F(PsidLoad, VersionOneTakesAZeroLoadAddressFromTheData)
{
    psid_fields f;
    f.version = 1;
    f.load = 0;
    f.init = 0;
    f.flags = 0x0001;  // version 1 has no flags: this lands nowhere
    // The two address bytes are not part of the tune: five bytes go in, three remain, and the
    // first is the $A9 behind the address. In a version 2 file the same flags value would be
    // refused as player-program data.
    ASSERT_EQ(load(psid_file(f, with_address(0x2000, {0xA9, 0x01, 0x60}))), 0) << log_text();
    const psid_tune *t = psid_current_tune();
    EXPECT_EQ(t->load_address, 0x2000);
    EXPECT_EQ(t->init_address, 0x2000) << "init 0 is the load address";
    EXPECT_EQ(t->flags, 0);
    ASSERT_EQ(t->data_size, 3);
    EXPECT_EQ(t->data[0], 0xA9);
}

TEST_F(PsidLoad, TheDriverGoesIntoTheLongestFreeRun)
{
    struct place_case {
        uint16_t load;
        size_t size;
        uint8_t start_page;
        uint8_t page_length;
    };
    // Expected places, in pages. Data from $0801 to $9FFF leaves $C0-$CF as the longest run, since
    // the pages under BASIC, $A0-$BF, are not used. Data at $1000-$10FF leaves $04-$0F and the
    // longer $11-$7F, 111 pages, which ends before the signature's page $80.
    const place_case cases[] = {
        {0x0801, 0xA000 - 0x0801, 0xC0, 16},
        {0x1000, 0x0100, 0x11, 0x7F - 0x11 + 1},
        {0x0400, 0x0800, 0x0C, 0x7F - 0x0C + 1},
        // The run that holds the signature's page would lose its driver at
        // the first tune start: the run beside it wins.
        {0x0400, 0x7F00 - 0x0400, 0x81, 31},
        // The first of two equal runs.
        {0x0400, 0x9000 - 0x0400, 0x90, 16},
        {0xF000, 0x1000, 0x04, 0x7F - 0x04 + 1},
    };
    for (const place_case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.load << "+" << c.size);
        psid_fields f;
        f.load = c.load;
        f.init = c.load;
        ASSERT_EQ(load(psid_file(f, bytes(c.size))), 0) << log_text();
        EXPECT_EQ(psid_current_tune()->start_page, c.start_page);
        EXPECT_EQ(psid_current_tune()->page_length, c.page_length);
    }
}

// The file's start song when it has one, else the first.
TEST_F(PsidLoad, AStartSongTheTuneLacksBecomesTheFirst)
{
    // The default test file has three songs, so 1 and 3 are the ends of the valid range and 0 and
    // 4 lie just outside it.
    for (uint16_t start : {0, 1, 3, 4}) {
        psid_fields f;
        f.start = start;
        ASSERT_EQ(load(psid_file(f, test_tune_code())), 0);
        EXPECT_EQ(psid_current_tune()->start_song, start >= 1 && start <= 3 ? start : 1) << start;
    }
}

TEST_F(PsidLoad, ReadsPackedFilesThroughTheCompressedFileLayer)
{
    const std::vector<uint8_t> file = psid_file({}, test_tune_code());
    const std::string name = dir_.file("tune.sid.gz");
    gzFile gz = gzopen(name.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, file.data(), static_cast<unsigned>(file.size()));
    // Closing writes out what zlib still buffers. The file is complete only after this, so the
    // load has to follow it.
    gzclose(gz);
    ASSERT_EQ(psid_load_file(name.c_str()), 0) << log_text();
    EXPECT_EQ(psid_current_tune()->data_size, 256);
}

// The driver object as the build made it, read independently of the
// relocator: its header and the positions its text relocation table names.
struct driver_object {
    // A copy of the whole array; sizeof works because the object is an array and not a pointer.
    std::vector<uint8_t> bytes{psid_driver_o65, psid_driver_o65 + sizeof psid_driver_o65};
    size_t text_at = 0;
    size_t tables_at = 0;
    std::vector<size_t> positions;
    std::vector<uint8_t> kinds;

    unsigned word(size_t at) const { return bytes[at] | bytes[at + 1] << 8; }

    // Walks the o65 file from front to back. The checks are EXPECTs because an ASSERT returns from
    // its function, which a constructor does not allow.
    driver_object()
    {
        // The fixed header takes 26 bytes. Options follow, each starting with a length that counts
        // itself, so adding it leads to the next one; a zero ends them and the text begins right
        // after.
        size_t at = 26;
        while (bytes[at] != 0) {
            at += bytes[at];
        }
        text_at = at + 1;
        // Words 10 and 14 are the lengths of text and data. Behind both stands the count of
        // undefined names, and behind that the text relocation table.
        at = text_at + word(10) + word(14);
        EXPECT_EQ(word(at), 0u) << "no undefined names";
        tables_at = at + 2;
        at = tables_at;
        // Offsets count from one byte before the text. The unsigned value wraps, so a first offset
        // of 2 gives position 1, the operand of an instruction at 0.
        size_t pos = static_cast<size_t>(-1);
        for (; bytes[at] != 0; ++at) {
            // 255 is no entry: it moves the position by 254 and has no kind byte. Any other offset
            // is followed by its kind. High-byte entries and undefined names would carry further
            // bytes, which this walk does not skip; the test below checks that the kinds are all
            // plain words.
            if (bytes[at] == 255) {
                pos += 254;
                continue;
            }
            pos += bytes[at++];
            positions.push_back(pos);
            kinds.push_back(bytes[at]);
        }
        EXPECT_EQ(bytes[at + 1], 0) << "no data relocations";
        EXPECT_EQ(word(at + 2), 0u) << "no exported names";
        EXPECT_EQ(at + 4, bytes.size());
    }
};

class DriverRelocation : public PsidLoad {};

TEST_F(DriverRelocation, TheBuiltObjectIsTheDriverTheLoaderExpects)
{
    const driver_object o;
    EXPECT_EQ(o.word(6), 0x0003u) << "mode";
    EXPECT_EQ(o.word(8), 0x1000u) << "text base";
    EXPECT_EQ(o.word(10), 283u) << "text length";
    EXPECT_EQ(o.word(14), 0u);
    EXPECT_EQ(o.word(18), 0u);
    EXPECT_EQ(o.word(22), 0u);
    // The options as a string, ending with the zero that closes them. The name option is searched
    // with an explicit length of 14, its length byte, type, eleven characters and terminator,
    // because the zeros inside would cut a C string short.
    const std::string options(o.bytes.begin() + 26, o.bytes.begin() + o.text_at);
    EXPECT_NE(options.find(std::string("\x0e\x00psiddrv.o65\x00", 14)), std::string::npos);
    ASSERT_FALSE(o.kinds.empty());
    for (uint8_t kind : o.kinds) {
        EXPECT_EQ(kind, 0x82) << "WORD, text segment";
    }
}

TEST_F(DriverRelocation, OnlyTheNamedWordsMove)
{
    const driver_object o;
    std::vector<uint8_t> text;
    ASSERT_EQ(psid_relocate_driver(o.bytes.data(), o.bytes.size(), 0xC000, &text), 0);
    ASSERT_EQ(text.size(), 283u);
    EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 3),
              (std::vector<uint8_t>{0x4C, 0x20, 0xC0}));
    // Built from the object after the call, so the test also shows that the relocator left its
    // input alone. Moving from $1000 to $C000 adds $B0 to the high byte of each named word and
    // leaves the low byte: $4C $20 $10 becomes $4C $20 $C0.
    std::vector<uint8_t> expected(o.bytes.begin() + o.text_at, o.bytes.begin() + o.text_at + 283);
    for (size_t pos : o.positions) {
        expected[pos + 1] = static_cast<uint8_t>(expected[pos + 1] + 0xB0);
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(log_text(), "");
}

TEST_F(DriverRelocation, ObjectsItCannotRelocateFail)
{
    const driver_object o;
    std::vector<uint8_t> text;
    std::vector<std::vector<uint8_t>> objects;
    // Bits 13 and 14 of the mode word are bits 5 and 6 of byte 7, as the word is stored low byte
    // first.
    for (unsigned bit : {13, 14}) {
        objects.push_back(o.bytes);
        objects.back()[7] |= static_cast<uint8_t>(1 << (bit - 8));
    }
    // Cut anywhere: in the header, its options, the text, the tables.
    for (size_t size = 0; size < o.bytes.size(); ++size) {
        objects.emplace_back(o.bytes.begin(), o.bytes.begin() + static_cast<long>(size));
    }
    // An entry naming a word past the end of the text.
    objects.push_back(o.bytes);
    // Two skips put 508 in front of the first entry, which then points beyond the 283 bytes of
    // text.
    objects.back().insert(objects.back().begin() + static_cast<long>(o.tables_at), {0xFF, 0xFF});

    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string before = log_text();
        ASSERT_EQ(psid_relocate_driver(objects[i].data(), objects[i].size(), 0xC000, &text), -1)
            << i;
        // Each failure has to add exactly one line, so the log is compared as a whole with its
        // state before the call.
        ASSERT_EQ(log_text(), before + "Zsid: Error - Relocation.\n") << i;
    }
}

// Words, low and high bytes, a reference to an undefined name, a long gap in
// the table, a relocated data word and an exported value.
TEST_F(DriverRelocation, EveryKindOfEntry)
{
    // Eight bytes of magic and mode and the nine words below make the 26-byte header: text base
    // and length, data base and length, then bss, zero page and stack.
    std::vector<uint8_t> object = {0x01, 0x00, 'o', '6', '5', 0x00, 0x00, 0x00};
    for (unsigned word : {0x1000u, 300u, 0x0400u, 2u, 0x4000u, 0u, 0u, 0u, 0u}) {
        object.insert(object.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    }
    object.insert(object.end(), {0x04, 0x00, 'x', 0x00, 0x00});  // one option
    const size_t text_at = object.size();
    std::vector<uint8_t> text(300, 0xEA);
    text[1] = 0x00, text[2] = 0x10;      // WORD $1000
    text[4] = 0x02;                      // LOW of $1002
    text[6] = 0x10;                      // HIGH of $1002
    text[8] = 0x34, text[9] = 0x12;      // WORD of an undefined name: stays
    text[290] = 0xFE, text[291] = 0x10;  // WORD $10FE
    object.insert(object.end(), text.begin(), text.end());
    object.insert(object.end(), {0x03, 0x10});  // data: WORD $1003
    object.insert(object.end(), {0x01, 0x00, 'u', 0x00});
    // The offsets 2, 3, 2 and 2 lead to positions 1, 4, 6 and 8. The high-byte entry carries the
    // low byte $02 of its address, and the undefined name its index. $FF and $1C then add 254 + 28
    // and reach position 290.
    object.insert(object.end(), {0x02, 0x82, 0x03, 0x22, 0x02, 0x42, 0x02, 0x02, 0x80, 0x00, 0x00,
                                 0xFF, 0x1C, 0x82, 0x00});
    object.insert(object.end(), {0x01, 0x82, 0x00});
    object.insert(object.end(), {0x01, 0x00, 'g', 0x00, 0x02, 0x05, 0x10});

    uint8_t *moved = nullptr;
    size_t length = 0;
    ASSERT_EQ(o65_relocate(object.data(), object.size(), 0x2345, &moved, &length), 0);
    // The text is relocated in place: the result points into object, which therefore has to stay
    // alive and unchanged in size.
    ASSERT_EQ(moved, object.data() + text_at);
    ASSERT_EQ(length, 300u);
    std::vector<uint8_t> expected = text;
    // Everything moves by $2345 - $1000 = $1345. $1002 becomes $2347, giving $47 for the low byte
    // and $23 for the high one. $10FE becomes $2443, where the low byte carries into the high one.
    expected[1] = 0x45, expected[2] = 0x23;
    expected[4] = 0x47;
    expected[6] = 0x23;
    expected[290] = 0x43, expected[291] = 0x24;
    EXPECT_EQ(std::vector<uint8_t>(moved, moved + length), expected);
    const size_t data_at = text_at + 300;
    EXPECT_EQ(object[data_at] | object[data_at + 1] << 8, 0x2348);
    // Behind the data lie 2 bytes of data, 4 for the undefined name, then the table, whose seventh
    // byte is the stored low byte. It has to move as well, or relocating the object again would
    // compute a wrong carry.
    EXPECT_EQ(object[data_at + 2 + 4 + 6], 0x47) << "the high entry's low byte";
    // The exported value is the last word of the object: $1005 + $1345 = $234A.
    EXPECT_EQ(object[object.size() - 2] | object[object.size() - 1] << 8, 0x234A);
    EXPECT_EQ(object[8] | object[9] << 8, 0x2345) << "the header's text base";
}

}  // namespace
