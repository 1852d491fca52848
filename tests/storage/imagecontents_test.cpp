// Directory listings of disk images made by the virtual drive, of T64
// images, and of "$" listings as a drive sends them.
#include "storage/imagecontents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "storage/petscii.h"
#include "storage/vdrive/vdrive_fixture.h"

namespace {

// The tests build image files, through the virtual drive or byte by byte, and read them back as
// records, as text or as screen codes. Disk images are closed before their directory bytes are
// patched on the host, which gives entries and chains the drive would not write itself. A second
// group feeds "$" listings to the parser, one made by the drive and others assembled line by line,
// some of them cut short or out of range. Records, lines and returned strings belong to the
// caller, so each test frees what it gets.
constexpr size_t D64_18_1 = 0x16600;  // track 18, sector 1 in a D64 file
// Tracks 1 to 17 have 21 sectors each, so track 18 starts at 17 * 21 * 256 = 0x16500, and its
// sectors 1 and 2 follow in steps of 256 bytes.
constexpr size_t D64_18_2 = 0x16700;

// 16 name bytes padded with $A0, as the directory stores them.
std::string padded(const std::string &name)
{
    // Longer names are cut to 16 bytes first; "TEST" gets twelve filler bytes.
    std::string s = name.substr(0, 16);
    s.resize(16, '\xA0');
    return s;
}

// The size is the block count written into the entry, whatever the file really occupies.
struct entry {
    uint8_t type;
    std::string name;
    uint16_t size;
};

// Only text ended by a newline becomes a line; a tail without one is dropped.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

std::string take_text(char *text)
{
    if (text == nullptr) {
        return "<none>";
    }
    std::string s = text;
    mem_free(text);
    return s;
}

class ImageContents : public VDriveTest {
protected:
    // A blank D64 formatted "N:TEST,AB", closed again.
    std::string blank_d64()
    {
        make_drive(DISK_IMAGE_TYPE_D64, "N:TEST,AB", "disk.d64");
        // The image is closed before its path is handed out, since callers go on to read or patch
        // the file itself.
        close_all();
        return path();
    }

    // A blank D64 whose first directory block holds the entries (they own
    // no blocks).
    std::string d64_with(const std::vector<entry> &entries)
    {
        blank_d64();
        std::vector<uint8_t> image = read_bytes(path());
        for (size_t i = 0; i < entries.size(); ++i) {
            // An entry takes 32 bytes, so at most eight fit before the next sector is overwritten.
            // Bytes 0 and 1 are not written, because in the first entry they hold the link to the
            // next directory block. The size is stored low byte first.
            uint8_t *e = &image[D64_18_1 + 32 * i];
            e[2] = entries[i].type;
            e[3] = 17;
            std::memcpy(e + 5, padded(entries[i].name).data(), 16);
            e[30] = uint8_t(entries[i].size);
            e[31] = uint8_t(entries[i].size >> 8);
        }
        write_bytes(path(), image);
        return path();
    }

    // The block is given as a byte offset into the file, such as D64_18_1, and not as a block
    // number. Its first two bytes name the next block of the chain.
    void set_link(size_t block, uint8_t track, uint8_t sector)
    {
        std::vector<uint8_t> image = read_bytes(path());
        image[block] = track;
        image[block + 1] = sector;
        write_bytes(path(), image);
    }

    void close_all()
    {
        for (auto &u : units) {
            close_unit(u);
        }
    }

    // Has to be the same name that blank_d64 passes to make_drive.
    std::string path() const { return dir.file("disk.d64"); }
};

TEST_F(ImageContents, ABlankDiskListsAsEmpty)
{
    const std::string image = blank_d64();
    image_contents *c = image_contents_read(IMAGE_CONTENTS_DISK, image.c_str(), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c->name), padded("TEST"));
    // The literal is split because "2A" would otherwise be read as more digits of the hex escape.
    EXPECT_EQ(std::string(c->id), "AB\xA0"
                                  "2A");
    // A D64 has 683 blocks; without the 19 of track 18, 664 remain.
    EXPECT_EQ(c->blocks_free, 664);
    EXPECT_EQ(c->files, nullptr);
    image_contents_free(c);

