/*
 * Checks disk images through real files in a scratch directory: recognising a format, mapping
 * track and sector to a block, reading and writing sectors, and creating new images. A typical
 * test writes or creates a file, opens it with the fixture's open(), which fills in format and
 * track count, moves sectors and detaches. The fixture holds one image object for all of this, so
 * an open image has to be detached before the next file is opened with it. Results are judged by
 * return codes, by the captured log and, after closing, by the bytes on disk.
 */
#include "storage/diskimage/diskimage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "storage/diskimage/fsimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "support/scratch_files.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

class DiskImage : public ::testing::Test {
protected:
    void SetUp() override { disk_image_init(); }
    void TearDown() override
    {
        // Tests may have detached already or never opened, and a second close counts as an error,
        // so the stream is checked first.
        if (image.file_side != nullptr && image.file_side->stream != nullptr) {
            disk_image_detach_close(&image);
        }
        // Comes after the close, because a packed image is written back at that point.
        zfile_shutdown();
    }

    // Opens `name` as a file image; the result of the open.
    int open(const std::string &name, int write_protected = 0)
    {
        // The wish for write protection must be set before the open, which may turn it on by
        // itself if the file cannot be updated.
        image.write_protected = write_protected;
        // A new side for each call lets one test open several files in turn; the name is set after
        // it, since it belongs to the side.
        disk_image_side_new(&image);
        disk_image_set_file_name(&image, name.c_str());
        return disk_image_attach_open(&image);
    }

    // Declared before the image and thus destroyed after it, so the directory outlives the image
    // that uses its files.
    ScratchDir dir;
    disk_image image;
};

// One position and the block expected for it, or -1 if the format has no such position. Blocks
// count from 0, tracks from 1.
struct block_case {
    unsigned int format;
    int track_count;
    unsigned int track, sector;
    int block;
};

// GoogleTest finds this overload by the argument type and prints it for a failing parameter in
// place of raw bytes.
void PrintTo(const block_case &c, std::ostream *os)
{
    *os << c.format << " " << c.track << "/" << c.sector;
}

class BlockOf : public ::testing::TestWithParam<block_case> {};

TEST_P(BlockOf, MapsTrackAndSectorToTheLinearBlock)
{
    const block_case &c = GetParam();
    // No file is needed: the mapping is worked out from the format and the track count alone.
    disk_image image;
    image.format = c.format;
    image.track_count = c.track_count;
    EXPECT_EQ(disk_image_block_of(&image, c.track, c.sector), c.block);
}

// The cases sit on the edges of each layout. On a 1541, 18/0 is 17 * 21 = 357 and sector 18 the
// last of that track; a 2040 has 20 sectors there, so 19/0 is 377. The second side of a 1571
// starts at block 683, that of an 8250 at 2083. A 1581 has 40 sectors on each track: 40/0 is 39 *
// 40 = 1560. Formats 0 and 100 are laid out like a 1541, and 4711 is unknown.
INSTANTIATE_TEST_SUITE_P(
    Formats, BlockOf,
    ::testing::Values(block_case{1541, 35, 1, 0, 0}, block_case{1541, 35, 18, 0, 357},
                      block_case{1541, 35, 18, 18, 375}, block_case{1541, 35, 18, 19, -1},
                      block_case{1541, 35, 0, 0, -1}, block_case{1541, 42, 42, 16, 801},
                      block_case{1541, 42, 43, 0, -1}, block_case{0, 35, 18, 0, 357},
                      block_case{100, 35, 35, 16, 682}, block_case{100, 35, 36, 0, -1},
                      block_case{1571, 70, 36, 0, 683}, block_case{1571, 70, 70, 16, 1365},
                      block_case{1571, 70, 71, 0, -1}, block_case{1581, 80, 40, 0, 1560},
                      block_case{1581, 80, 80, 39, 3199}, block_case{1581, 80, 1, 40, -1},
                      block_case{1581, 80, 81, 0, -1}, block_case{2040, 35, 18, 0, 357},
                      block_case{2040, 35, 19, 0, 377}, block_case{2040, 35, 18, 20, -1},
                      block_case{8050, 77, 40, 0, 1131}, block_case{8050, 77, 78, 0, -1},
                      block_case{8250, 154, 78, 0, 2083}, block_case{8250, 154, 154, 22, 4165},
                      block_case{8250, 154, 155, 0, -1}, block_case{4711, 35, 1, 0, -1}));

