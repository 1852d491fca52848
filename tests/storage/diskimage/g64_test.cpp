/*
 * Builds G64 disk images, partly through the library's own create call and partly byte by byte in
 * memory, and checks how they are loaded, read, written and refused. The helpers form a chain:
 * sector contents are encoded into a track, and tracks are laid out behind the header and the two
 * tables of a file. The fixture writes that file to a scratch directory and opens it with or
 * without a GCR store. With a store the open loads every track, so a bad record fails the open;
 * without one the fault shows when the track is accessed. Results are judged from the store, the
 * captured log and the raw bytes of the file read back.
 */
#include "storage/diskimage/fsimage_gcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "drive/gcr.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "support/scratch_files.h"

namespace {

using bytes = std::vector<uint8_t>;

// Reads a table entry, low byte first: F8 1E 00 00 gives 0x1EF8, or 7928. The caller keeps at + 3
// inside the vector, as nothing is checked here.
uint32_t le32(const bytes &f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
           uint32_t(f[at + 3]) << 24;
}

// Overwrites four bytes in place and never grows the vector, so the tables must have been
// allocated before an entry is set.
void put_le32(bytes &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        f[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// A pattern that tells tracks and sectors apart, so a sector fetched from the wrong place fails
// the comparison. Values wrap at 256: track 20, sector 4 starts at 240, reaches 255 at index 5 and
// continues with 2 at index 6.
bytes sector_data(unsigned int track, unsigned int sector)
{
    bytes data(256);
    for (int i = 0; i < 256; i++) {
        data[size_t(i)] = static_cast<uint8_t>(track * 11 + sector * 5 + unsigned(i) * 3);
    }
    return data;
}

// A track of `length` bytes with the sectors of track t, each holding
// sector_data, ID $41 $42.
bytes formatted_track(unsigned int t, unsigned int length)
{
    // Whatever the encoder doesn't cover stays 0x55, including the tail after the last sector.
    bytes track(length, 0x55);
    const unsigned int sectors = disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t);
    // Each sector gets a slot of 360 bytes. A track of 21 sectors needs 7560, so 7600 is enough,
    // while track 18 with 19 sectors needs 6840. A shorter length would let the encoder run past
    // the vector, hence the early return.
    if (length < sectors * 360) {
        ADD_FAILURE() << "track " << t << " needs " << sectors * 360 << " bytes";
        return track;
    }
    for (unsigned int s = 0; s < sectors; s++) {
        // The data block is the mark 0x07, the 256 data bytes at 1 to 256 and their XOR at 257.
        // The bytes not named start at zero, which the XOR loop relies on.
        uint8_t block[GCR_DATA_BLOCK] = {0x07};
        const bytes data = sector_data(t, s);
        std::copy(data.begin(), data.end(), block + 1);
        for (uint8_t b : data) {
            block[257] ^= b;
        }
        gcr_encode_sector(block, track.data() + s * 360, t, s, 0x41, 0x42, 0);
    }
    return track;
}

// One track for make_g64. A non-empty map takes precedence and zone is then ignored. The length
// field comes from data.size(), so a test can state a length the loader rejects.
struct g64_track {
    unsigned int track;
    bytes data;     // length: its size
    uint32_t zone;  // when no map
    bytes map;      // a speed-zone map, 2 bits a byte
};

// A G64 of `half_tracks` entries holding the tracks listed.
bytes make_g64(unsigned int half_tracks, const std::vector<g64_track> &tracks)
{
    // Two tables of four-byte entries follow the 12-byte header, one for track offsets and one for
    // speeds, each with one entry per half track. With 84 entries the first record begins at 12 +
    // 672 = 684, with 70 at 572. Entries left at zero mean that the file has no such track.
    bytes f(12 + 8 * size_t(half_tracks), 0);
    const uint8_t header[12] = {'G',  'C', 'R', '-', '1', '5', '4', '1', 0, uint8_t(half_tracks),
                                0xF8, 0x1E};
    std::copy(std::begin(header), std::end(header), f.begin());
    for (const g64_track &t : tracks) {
        // A whole track takes every second entry, so track t sits 8 * (t - 1) bytes into its
        // table; track 18 is at 12 + 136 = 148. The entry has to be set before the record is
        // appended, while f.size() is still the record's offset.
        put_le32(f, 12 + 8 * (t.track - 1), uint32_t(f.size()));
        f.push_back(uint8_t(t.data.size()));
        f.push_back(uint8_t(t.data.size() >> 8));
        bytes record = t.data;
        // The record has a fixed size whatever the track's length: two length bytes plus the data
        // padded with zeros, 7930 bytes in all.
        record.resize(GCR_TRACK_BYTES, 0);
        f.insert(f.end(), record.begin(), record.end());
        // The speed table starts after all the track offsets. With 84 entries track 18's speed is
        // at 12 + 336 + 136 = 484.
        const size_t speed_at = 12 + 4 * size_t(half_tracks) + 8 * (t.track - 1);
        if (t.map.empty()) {
            put_le32(f, speed_at, t.zone);
        } else {
            // A speed entry is either a zone from 0 to 3 or the file offset of a map. The map goes
            // right behind its own record, so the offset is taken after the record has been
            // inserted.
            put_le32(f, speed_at, uint32_t(f.size()));
            f.insert(f.end(), t.map.begin(), t.map.end());
        }
    }
    return f;
}

// Holds one image that tests may open several times. The store belongs to the fixture and the
// image merely borrows its pointer. A test that reopens has to detach first when the previous open
// succeeded; TearDown closes the last one.
class G64 : public ::testing::Test {
protected:
    void SetUp() override { disk_image_init(); }
    void TearDown() override
    {
        // Some tests end with the image already detached, so the close depends on a stream being
        // there.
        if (disk_image_stream(&image) != nullptr) {
            disk_image_detach_close(&image);
        }
        zfile_shutdown();
    }

    // Opens the file, with a GCR store to load into when asked.
    int open(const std::string &name, bool with_store, int write_protected = 0)
    {
        // Both fields must be set before the attach call, because the open itself loads the tracks
        // into the store. A null store leaves the tracks in the file.
        image.write_protected = write_protected;
        image.gcr_store = with_store ? store.get() : nullptr;
        disk_image_side_new(&image);
        disk_image_set_file_name(&image, name.c_str());
        return disk_image_attach_open(&image);
    }
    std::string write(const std::string &file, const bytes &data)
    {
        const std::string name = dir.file(file);
        write_bytes(name, data);
        return name;
    }

    // Members are destroyed in reverse order, so the image goes before the store it points to, and
    // both go before the directory.
    ScratchDir dir;
    std::unique_ptr<gcr_image, void (*)(gcr_image *)> store{gcr_image_new(), gcr_image_free};
    disk_image image;
};

TEST_F(G64, ACreatedImageIsFormattedAndLoadsWithTheZoneSizes)
{
    const std::string name = dir.file("new.g64");
    ASSERT_EQ(disk_image_new_file(name.c_str(), DISK_IMAGE_TYPE_G64), 0);
    const bytes f = read_bytes(name);
    // 684 bytes of header and tables plus 42 records of 7930 bytes: 684 + 333060 = 333744.
    ASSERT_EQ(f.size(), 333744u);
    EXPECT_EQ(bytes(f.begin(), f.begin() + 12),
              (bytes{'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 84, 0xF8, 0x1E}));
    for (unsigned int i = 0; i < 42; i++) {
        // Records lie in track order without gaps. The entry between two whole tracks is a half
        // track and stays zero.
        EXPECT_EQ(le32(f, 12 + 8 * i), 684 + i * 7930) << i;
        EXPECT_EQ(le32(f, 12 + 8 * i + 4), 0u);
        EXPECT_EQ(le32(f, 12 + 336 + 8 * i), disk_image_speed_zone_1541(i));
    }

    // Zone bytes of 3 are planted first, so for tracks 18 to 42 the check below passes only if the
    // load has written them.
    std::memset(store->speed_zone, 3, sizeof store->speed_zone);
    ASSERT_EQ(open(name, true), 0);
    EXPECT_EQ(image.format, DISK_IMAGE_TYPE_G64);
    EXPECT_EQ(image.track_count, 42);
    for (unsigned int t = 1; t <= 42; t++) {
        const unsigned int zone = t <= 17 ? 3 : t <= 24 ? 2 : t <= 30 ? 1 : 0;
        EXPECT_EQ(store->track_size[t - 1], gcr_zone_sizes[zone]) << t;
        const uint8_t *z = store->speed_zone[t - 1];
        // The zone is expected in the whole row, not just in the bytes the track's length covers.
        EXPECT_TRUE(std::all_of(z, z + GCR_TRACK_BYTES, [zone](uint8_t b) { return b == zone; }));
        for (unsigned int s = 0; s < disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, t); s++) {
            // The leading 1 makes a read that reports success without filling the buffer fail the
            // comparison with zeros.
            uint8_t buffer[256] = {1};
            ASSERT_EQ(g64_read_sector(&image, buffer, t, s), 0) << t << "/" << s;
            EXPECT_EQ(bytes(buffer, buffer + 256), bytes(256, 0));
        }
    }
    // The headers carry the ID $A0 $A0.
    const int header = gcr_find_header(18, 0, store->track_data[17], store->track_size[17]);
    // A negative result means that no header was found, and it must not be used as an offset
    // below. The offset found points at the group with the ID, since that group's first two
    // decoded bytes are the ID bytes.
    ASSERT_GE(header, 0);
    uint8_t ids[4];
    gcr_decode_group(store->track_data[17] + header, ids);
    EXPECT_EQ(ids[0], 0xA0);
    EXPECT_EQ(ids[1], 0xA0);
}

TEST_F(G64, AFileOf70HalfTracksLoadsTracks1To35AndClearsTheRest)
{
    std::vector<g64_track> tracks;
    for (unsigned int t = 1; t <= 35; t++) {
        // Track 20 keeps a zero offset, which makes it a track missing inside the table's range.
        // Track 1 has a length of its own to show that lengths are taken per track.
        if (t != 20) {
            tracks.push_back({t, formatted_track(t, t == 1 ? 7692 : 7600), 1, {}});
        }
    }
    const std::string name = write("d.g64", make_g64(70, tracks));
    // What another disk left in the store.
    std::memset(store.get(), 0x03, sizeof(gcr_image));
    ASSERT_EQ(open(name, true), 0);
    EXPECT_EQ(image.track_count, 35);
    EXPECT_EQ(store->track_size[0], 7692u);
    EXPECT_EQ(store->track_size[1], 7600u);
    for (unsigned int slot : {19u, 35u, 41u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(store->track_size[slot], 6250u);
        const uint8_t *t = store->track_data[slot];
        EXPECT_TRUE(std::all_of(t, t + GCR_TRACK_BYTES, [](uint8_t b) { return b == 0xFF; }));
        const uint8_t *z = store->speed_zone[slot];
        EXPECT_TRUE(std::all_of(z, z + GCR_TRACK_BYTES, [](uint8_t b) { return b == 0; }))
            << "all zone bytes of a track the file lacks";
    }
    EXPECT_EQ(store->track_size[42], 0x03030303u) << "slots past 42 are not the file's";

    // The track the file lacks is written back whole: appended to the file.
    const bytes written = formatted_track(20, 6900);
    std::copy(written.begin(), written.end(), store->track_data[19]);
    const size_t old_size = read_bytes(name).size();
    // The zone argument is the start of the whole table, not the row of track 20; the call finds
    // the row by itself. That row is all zero after the load, which is the zone checked below.
    ASSERT_EQ(disk_image_write_gcr_track(&image, 20, 6900, &store->speed_zone[0][0],
                                         store->track_data[19]),
              0);
    const bytes f = read_bytes(name);
    // The file held 572 + 34 * 7930 = 270192 bytes, so that becomes the offset of track 20, and
    // the file grows by exactly one record although just 6900 bytes are given.
    ASSERT_EQ(f.size(), old_size + 7930);
    EXPECT_EQ(le32(f, 12 + 8 * 19), old_size);
    EXPECT_EQ(f[old_size] | f[old_size + 1] << 8, 6900);
    EXPECT_EQ(bytes(f.begin() + long(old_size) + 2, f.begin() + long(old_size) + 2 + 6900),
              written);
    EXPECT_EQ(le32(f, 12 + 4 * 70 + 8 * 19), 0u) << "the track's zone";
    uint8_t buffer[256];
    ASSERT_EQ(g64_read_sector(&image, buffer, 20, 4), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), sector_data(20, 4));
}

TEST_F(G64, ATrackBeyondTheFilesEntriesIsRefusedAndTheFileUntouched)
{
    const bytes file = make_g64(70, {{35, formatted_track(35, 6250), 0, {}}});
    const std::string name = write("short.g64", file);
    ASSERT_EQ(open(name, true), 0);
    LogCapture log(dir.file("log.txt"));
    // A head reaches track 42; entry 70 would be the first speed entry.
    const bytes track36 = formatted_track(36, 6250);
    uint8_t buffer[GCR_TRACK_BYTES];
    unsigned int length = 0;
    // Track 36 would have its entry at 12 + 8 * 35 = 292, which is also 12 + 4 * 70, the start of
    // the speed table. An unchecked write would replace the speed of track 1 with an offset.
    EXPECT_EQ(disk_image_write_gcr_track(&image, 36, 6250, nullptr, track36.data()), -1);
    EXPECT_EQ(disk_image_read_raw_track(&image, 36, buffer, &length), -1);
    EXPECT_EQ(g64_read_sector(&image, buffer, 36, 0), -1);
    EXPECT_EQ(g64_write_sector(&image, buffer, 36, 0), -1);
    // Tracks count from 1, so 0 is refused like a track past the end.
    EXPECT_EQ(disk_image_write_gcr_track(&image, 0, 6250, nullptr, track36.data()), -1);
    EXPECT_EQ(read_bytes(name), file);
    const std::string text = log.text();
    for (const char *line :
         {"Filesystem Image GCR: Error - Track 36 out of bounds.  Cannot write GCR track.",
          "Filesystem Image GCR: Error - Track 36 out of bounds.  Cannot read GCR track.",
          "Filesystem Image GCR: Error - Track 36 out of bounds.  Cannot write GCR sector",
          "Filesystem Image GCR: Error - Track 0 out of bounds.  Cannot write GCR track."}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST_F(G64, ASpeedMapGivesAZonePerByteAndCannotBeWrittenBack)
{
    // One more than a multiple of four, so the map needs rounding up: (7601 + 3) / 4 = 1901 bytes,
    // the last of them serving a single track byte.
    const unsigned int length = 7601;
    bytes mixed((length + 3) / 4, 0xE4);  // zones 3, 2, 1, 0 in turn
    bytes uniform((length + 3) / 4, 0xAA);
    const bytes file = make_g64(84, {{1, formatted_track(1, length), 0, mixed},
                                     {2, formatted_track(2, length), 0, uniform}});
    const std::string name = write("map.g64", file);
    ASSERT_EQ(open(name, true), 0);
    for (unsigned int i = 0; i < 8; i++) {
        // The highest bit pair belongs to the first byte. 0xE4 is 11 10 01 00, giving 3, 2, 1, 0;
        // byte 7600 uses the top pair of map byte 1900 and gets 3 again.
        EXPECT_EQ(store->speed_zone[0][i], 3 - i % 4) << i;
    }
    EXPECT_EQ(store->speed_zone[0][length - 1], 3) << "the last byte's pair";
    EXPECT_EQ(store->speed_zone[1][length - 1], 2);

    LogCapture log(dir.file("log.txt"));
    // Row 0 mixes four zones, which a single speed entry can't express, so the track is refused.
    EXPECT_EQ(disk_image_write_gcr_track(&image, 1, length, &store->speed_zone[0][0],
                                         store->track_data[0]),
              -1);
    EXPECT_NE(log.text().find("Saving different speed zones is not supported yet."),
              std::string::npos);
    // One zone all through, but the file keeps a map for it.
    std::memset(store->speed_zone[1], 2, GCR_TRACK_BYTES);
    // The zones of track 2 are now uniform and pass the first check, even though row 0 at the
    // table's start is still mixed. The refusal comes from the speed entry, which holds a map
    // offset instead of a zone.
    EXPECT_EQ(disk_image_write_gcr_track(&image, 2, length, &store->speed_zone[0][0],
                                         store->track_data[1]),
              -1);
    EXPECT_NE(log.text().find("Adding new speed zones is not supported yet."), std::string::npos);
}

TEST_F(G64, BadFilesAreRefusedWithTheirMessage)
{
    const bytes good = make_g64(84, {{18, formatted_track(18, 7142), 2, {}}});
    // Each row damages one thing in an otherwise loadable image. The flag separates damage to the
    // record from damage to the speed map, which a raw track read doesn't touch.
    struct row {
        const char *what;
        bytes file;
        const char *message;
        bool track_unreadable;  // the zones are no part of a raw track
    };
    bytes short_track = make_g64(84, {{18, bytes(4999, 0x55), 2, {}}});
    bytes long_track = good;
    // Low byte first, 0x1EF9 is one above the 7928 announced in the header. The record itself
    // keeps its size, so nothing but the length can be the cause.
    long_track[684] = 0xF9;  // 7929
    long_track[685] = 0x1E;
    bytes past_end = good;
    put_le32(past_end, 12 + 8 * 17, 0x7FFFFFF0);
    bytes map_past_end = good;
    put_le32(map_past_end, 12 + 336 + 8 * 17, 0x7FFFFFF0);
    bytes cut = good;
    // Track 18 still claims 7142 bytes, but the file ends 100 bytes into its data.
    cut.resize(684 + 2 + 100);
    const std::vector<row> rows = {
        {"length 4999", short_track, "Track field length 4999 is not supported.", true},
        {"length 7929", long_track, "Track field length 7929 is not supported.", true},
        {"record past the end", past_end, "Could not read GCR disk image.", true},
        {"map past the end", map_past_end, "Could not read GCR disk image.", false},
        {"record cut short", cut, "Could not read GCR disk image.", true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string name = write("bad.g64", r.file);
        LogCapture log(dir.file("log.txt"));
        // A failed open needs no detach: the same image is opened again below.
        EXPECT_EQ(open(name, true), -1);
        EXPECT_NE(log.text().find(std::string("Filesystem Image GCR: Error - ") + r.message),
                  std::string::npos)
            << log.text();
        // Without a store the probe takes it; the track read fails the same way.
        ASSERT_EQ(open(name, false), 0);
        uint8_t buffer[GCR_TRACK_BYTES];
        unsigned int length = 0;
        const int expected = r.track_unreadable ? -1 : 0;
        EXPECT_EQ(disk_image_read_raw_track(&image, 18, buffer, &length), expected);
        EXPECT_EQ(g64_read_sector(&image, buffer, 18, 0), expected);
        // The log covers both opens and both reads, so for the map row the message must be missing
        // from all of them.
        EXPECT_EQ(log.text().find("Cannot read track 18 from GCR image.") != std::string::npos,
                  r.track_unreadable);
        // The open without a store succeeded, so it has to be closed before the next row reuses
        // the image.
        disk_image_detach_close(&image);
    }
}

TEST_F(G64, SectorWritesChangeTheStoreAndTheRecordInPlace)
{
    const std::string name = dir.file("w.g64");
    ASSERT_EQ(disk_image_new_file(name.c_str(), DISK_IMAGE_TYPE_G64), 0);
    const bytes data = sector_data(18, 0);
    for (bool with_store : {true, false}) {
        SCOPED_TRACE(with_store ? "through the store" : "through the file");
        ASSERT_EQ(open(name, with_store), 0);
        // The second pass reopens the file of the first and writes sector 1 with the same data, so
        // the two ways of writing touch different sectors of one track.
        const uint8_t sector = with_store ? 0 : 1;
        ASSERT_EQ(disk_image_put_sector(&image, data.data(), 18, sector), 0);
        uint8_t buffer[256] = {};
        if (with_store) {
            ASSERT_EQ(gcr_fetch_sector(store->track_data[17], 7142, buffer, 18, 0), 0);
            EXPECT_EQ(bytes(buffer, buffer + 256), data);
        }
        // Closing comes first, so the checks below see what has reached the file.
        disk_image_detach_close(&image);

        const bytes f = read_bytes(name);
        EXPECT_EQ(f.size(), 333744u);
        // 684 + 17 * 7930 = 135494, the place the create call gave track 18. An unchanged file
        // size and this offset show that no second record was appended.
        const size_t record = 684 + 17 * 7930;
        EXPECT_EQ(f[record] | f[record + 1] << 8, 7142);
        ASSERT_EQ(gcr_fetch_sector(f.data() + record + 2, 7142, buffer, 18, sector), 0);
        EXPECT_EQ(bytes(buffer, buffer + 256), data);
        // The padding of 7928 - 7142 = 786 bytes has to stay zero, so a write must not spill past
        // the track's length.
        EXPECT_TRUE(std::all_of(f.begin() + long(record) + 2 + 7142,
                                f.begin() + long(record) + 7930, [](uint8_t b) { return b == 0; }))
            << "past the track's length";
    }
    // The other sectors keep their zeros.
    ASSERT_EQ(open(name, false), 0);
    uint8_t buffer[256];
    ASSERT_EQ(disk_image_get_sector(&image, buffer, 18, 2), 0);
    EXPECT_EQ(bytes(buffer, buffer + 256), bytes(256, 0));
}

TEST_F(G64, TrackAccessWithoutAFileOrOnAReadOnlyOneIsRefused)
{
    uint8_t buffer[GCR_TRACK_BYTES];
    unsigned int length = 0;
    LogCapture log(dir.file("log.txt"));
    // Nothing has been opened yet, so these three calls meet an image without a stream and must
    // fail by themselves.
    EXPECT_EQ(disk_image_read_raw_track(&image, 1, buffer, &length), -1);
    EXPECT_EQ(disk_image_write_gcr_track(&image, 1, 6250, nullptr, buffer), -1);
    EXPECT_EQ(disk_image_read_gcr_image(&image), -1);

    const bytes file = make_g64(84, {{1, formatted_track(1, 7692), 3, {}}});
    const std::string name = write("ro.g64", file);
    ASSERT_EQ(open(name, false, 1), 0);
    ASSERT_EQ(disk_image_read_raw_track(&image, 2, buffer, &length), 0) << "an absent track";
    EXPECT_EQ(length, 6250u);
    // The fill covers the whole buffer, beyond the 6250 bytes reported as the length.
    EXPECT_TRUE(std::all_of(buffer, buffer + GCR_TRACK_BYTES, [](uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(disk_image_read_raw_track(&image, 1, buffer, &length), 0);
    EXPECT_EQ(length, 7692u);
    EXPECT_EQ(bytes(buffer, buffer + 7692), formatted_track(1, 7692));
    EXPECT_EQ(disk_image_write_gcr_track(&image, 1, 7692, nullptr, buffer), -1);
    EXPECT_EQ(read_bytes(name), file);
    const std::string text = log.text();
    for (const char *line :
         {"Attempt to read without disk image.", "Attempt to write without disk image.",
          "Could not read GCR disk image.", "Attempt to write to read-only disk image."}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

}  // namespace
