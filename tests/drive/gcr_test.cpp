/*
 * Checks the GCR code and the functions that look for sectors on a track, on byte arrays in memory
 * with no drive involved. data_block() prepares a block, sector_image() encodes it with its
 * header, and the tests lay such images into tracks of gap bytes. The encoder is first held
 * against fixed bytes and a round trip; the tests of finding, fetching and storing then use its
 * output as input. Tracks are rings: positions wrap at the given length, which several tests
 * provoke on purpose.
 */
#include "drive/gcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes slice(const uint8_t *p, size_t from, size_t count)
{
    return bytes(p + from, p + from + count);
}

// A data block as the callers prepare it: $07, the bytes, their XOR, $00 $00.
bytes data_block(const bytes &data)
{
    // Filled with zeros, which already gives the two $00 at the end. The checksum at 257 covers
    // just the 256 data bytes, not the $07.
    bytes block(GCR_DATA_BLOCK, 0);
    block[0] = 0x07;
    uint8_t checksum = 0;
    for (int i = 0; i < 256; i++) {
        block[1 + size_t(i)] = data[size_t(i)];
        checksum ^= data[size_t(i)];
    }
    block[257] = checksum;
    return block;
}

bytes pattern(int seed)
{
    bytes data(256);
    for (int i = 0; i < 256; i++) {
        // 31 is odd, so the 256 bytes are all different, and two seeds less than 256 apart give
        // blocks that differ in every byte.
        data[size_t(i)] = static_cast<uint8_t>(i * 31 + seed);
    }
    return data;
}

// A sector image of track 18 sector 0, ID $41 $42.
bytes sector_image(const bytes &data, int error = 0, unsigned int track = 18,
                   unsigned int sector = 0)
{
    bytes out(GCR_SECTOR_BYTES);
    gcr_encode_sector(data_block(data).data(), out.data(), track, sector, 0x41, 0x42, error);
    return out;
}

TEST(Gcr, AZeroDataBlockEncodesToItsKnownBytesAndDecodesBack)
{
    const bytes zeros(256, 0);
    const bytes sector = sector_image(zeros);
    // The layout the checks walk through: 5 bytes of SYNC, 10 of header, 9 of gap, 5 of SYNC, 325
    // of data block from 29 on, and 6 of gap.
    EXPECT_EQ(slice(sector.data(), 0, 5), bytes(5, 0xFF));
    EXPECT_EQ(slice(sector.data(), 15, 9), bytes(9, 0x55));
    EXPECT_EQ(slice(sector.data(), 24, 5), bytes(5, 0xFF));
    // The first group is 07 00 00 00. Nibble 0 has the code 01010 and 7 has 10111, so the bits
    // begin 01010 10111 01010, which are the bytes 55 D4 and so on.
    EXPECT_EQ(slice(sector.data(), 29, 5), (bytes{0x55, 0xD4, 0xA5, 0x29, 0x4A}));
    // After 64 groups of 5 bytes comes the last one: the final data byte, the checksum and the two
    // $00. All are zero here, so it is eight times the code 01010.
    EXPECT_EQ(slice(sector.data(), 29 + 320, 5), (bytes{0x52, 0x94, 0xA5, 0x29, 0x4A}));
    EXPECT_EQ(slice(sector.data(), 354, 6), bytes(6, 0x55));

    bytes decoded(GCR_DATA_BLOCK);
    gcr_decode_block(decoded.data(), 29, sector.data(), GCR_SECTOR_BYTES);
    EXPECT_EQ(decoded, data_block(zeros));
}

TEST(Gcr, TheHeaderOfTrack18Sector0CarriesTheDiskId)
{
    const bytes sector = sector_image(bytes(256, 0));
    // Decoded, these are 08 11 00 12 42 41 0F 0F: the header mark, checksum, sector, track 18, the
    // ID with its second byte first, and two fillers. The checksum is 00 ^ 12 ^ 42 ^ 41 = 11, all
    // in hexadecimal.
    EXPECT_EQ(slice(sector.data(), 5, 10),
              (bytes{0x52, 0x56, 0xB5, 0x29, 0x72, 0x74, 0x9C, 0xB5, 0x55, 0x55}));
}