TEST_F(DiskImage, SectorsOfTrackAndSpeedZones)
{
    struct row {
        unsigned int type, track, sectors;
    };
    // Tracks on a second side repeat the first: 53 on a 1571 is 53 - 35 = 18 and has 19 sectors.
    for (const row &r :
         {row{1541, 17, 21}, row{1541, 18, 19}, row{0, 25, 18}, row{1541, 42, 17},
          row{2040, 18, 20}, row{2040, 35, 17}, row{1571, 53, 19}, row{1571, 70, 17},
          row{8050, 39, 29}, row{8050, 40, 27}, row{8250, 64, 25}, row{8050, 77, 23}}) {
        EXPECT_EQ(disk_image_sectors_of_track(r.type, r.track), r.sectors)
            << r.type << " " << r.track;
    }

    // Capture starts after the valid queries, so the log can be compared as a whole with the two
    // failures.
    LogCapture log(dir.file("log.txt"));
    // The sector table does not cover the 1581, although the block mapping does; the answer is 0
    // and a log line.
    EXPECT_EQ(disk_image_sectors_of_track(1581, 1), 0u);
    EXPECT_EQ(disk_image_sectors_of_track(1541, 43), 0u);
    EXPECT_EQ(log.text(),
              "Disk Access: Unknown disk type 1581.  Cannot calculate sectors per track\n"
              "Disk Access: Track 43 exceeds sector map.\n");

    // Zone queries count tracks from 0: 16 is track 17, the last of zone 3, and 17 is track 18,
    // the first of zone 2. On a 1571, 35 is the first track of the second side and starts again at
    // zone 3.
    EXPECT_EQ(disk_image_speed_zone_1541(16), 3u);
    EXPECT_EQ(disk_image_speed_zone_1541(17), 2u);
    EXPECT_EQ(disk_image_speed_zone_1541(24), 1u);
    EXPECT_EQ(disk_image_speed_zone_1541(30), 0u);
    EXPECT_EQ(disk_image_speed_zone_1571(35), 3u);
    EXPECT_EQ(disk_image_speed_zone_1571(69), 0u);
}

struct probe_case {
    long size;
    int format;  // -1: not recognised
    int tracks;
    // Whether the file ends with one extra byte for each block.
    bool error_bytes;
};

void PrintTo(const probe_case &c, std::ostream *os) { *os << c.size << " bytes"; }

// Takes the scratch directory and open() from DiskImage and adds the parameter, so each size runs
// in a fresh fixture.
class Probe : public DiskImage, public ::testing::WithParamInterface<probe_case> {};

TEST_P(Probe, RecognisesTheFormatBySize)
{
    const probe_case &c = GetParam();
    const std::string name = dir.file("image");
    // Filled with zeros, the file offers no signature, so its size is the only clue.
    write_bytes(name, std::vector<uint8_t>(size_t(c.size), 0));
    LogCapture log(dir.file("log.txt"));
    if (c.format < 0) {
        EXPECT_EQ(open(name), -1);
        EXPECT_NE(log.text().find("Filesystem Image: Unknown disk image `" + name + "'."),
                  std::string::npos);
        // A failed open leaves no stream behind, so TearDown has nothing to close.
        EXPECT_EQ(disk_image_stream(&image), nullptr);
        return;
    }
    ASSERT_EQ(open(name), 0);
    EXPECT_EQ(image.format, unsigned(c.format));
    EXPECT_EQ(image.track_count, c.tracks);
    EXPECT_EQ(image.error_bytes != nullptr, c.error_bytes);
    // Recognition does not protect a file that can be written.
    EXPECT_EQ(image.write_protected, 0);
    EXPECT_NE(log.text().find("disk image recognised: " + name + ", " + std::to_string(c.tracks) +
                              " tracks."),
              std::string::npos);
}

// Sizes are blocks times 256, plus one byte per block with error bytes: 683 * 256 = 174848, and
// 175531 with 683 more. 40 tracks have 768 blocks and 42 have 802. 196610 is two bytes over a
// valid size and shows that a near match is refused.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Probe,
    ::testing::Values(probe_case{174848, 1541, 35, false}, probe_case{175531, 1541, 35, true},
                      probe_case{196608, 1541, 40, false}, probe_case{205312, 1541, 42, false},
                      probe_case{206114, 1541, 42, true}, probe_case{176640, 2040, 35, false},
                      probe_case{349696, 1571, 70, false}, probe_case{819200, 1581, 80, false},
                      probe_case{533248, 8050, 77, false}, probe_case{1066496, 8250, 154, false},
                      probe_case{196610, -1, 0, false}, probe_case{0, -1, 0, false}));