    EXPECT_EQ(take_text(image_contents_read_text(IMAGE_CONTENTS_DISK, image.c_str(), 0, 0)),
              "0 \"" + padded("TEST") + "\" AB\xA0" + "2A\n(EMPTY IMAGE.)\n664 BLOCKS FREE.\n");
    // Lower case: the whole text through the PETSCII-to-ASCII rule.
    EXPECT_EQ(take_text(image_contents_read_text(IMAGE_CONTENTS_AUTO, image.c_str(), 0, 1)),
              "0 \"test            \" ab 2a\n(Empty image.)\n664 BLOCKS FREE.\n");
}

TEST_F(ImageContents, EntriesListWithTheirTypeMarks)
{
    // The low bits of the type byte choose the name, $80 marks a closed file and $40 a locked one.
    // $C1 is therefore a closed, locked SEQ and lists as "SEQ<", while $02 lacks $80 and gets the
    // asterisk. Type 0 is left out of the listing, and the unknown type 6 shows question marks.
    const std::string image = d64_with({{0x82, "HELLO", 3},
                                        {0x02, "SPLAT", 1},
                                        {0xC1, "LOCKED SEQ", 12},
                                        {0x00, "DELETED", 5},
                                        {0x86, "ODD", 0},
                                        {0x82, "SIXTEEN CHARS OK", 65535}});
    const std::vector<std::string> lines =
        lines_of(take_text(image_contents_read_text(IMAGE_CONTENTS_DISK, image.c_str(), 0, 0)));
    const std::vector<std::string> expected = {
        "3     \"HELLO\"             PRG ", "1     \"SPLAT\"            *PRG ",
        "12    \"LOCKED SEQ\"        SEQ<", "0     \"ODD\"               ??? ",
        "65535 \"SIXTEEN CHARS OK\"  PRG ", "664 BLOCKS FREE.",
    };
    // The header line is the one extra; the loop skips it through i + 1.
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i + 1], expected[i]);
    }
}

TEST_F(ImageContents, ScreenCodeLinesAreThirtyCodesPerFile)
{
    const std::string image = d64_with({{0x82, "AB", 2}, {0xC2, "SIXTEEN CHARS OK", 1}});
    image_contents *c = image_contents_read(IMAGE_CONTENTS_DISK, image.c_str(), 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->files, nullptr);
    // The list is linked both ways.
    EXPECT_EQ(c->files->next->prev, c->files);
    image_contents_screencode_line *lines = image_contents_to_screencode(c);
    std::vector<std::vector<uint8_t>> got;
    for (auto *l = lines; l != nullptr; l = l->next) {
        // The length is needed because 0 is a valid screen code, the one for "@". Copying the
        // codes here also lets the lines be freed before the checks.
        got.emplace_back(l->line, l->line + l->length);
    }
    image_contents_screencode_line *empty_lines = nullptr;
    {
        image_contents *empty = image_contents_new();
        empty_lines = image_contents_to_screencode(empty);
        image_contents_free(empty);
    }
    image_contents_screencode_free(lines);
    image_contents_free(c);

    auto codes = [](const std::string &petscii) {
        std::vector<uint8_t> v;
        for (char ch : petscii) {
            // The cast keeps $A0 from becoming a negative value where char is signed.
            v.push_back(petscii_to_screencode(uint8_t(ch)));
        }
        return v;
    };
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], codes("0 \"" + padded("TEST") + "\" AB\xA0" + "2A"));
    // The closing quote takes the place of the first filler byte.
    EXPECT_EQ(got[1], codes("2     \"AB\"" + std::string(13, '\xA0') + "   PRG "));
    // The 30 codes are 6 for the number and its padding, 18 for the name area with its quotes, 2
    // spaces and 4 for the type with its marks.
    EXPECT_EQ(got[2], codes("1     \"SIXTEEN CHARS OK\"  PRG<"));
    EXPECT_EQ(got[3], codes("664 BLOCKS FREE."));

    ASSERT_NE(empty_lines, nullptr);
    ASSERT_NE(empty_lines->next, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(empty_lines->next->line,
                                   empty_lines->next->line + empty_lines->next->length),
              codes("(eMPTY IMAGE.)"));
    EXPECT_EQ(empty_lines->next->next, nullptr) << "no count, no blocks-free line";
    image_contents_screencode_free(empty_lines);
}