TEST(Gcr, EveryByteRoundTripsAndNonCodesDecodeToZero)
{
    for (int b = 0; b < 256; b++) {
        const uint8_t in[4] = {uint8_t(b), uint8_t(~b), uint8_t(b ^ 0x5A), uint8_t(b * 3)};
        uint8_t gcr[5], out[4];
        gcr_encode_group(in, gcr);
        gcr_decode_group(gcr, out);
        EXPECT_EQ(slice(out, 0, 4), slice(in, 0, 4)) << b;
        // No code has three 0 bits in a row, within or across codes.
        uint64_t bits = 0;
        for (uint8_t g : gcr) {
            bits = bits << 8 | g;
        }
        // A group has 40 bits, so the three-bit windows start at shifts 0 to 37.
        for (int shift = 0; shift <= 37; shift++) {
            EXPECT_NE((bits >> shift) & 7, 0u) << b << " at bit " << shift;
        }
    }
    // Eight copies of one 5-bit value: a value that is no code gives 0.
    int non_codes = 0;
    for (unsigned int v = 0; v < 32; v++) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++) {
            bits = bits << 5 | v;
        }
        uint8_t gcr[5], out[4];
        for (int i = 0; i < 5; i++) {
            // Takes the 40 bits from the top: shifts 32, 24, 16, 8 and 0.
            gcr[i] = static_cast<uint8_t>(bits >> (32 - 8 * i));
        }
        gcr_decode_group(gcr, out);
        uint8_t reencoded[5];
        gcr_encode_group(out, reencoded);
        // A real code comes back unchanged when encoded again. A value that is none decodes to 0,
        // which encodes to the code of 0 and so differs.
        if (slice(reencoded, 0, 5) != slice(gcr, 0, 5)) {
            non_codes++;
            EXPECT_EQ(slice(out, 0, 4), bytes(4, 0)) << v;
        }
    }
    // 32 five-bit values less the 16 that stand for a nibble.
    EXPECT_EQ(non_codes, 16);
}

// A track of `length` gap bytes with one sector image written at `at`,
// wrapping at the track's end; guard bytes after the track show writes
// that stray past it.
struct track_fixture {
    unsigned int length;
    bytes data;

    track_fixture(unsigned int l, unsigned int at, const bytes &sector)
        : length(l), data(l + 64, 0x55)
    {
        for (size_t i = 0; i < sector.size(); i++) {
            // Wraps at `length`, not at data.size(), which includes the 64 guard bytes.
            data[(at + i) % length] = sector[i];
        }
        std::memset(data.data() + length, 0xA5, 64);
    }
    bool guard_intact() const
    {
        return std::all_of(data.begin() + length, data.end(), [](uint8_t b) { return b == 0xA5; });
    }
};

TEST(Gcr, ASectorAcrossTheTrackEndIsFoundDecodedAndStored)
{
    // Header before the end, data block across it; then the header across it.
    for (unsigned int at : {6800u, 6980u, 6997u}) {
        // Sector images of 360 bytes on a track of 7000. From 6800, the data block at 6829 runs
        // over the end. From 6980, the gap after the header does, and the data block starts at 9.
        // From 6997, the header's SYNC does, and the header starts at 2.
        SCOPED_TRACE(at);
        track_fixture t(7000, at, sector_image(pattern(1), 0, 5, 3));
        uint8_t out[256] = {};
        ASSERT_EQ(gcr_fetch_sector(t.data.data(), t.length, out, 5, 3), 0);
        EXPECT_EQ(slice(out, 0, 256), pattern(1));

        ASSERT_EQ(gcr_store_sector(t.data.data(), t.length, pattern(2).data(), 5, 3), 0);
        ASSERT_EQ(gcr_fetch_sector(t.data.data(), t.length, out, 5, 3), 0);
        EXPECT_EQ(slice(out, 0, 256), pattern(2));
        EXPECT_TRUE(t.guard_intact());
        // The header is left as it was.
        const bytes again = sector_image(pattern(2), 0, 5, 3);
        // Compares the whole sector image, so the gaps and SYNC marks must be untouched by the
        // store as well.
        for (unsigned int i = 0; i < GCR_SECTOR_BYTES; i++) {
            EXPECT_EQ(t.data[(at + i) % t.length], again[i]) << i;
        }
    }
}