// Builds the start of a G64: signature, version, number of half-tracks and the track size with its
// low byte first, so 7928 is stored as $F8 $1E.
std::vector<uint8_t> g64_header(uint8_t version, uint8_t half_tracks, unsigned int track_size)
{
    const uint8_t head[] = {'G',
                            'C',
                            'R',
                            '-',
                            '1',
                            '5',
                            '4',
                            '1',
                            version,
                            half_tracks,
                            uint8_t(track_size),
                            uint8_t(track_size >> 8)};
    // Long enough for the 12 bytes above and two tables of 84 four-byte entries, 684 bytes in all.
    // The zeros mean that no track is present.
    std::vector<uint8_t> h(700, 0);
    std::copy(std::begin(head), std::end(head), h.begin());
    return h;
}

std::vector<uint8_t> qdi_file(uint8_t tracks, uint8_t major, uint8_t minor)
{
    // The body has the size of 35 tracks whatever the header says, so the 40 and 43 track cases
    // test the header and not the length.
    std::vector<uint8_t> f(64 + 174848, 0);
    // Signature, two version bytes, and the track count at offset 7.
    const uint8_t head[] = {0x43, 0x15, 0x41, 0x64, major, minor, 1, tracks, 1};
    std::copy(std::begin(head), std::end(head), f.begin());
    return f;
}

TEST_F(DiskImage, HeaderFormats)
{
    struct row {
        const char *what;
        std::vector<uint8_t> data;
        int format;
        int tracks;
        const char *message;
    };
    // Half-tracks are halved, so 84 gives 42 tracks and 86 is over the limit. An unknown version
    // is an error for a G64 but not for a QDI.
    const std::vector<row> rows = {
        {"G64", g64_header(0, 84, 7928), 100, 42, "GCR disk image recognised"},
        {"G64 of 70 half-tracks", g64_header(0, 70, 7928), 100, 35, "GCR disk image recognised"},
        {"G64 of 86", g64_header(0, 86, 7928), -1, 0, "Import GCR: Invalid number of tracks (86)."},
        {"G64 version 1", g64_header(1, 84, 7928), -1, 0,
         "Import GCR: Unknown GCR image version 1."},
        {"G64 track size", g64_header(0, 84, 7000), -1, 0,
         "Import GCR: Invalid track field number 7000."},
        {"QDI", qdi_file(35, 1, 2), 0, 35, "QDI disk image recognised"},
        {"QDI of another version", qdi_file(40, 2, 0), 0, 40, "QDI disk image recognised"},
        {"QDI of 43 tracks", qdi_file(43, 1, 2), -1, 0, "Unknown disk image"},
        {"short file", {1, 2, 3}, -1, 0, "Cannot read image header."},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        disk_image fresh;
        const std::string name = dir.file(std::string(r.what) + ".img");
        write_bytes(name, r.data);
        LogCapture log(dir.file("log.txt"));
        // A value that no format has, so an accepted file must really have set it.
        image.format = 9999;
        const int result = open(name);
        EXPECT_EQ(result, r.format < 0 ? -1 : 0);
        if (r.format >= 0) {
            EXPECT_EQ(image.format, unsigned(r.format));
            EXPECT_EQ(image.track_count, r.tracks);
        }
        EXPECT_NE(log.text().find(r.message), std::string::npos) << log.text();
        // The next row opens another file with the same image, so an accepted one has to be
        // detached first.
        if (result == 0) {
            disk_image_detach_close(&image);
        }
    }
}