TEST_F(ImageContents, ALoopingOrUnreadableDirectoryChainGivesNoListing)
{
    // Each link pairs the file offset of a directory block with the track and sector written
    // there. A reader that simply followed the first three chains would never finish; the fourth
    // leaves the 35 tracks of the disk.
    struct chain_case {
        const char *what;
        std::vector<std::pair<size_t, std::pair<uint8_t, uint8_t>>> links;
    };
    const chain_case cases[] = {
        {"a block linking to itself", {{D64_18_1, {18, 1}}}},
        {"two blocks linking to each other", {{D64_18_1, {18, 2}}, {D64_18_2, {18, 1}}}},
        // The BAM block links to the first directory block.
        {"a link back to the BAM block", {{D64_18_1, {18, 2}}, {D64_18_2, {18, 0}}}},
        {"a link off the disk", {{D64_18_1, {36, 0}}}},
    };
    for (const chain_case &c : cases) {
        // The image is rebuilt for each case, so no link from the case before remains.
        d64_with({{0x82, "FIRST", 1}});
        for (const auto &[block, link] : c.links) {
            set_link(block, link.first, link.second);
        }
        // The entry in the first block is readable, but a broken chain yields no listing at all,
        // not a partial one.
        EXPECT_EQ(image_contents_read(IMAGE_CONTENTS_DISK, path().c_str(), 0), nullptr) << c.what;
        EXPECT_EQ(image_contents_read(IMAGE_CONTENTS_AUTO, path().c_str(), 0), nullptr) << c.what;
    }
}

TEST_F(ImageContents, FilesAreNumberedFromOne)
{
    const std::string image = d64_with({{0x82, "ONE", 1}, {0x81, "TWO", 2}});
    const char *p = image.c_str();
    char *first = image_contents_filename_by_number(IMAGE_CONTENTS_DISK, p, 0, 1);
    ASSERT_NE(first, nullptr);
    // Reading 17 bytes includes the terminator, so this checks both the filler and that the string
    // ends right after it.
    EXPECT_EQ(std::string(first, 17), padded("ONE") + '\0') << "the filler stays";
    mem_free(first);
    char *second = image_contents_filename_by_number(IMAGE_CONTENTS_DISK, p, 0, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second), padded("TWO"));
    mem_free(second);
    // Two files make 1 and 2 the valid numbers; 0 and 3 lie just outside.
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_DISK, p, 0, 0), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_DISK, p, 0, 3), nullptr);
    // Asking by number needs the image type spelled out: the automatic type gives nothing, even
    // for a disk image.
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_AUTO, p, 0, 1), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_TAPE, p, 0, 1), nullptr);
    EXPECT_EQ(image_contents_filename_by_number(IMAGE_CONTENTS_DISK, p, 12, 1), nullptr)
        << "no unit above 11";
    EXPECT_EQ(image_contents_read(3, p, 0), nullptr);
}