TEST(Gcr, TheHeaderSearchMatchesTrackAndSector)
{
    bytes track(7692, 0x55);
    for (unsigned int s = 0; s < 21; s++) {
        const bytes sector = sector_image(pattern(int(s)), 0, 7, s);
        // 21 steps of 366 bytes take up 7686, which leaves 6 gap bytes at the end of the track.
        std::copy(sector.begin(), sector.end(), track.begin() + s * 366);
    }
    for (unsigned int s = 0; s < 21; s++) {
        // The position returned is 10 into the sector image: past the 5 SYNC bytes and the first
        // header group, which holds the track and sector compared. For sector 20 that is 7330.
        EXPECT_EQ(gcr_find_header(7, s, track.data(), 7692), int(s * 366 + 10)) << s;
        uint8_t out[256];
        ASSERT_EQ(gcr_fetch_sector(track.data(), 7692, out, 7, s), 0);
        EXPECT_EQ(slice(out, 0, 256), pattern(int(s)));
    }
    // Sector 21 and track 8 are not on this track, and a store that finds no header fails as a
    // fetch does.
    EXPECT_EQ(gcr_find_header(7, 21, track.data(), 7692), -1);
    EXPECT_EQ(gcr_find_header(8, 0, track.data(), 7692), -1);
    uint8_t out[256];
    EXPECT_EQ(gcr_store_sector(track.data(), 7692, out, 8, 0), -1);
}

TEST(Gcr, TracksWithoutAHeaderGiveNoneInOnePass)
{
    struct row {
        const char *what;
        bytes track;
    };
    bytes no_headers(7692, 0x55);
    for (unsigned int s = 0; s < 21; s++) {
        // Error 20: SYNC and a header whose id is not $08.
        const bytes sector = sector_image(pattern(0), 20, 1, s);
        std::copy(sector.begin(), sector.end(), no_headers.begin() + s * 366);
    }
    // Each of these could keep a search going round the ring for ever; it has to give up with -1
    // instead.
    const row rows[] = {
        {"$FF track", bytes(7692, 0xFF)},
        {"no $08 headers", no_headers},
        {"no SYNC", bytes(7692, 0x55)},
        {"one byte", bytes(1, 0xFF)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const auto length = static_cast<unsigned int>(r.track.size());
        EXPECT_EQ(gcr_find_header(1, 0, r.track.data(), length), -1);
        uint8_t out[256];
        EXPECT_EQ(gcr_fetch_sector(r.track.data(), length, out, 1, 0), -1);
    }
    // An empty track may come as a null pointer with length 0.
    EXPECT_EQ(gcr_find_header(1, 0, nullptr, 0), -1);
    EXPECT_EQ(gcr_skip_sync(0, nullptr, 0), -1);
    const bytes all_sync(7692, 0xFF);
    EXPECT_EQ(gcr_skip_sync(100, all_sync.data(), 7692), -1) << "a SYNC all round ends nowhere";
}

TEST(Gcr, TheDataSyncMustFollowWithin499Bytes)
{
    for (unsigned int distance : {0u, 1u, 498u, 499u, 600u}) {
        bytes track(2000, 0x55);
        track[100 + distance] = 0xFF;
        track[101 + distance] = 0xFF;
        const int found = gcr_skip_sync(100, track.data(), 2000);
        // The result is the first byte after the SYNC. Here the SYNC takes two bytes from 100 +
        // distance, so a distance of 498 gives 600, and 499 is already too far.
        EXPECT_EQ(found, distance <= 498 ? int(102 + distance) : -1) << distance;
    }
    // The SYNC run wraps round the track's end.
    bytes track(1000, 0x55);
    track[998] = track[999] = track[0] = 0xFF;
    // The run covers 998, 999 and 0, so the byte after it is at 1, not at 1001.
    EXPECT_EQ(gcr_skip_sync(990, track.data(), 1000), 1);
}

}  // namespace