TEST_F(DiskImage, CreatedImagesHaveTheirSizeHeaderAndProbeBack)
{
    struct row {
        unsigned int type;
        size_t size;
    };
    // Type 0 is a QDI: 64 header bytes in front of the 174848 of a 35-track disk.
    for (const row &r : {row{1541, 174848}, row{0, 174912}, row{1571, 349696}, row{1581, 819200},
                         row{2040, 176640}, row{8050, 533248}, row{8250, 1066496}}) {
        SCOPED_TRACE(r.type);
        const std::string name = dir.file("new" + std::to_string(r.type));
        ASSERT_EQ(disk_image_new_file(name.c_str(), r.type), 0);
        const std::vector<uint8_t> data = read_bytes(name);
        ASSERT_EQ(data.size(), r.size);
        // Where the zeros are expected to start: at once, or after the 9 header bytes of a QDI,
        // whose $23 is the 35 tracks.
        size_t body = 0;
        if (r.type == 0) {
            const std::vector<uint8_t> head = {0x43, 0x15, 0x41, 0x64, 0x01,
                                               0x02, 0x01, 0x23, 0x01};
            EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 9), head);
            body = 9;
        }
        // New images are blank, without a directory or block map; formatting is not part of
        // creating the file.
        EXPECT_EQ(std::count(data.begin() + long(body), data.end(), 0), long(data.size() - body));

        // Opening the new file proves that the size or header just written is recognised as the
        // type asked for.
        ASSERT_EQ(open(name), 0);
        EXPECT_EQ(image.format, r.type);
        disk_image_detach_close(&image);
    }
}

TEST_F(DiskImage, CreationRefusesUnknownTypesWithoutLeavingAFile)
{
    LogCapture log(dir.file("log.txt"));
    for (unsigned int type : {1542u, 101u}) {
        const std::string name = dir.file("bad" + std::to_string(type));
        EXPECT_EQ(disk_image_new_file(name.c_str(), type), -1);
        // A refused type must not leave an empty file behind.
        EXPECT_FALSE(std::filesystem::exists(name));
    }
    EXPECT_NE(log.text().find("Disk Create: Error - Wrong image type.  Cannot create disk image."),
              std::string::npos);
    // The type is valid here, but the folder does not exist.
    EXPECT_EQ(disk_image_new_file(dir.file("no/such/dir.d64").c_str(), 1541), -1);
}

#ifndef _WIN32
// A file size limit makes the writes fail part-way.
TEST_F(DiskImage, AFailedCreationRemovesThePartialFile)
{
    // By default this signal ends the process when a write passes the limit. Ignored, the write
    // fails with an error that the creation code can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // 10 bytes stop the file near its beginning, 100000 in the middle of a 174848-byte body.
    for (rlim_t limit : {rlim_t(10), rlim_t(100000)}) {
        for (unsigned int type : {0u, 1541u, 100u}) {
            SCOPED_TRACE(std::to_string(type) + " at " + std::to_string(limit));
            rlimit small = old;
            // Only the soft limit is lowered. The hard limit stays, so the old value can be set
            // again without privileges.
            small.rlim_cur = limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            const std::string name = dir.file("partial" + std::to_string(type));
            const int result = disk_image_new_file(name.c_str(), type);
            // Restored before the checks, because the limit holds for the whole process and could
            // cut off the test's own output.
            setrlimit(RLIMIT_FSIZE, &old);
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(std::filesystem::exists(name));
        }
    }
}
#endif

// A D64 whose sectors hold their block number, 35 tracks, with or without
// error bytes.
std::vector<uint8_t> numbered_d64(bool with_errors)
{
    std::vector<uint8_t> f(683 * 256 + (with_errors ? 683 : 0), 0);
    for (int b = 0; b < 683; b++) {
        // Low byte first: block 357 starts with $65 $01. A sector read from a wrong offset gives
        // itself away by its number. The error bytes, if present, stay 0.
        f[size_t(b) * 256] = uint8_t(b);
        f[size_t(b) * 256 + 1] = uint8_t(b >> 8);
    }
    return f;
}