TEST_F(ImageContents, TapeFilesListTheirBlocksFromTheAddresses)
{
    struct tape_entry {
        uint8_t type;
        const char *name;
        uint16_t start, end;
    };
    // The expected counts fit (end - start) / 254 + 1 in signed arithmetic that truncates toward
    // zero: 253 gives 1, 254 gives 2, and -4096 gives -16 + 1 = -15.
    const tape_entry entries[] = {{1, "SHORT", 0x0801, 0x0801 + 253},
                                  {1, "LONGER", 0x0801, 0x0801 + 254},
                                  {0, "FREE SLOT", 0, 0},
                                  {1, "BACKWARDS", 0x2000, 0x1000}};
    std::vector<uint8_t> t64(64 + 32 * 4, 0);
    std::memcpy(t64.data(), "C64 tape image file", 19);
    // The header has room for four records and counts three as used. The free slot comes before
    // the last file, so a reader that stopped after three records would miss "BACKWARDS".
    t64[34] = 4;
    t64[36] = 3;
    std::memcpy(t64.data() + 40, "MY TAPE", 7);
    for (size_t i = 0; i < 4; ++i) {
        uint8_t *r = &t64[64 + 32 * i];
        r[0] = entries[i].type;
        r[2] = uint8_t(entries[i].start);
        r[3] = uint8_t(entries[i].start >> 8);
        r[4] = uint8_t(entries[i].end);
        r[5] = uint8_t(entries[i].end >> 8);
        // Names are padded with spaces here, not $A0, so the padding appears inside the quotes of
        // the listing.
        std::memset(r + 16, ' ', 16);
        std::memcpy(r + 16, entries[i].name, std::strlen(entries[i].name));
    }
    const std::string tape = dir.file("tape.t64");
    write_bytes(tape, t64);
    // Tried as a disk first.
    EXPECT_EQ(take_text(image_contents_read_text(IMAGE_CONTENTS_AUTO, tape.c_str(), 0, 0)),
              "0 \"MY TAPE\" \n"
              "1     \"SHORT           \"  PRG \n"
              "2     \"LONGER          \"  PRG \n"
              "-15   \"BACKWARDS       \"  PRG \n");
    EXPECT_EQ(image_contents_read(IMAGE_CONTENTS_DISK, tape.c_str(), 0), nullptr);
    char *second = image_contents_filename_by_number(IMAGE_CONTENTS_TAPE, tape.c_str(), 0, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second), "LONGER          ");
    mem_free(second);
    EXPECT_EQ(image_contents_read_tape(nullptr), nullptr);
    EXPECT_EQ(image_contents_read(IMAGE_CONTENTS_TAPE, dir.file("none.t64").c_str(), 0), nullptr);
}

TEST_F(ImageContents, TheDrivesOwnListingParsesToTheSameFiles)
{
    vdrive *d = make_drive(DISK_IMAGE_TYPE_D64, "N:TEST,AB", "disk.d64");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(save(d, "FIRST", pattern(300)), 0);
    ASSERT_EQ(save(d, "SIXTEEN CHARS OK,S,W", pattern(2000, 3), 2), 0);
    ASSERT_EQ(save(d, "X", {}), 0);
    // The listing is taken while the drive is still open; the image file is read only after
    // close_all.
    const std::vector<uint8_t> listing = load(d, "$");
    close_all();
    ASSERT_GT(listing.size(), 100u);

    image_contents *parsed =
        image_contents_parse_listing(listing.data(), static_cast<unsigned int>(listing.size()));
    image_contents *read = image_contents_read(IMAGE_CONTENTS_DISK, path().c_str(), 0);
    ASSERT_NE(read, nullptr);
    // The same name read straight from the image would end in $A0 bytes.
    EXPECT_EQ(std::string(parsed->name), "TEST            ") << "the listing shows spaces";
    EXPECT_EQ(parsed->blocks_free, read->blocks_free);
    // The parser leaves the id empty, and the type of each file as well.
    EXPECT_EQ(parsed->id[0], 0);
    int count = 0;
    const image_contents_file *p = parsed->files, *r = read->files;
    // The loop stops at the shorter list, so both pointers have to be null afterwards for the
    // lists to be equally long.
    for (; p != nullptr && r != nullptr; p = p->next, r = r->next, ++count) {
        EXPECT_EQ(std::string(p->name), std::string(r->name));
        EXPECT_EQ(p->size, r->size) << r->name;
        EXPECT_STREQ(p->type, "");
    }
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(count, 3);
    image_contents_free(parsed);
    image_contents_free(read);
}

// A BASIC line as a drive's listing holds it.
std::vector<uint8_t> basic_line(uint16_t number, const std::string &text)
{
    // Any nonzero link means that a line follows. The line number carries the block count, low
    // byte first: 600 becomes $58, $02.
    std::vector<uint8_t> line = {0x01, 0x01, uint8_t(number), uint8_t(number >> 8)};
    for (char c : text) {
        line.push_back(uint8_t(c));
    }
    line.push_back(0);
    return line;
}

TEST_F(ImageContents, AListingParsesAsFarAsItsBytesGo)
{
    const std::vector<uint8_t> header = basic_line(0, "\x12\"DISK\" 01 2A");
    const std::vector<uint8_t> file = basic_line(7, "   \"GAME\"  PRG");
    const std::vector<uint8_t> free_line = basic_line(600, "BLOCKS FREE.");
    auto listing = [&](std::vector<std::vector<uint8_t>> lines) {
        // A listing starts with its load address, $0401, ahead of the first line.
        std::vector<uint8_t> bytes = {0x01, 0x04};
        for (const auto &l : lines) {
            bytes.insert(bytes.end(), l.begin(), l.end());
        }
        return bytes;
    };
    struct parse_case {
        const char *what;
        std::vector<uint8_t> bytes;
        int files, blocks_free;
    };
    std::vector<uint8_t> cut = listing({header, file, free_line});
    // Removes the blocks-free line and the last three bytes of the file line, "RG" and its closing
    // zero. A line without its end does not count as a file.
    cut.resize(cut.size() - free_line.size() - 3);
    std::vector<uint8_t> ended = listing({header, file});
    // A zero link ends the listing, so the blocks-free line behind it is not read and the count
    // stays at -1.
    ended.insert(ended.end(), {0, 0});
    ended.insert(ended.end(), free_line.begin(), free_line.end());
    // The limits are 16 bytes for a name and 40 bytes after its closing quote. A line beyond
    // either one ends the parse: the valid file behind the 17-byte name is not counted.
    const parse_case cases[] = {
        {"a whole listing", listing({header, file, file, free_line}), 2, 600},
        {"a listing cut in its last file", cut, 0, -1},
        {"a zero link", ended, 1, -1},
        {"a 17-byte name", listing({header, basic_line(1, "\"SEVENTEEN CHARSXY\""), file}), 0, -1},
        {"a 16-byte name", listing({header, basic_line(1, "\"SIXTEEN CHARS OK\""), free_line}), 1,
         600},
        {"41 bytes after the name",
         listing({header, basic_line(1, "\"A\"" + std::string(41, ' '))}), 0, -1},
        {"40 bytes after the name",
         listing({header, basic_line(1, "\"A\"" + std::string(40, ' '))}), 1, -1},
        {"only a load address", {0x01, 0x04}, 0, -1},
        {"nothing", {}, 0, -1},
    };
    for (const parse_case &c : cases) {
        image_contents *r =
            image_contents_parse_listing(c.bytes.data(), static_cast<unsigned int>(c.bytes.size()));
        // Even an empty input gives a record, with no files and -1 blocks free, unlike the image
        // readers, which return null on failure.
        ASSERT_NE(r, nullptr) << c.what;
        int files = 0;
        for (const image_contents_file *f = r->files; f != nullptr; f = f->next) {
            ++files;
        }
        EXPECT_EQ(files, c.files) << c.what;
        EXPECT_EQ(r->blocks_free, c.blocks_free) << c.what;
        // Two bytes or fewer hold no header line, so there is no disk name to compare.
        if (c.bytes.size() > 2) {
            EXPECT_EQ(std::string(r->name), padded("DISK")) << c.what;
        }
        // Only the whole listing expects two files, so this checks the contents of that case
        // alone.
        if (files > 0 && c.files == 2) {
            EXPECT_EQ(std::string(r->files->name), padded("GAME"));
            EXPECT_EQ(r->files->size, 7);
        }
        image_contents_free(r);
    }
}

}  // namespace