TEST_F(DiskImage, ErrorBytesGiveDosCodesAndTheDataIsStillRead)
{
    std::vector<uint8_t> f = numbered_d64(true);
    // The error bytes follow the last block, one each in block order, so 357 to 360 belong to 18/0
    // to 18/3.
    const size_t errors = 683 * 256;
    f[errors + 357] = 5;
    f[errors + 358] = 1;
    f[errors + 359] = 16;
    f[errors + 360] = 12;
    const std::string name = dir.file("errors.d64");
    write_bytes(name, f);
    ASSERT_EQ(open(name), 0);

    struct row {
        unsigned int sector;
        int result;
    };
    // Sector 4 keeps error byte 0, which reads as no error just like 1 and 12.
    for (const row &r : {row{0, 23}, row{1, 0}, row{2, 24}, row{3, 0}, row{4, 0}}) {
        uint8_t buffer[256] = {};
        EXPECT_EQ(disk_image_get_sector(&image, buffer, 18, r.sector), r.result) << r.sector;
        // The block number has to arrive even where the result is 23 or 24: the code reports the
        // error without holding back the data.
        EXPECT_EQ(buffer[0] | buffer[1] << 8, 357 + int(r.sector));
    }

    // From 2 to 11 the DOS code is the byte plus 18, except for 6. Besides these 15 gives 74 and
    // 16 gives 24, while bytes without a meaning, such as 13 or 255, give 0.
    const std::vector<std::pair<int, int>> codes = {
        {2, 20},  {3, 21},  {4, 22}, {5, 23},  {6, 0},   {7, 25}, {8, 26}, {9, 27},
        {10, 28}, {11, 29}, {13, 0}, {15, 74}, {16, 24}, {17, 0}, {0, 0},  {255, 0}};
    for (auto [error, code] : codes) {
        EXPECT_EQ(fsimage_dos_code_of_error_byte(uint8_t(error)), code) << error;
    }
}

TEST_F(DiskImage, SectorsAreWrittenAndReadAtTheirOffsets)
{
    const std::string name = dir.file("rw.qdi");
    ASSERT_EQ(disk_image_new_file(name.c_str(), 0), 0);
    ASSERT_EQ(open(name), 0);
    uint8_t out[256];
    for (int i = 0; i < 256; i++) {
        // Multiplying by the odd number 3 makes all 256 bytes different, so a shifted or shortened
        // transfer shows. The first is 1 and the last 254, neither of them the 0 of a blank
        // sector.
        out[i] = uint8_t(i * 3 + 1);
    }
    ASSERT_EQ(disk_image_put_sector(&image, out, 18, 1), 0);
    uint8_t in[256] = {};
    ASSERT_EQ(disk_image_get_sector(&image, in, 18, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(in, in + 256), std::vector<uint8_t>(out, out + 256));
    // Detached first, so that the sector has reached the file before it is read directly.
    disk_image_detach_close(&image);

    const std::vector<uint8_t> file = read_bytes(name);
    EXPECT_EQ(file[64 + 358 * 256], 1) << "QDI blocks follow the 64-byte header";
    EXPECT_EQ(file[64 + 358 * 256 + 255], out[255]);
    // The last byte of the block before is still 0, so the write did not start too early.
    EXPECT_EQ(file[64 + 357 * 256 + 255], 0);
}

TEST_F(DiskImage, BadRequestsAreRefused)
{
    uint8_t buffer[256] = {};
    LogCapture log(dir.file("log.txt"));
    // Nothing has been opened yet. A read reports DOS code 74, drive not ready, while a write has
    // just -1.
    EXPECT_EQ(disk_image_get_sector(&image, buffer, 1, 0), 74) << "no image";
    EXPECT_EQ(disk_image_put_sector(&image, buffer, 1, 0), -1);

    const std::string name = dir.file("x.d64");
    write_bytes(name, numbered_d64(false));
    ASSERT_EQ(open(name), 0);
    // Track 43 lies beyond the sector table and gives DOS code 66, illegal track or sector. Track
    // 36 is possible on a 1541, but this file ends after 35, so there the read itself fails with
    // -1.
    EXPECT_EQ(disk_image_get_sector(&image, buffer, 43, 0), 66);
    EXPECT_EQ(disk_image_get_sector(&image, buffer, 36, 0), -1) << "a track the file lacks";
    EXPECT_EQ(disk_image_put_sector(&image, buffer, 18, 19), -1);

    // A kind that no handler takes, set on an image that is open and valid, so the request fails
    // for this reason alone.
    image.device_kind = 7;
    EXPECT_EQ(disk_image_get_sector(&image, buffer, 1, 0), -1);
    // Put back so that TearDown closes the image as what it is.
    image.device_kind = DISK_IMAGE_DEVICE_FS;

    const std::string text = log.text();
    for (const char *line : {"Filesystem Image: Error - Attempt to read without disk image.",
                             "Filesystem Image: Error - Attempt to write without disk image.",
                             "Filesystem Image: Error - Track 43, Sector 0 out of bounds.",
                             "Filesystem Image: Error - Error reading T:36 S:0 from disk image.",
                             "Filesystem Image: Error - Track: 18, Sector: 19 out of bounds.",
                             "Disk Access: Error - Unknow image device 7."}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(DiskImage, AReadOnlyImageRefusesWrites)
{
    const std::string name = dir.file("ro.d64");
    write_bytes(name, numbered_d64(false));
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(open(name, 1), 0);
    EXPECT_NE(log.text().find(", 35 tracks (read only)."), std::string::npos);
    uint8_t buffer[256] = {};
    EXPECT_EQ(disk_image_put_sector(&image, buffer, 1, 0), -1);
    EXPECT_NE(log.text().find("Attempt to write to read-only disk image."), std::string::npos);
    disk_image_detach_close(&image);
    // Compared after the close, so a write held back until then would show as well.
    EXPECT_EQ(read_bytes(name), numbered_d64(false));
}

TEST_F(DiskImage, AFileThatCannotBeUpdatedOpensWriteProtected)
{
    // An archive member can be read but not written back.
    const std::string plain = dir.file("disk.d64");
    write_bytes(plain, numbered_d64(false));
    const std::string zip = dir.file("disk.zip");
    // -j stores the member without its path. Without the program the test is skipped rather than
    // failed.
    if (std::system(("zip -q -j '" + zip + "' '" + plain + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no zip program";
    }
    ASSERT_EQ(open(zip), 0);
    // open() asked for write access; the image has turned the protection on by itself.
    EXPECT_EQ(image.write_protected, 1);
    uint8_t buffer[256] = {};
    EXPECT_EQ(disk_image_get_sector(&image, buffer, 18, 0), 0);
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 357);
    // The forced protection refuses a write just like one the user asked for.
    EXPECT_EQ(disk_image_put_sector(&image, buffer, 18, 1), -1);
}

TEST_F(DiskImage, APackedImageIsWrittenBackOnClose)
{
    const std::string plain = dir.file("disk.d64");
    write_bytes(plain, numbered_d64(false));
    // gzip replaces the plain file with disk.d64.gz, so only the packed one is left to open.
    if (std::system(("gzip -q '" + plain + "'").c_str()) != 0) {
        GTEST_SKIP() << "no gzip program";
    }
    const std::string packed = plain + ".gz";
    ASSERT_EQ(open(packed), 0);
    EXPECT_EQ(image.format, 1541u);
    // The other 254 bytes are zero. 35/16 is the last block, 682, so the whole image has to
    // survive the packing.
    uint8_t out[256] = {0xC0, 0xDE};
    ASSERT_EQ(disk_image_put_sector(&image, out, 35, 16), 0);
    // Closing does the packing and writing back, so its result matters here.
    ASSERT_EQ(disk_image_detach_close(&image), 0);

    // A second image object reads the sector from the file again, with nothing carried over from
    // the first.
    disk_image again;
    again.file_side = std::make_unique<fsimage>();
    again.file_side->file_name = packed;
    ASSERT_EQ(disk_image_attach_open(&again), 0);
    uint8_t in[256] = {};
    EXPECT_EQ(disk_image_get_sector(&again, in, 35, 16), 0);
    EXPECT_EQ(in[0], 0xC0);
    EXPECT_EQ(in[1], 0xDE);
    disk_image_detach_close(&again);
}

TEST_F(DiskImage, AttachAndDetachLinesAndOpenFailures)
{
    const std::string name = dir.file("log.d64");
    write_bytes(name, numbered_d64(false));
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(open(name), 0);
    disk_image_log_attach(&image, LOG_DEFAULT, 8, "D64");
    disk_image_log_detach(&image, LOG_DEFAULT, 8, "D64");
    EXPECT_NE(log.text().find("Unit 8: D64 disk image attached: " + name + ".\n"),
              std::string::npos);
    EXPECT_NE(log.text().find("Unit 8: D64 disk image detached: " + name + ".\n"),
              std::string::npos);
    ASSERT_EQ(disk_image_detach_close(&image), 0);
    // The second close finds nothing open and fails with a log line instead of repeating the work.
    EXPECT_EQ(disk_image_detach_close(&image), -1);
    EXPECT_NE(log.text().find("Cannot close file `" + name + "'."), std::string::npos);

    // Has a name but no file behind it, so the open fails before any format is looked for.
    disk_image missing;
    disk_image_set_file_name(&missing, dir.file("none.d64").c_str());
    EXPECT_EQ(disk_image_attach_open(&missing), -1);
    EXPECT_NE(log.text().find("Filesystem Image: Error - Cannot open file `" +
                              dir.file("none.d64") + "'."),
              std::string::npos);
}

}  // namespace
