// The file the serial-bus LOAD tests and benchmark load: a D64 holding
// "P" of 40 blocks on tracks 17 and 19, on both sides of a speed zone
// change, and where the test KERNAL (tests/roms/ieckernal.s) takes its
// settings and leaves its results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace iec_load {

constexpr size_t FILE_LENGTH = 39 * 254 + 100;

inline int sectors_of(int track)
{
    return track < 18 ? 21 : track < 25 ? 19 : track < 31 ? 18 : 17;
}

inline size_t offset_of(int track, int sector)
{
    size_t blocks = 0;
    for (int t = 1; t < track; t++) {
        blocks += static_cast<size_t>(sectors_of(t));
    }
    return (blocks + static_cast<size_t>(sector)) * 256;
}

// The file's bytes; the test KERNAL holds their length and sum.
inline std::vector<uint8_t> file_bytes()
{
    std::vector<uint8_t> bytes(FILE_LENGTH);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3 + 0x5A);
    }
    return bytes;
}

using block_list = std::vector<std::pair<int, int>>;

// The file's chain through `chain`, the blocks at `offset(track, sector)`.
template <typename Offset>
void put_file(std::vector<uint8_t> &disk, const block_list &chain, Offset offset)
{
    const std::vector<uint8_t> bytes = file_bytes();
    size_t done = 0;
    for (size_t b = 0; b < chain.size(); b++) {
        uint8_t *block = &disk[offset(chain[b].first, chain[b].second)];
        const size_t n = std::min<size_t>(254, bytes.size() - done);
        std::copy_n(bytes.begin() + static_cast<long>(done), n, block + 2);
        done += n;
        if (b + 1 < chain.size()) {
            block[0] = static_cast<uint8_t>(chain[b + 1].first);
            block[1] = static_cast<uint8_t>(chain[b + 1].second);
        } else {
            block[0] = 0;
            block[1] = static_cast<uint8_t>(n + 1);
        }
    }
}

// A directory block naming "P" of 40 blocks from (track, sector) on.
inline void put_entry(uint8_t *dir, int track, int sector)
{
    dir[1] = 0xFF;
    dir[2] = 0x82;
    dir[3] = static_cast<uint8_t>(track);
    dir[4] = static_cast<uint8_t>(sector);
    std::fill(dir + 5, dir + 21, 0xA0);
    dir[5] = 'P';
    dir[30] = 40;
}

// The disk name "T" and ID "AB" at `name`, $A0 padded.
inline void put_name(uint8_t *name)
{
    std::fill(name, name + 27, 0xA0);
    name[0] = 'T';
    name[18] = 'A';
    name[19] = 'B';
}

// The header of a 1541-format BAM: the directory from 18/1 on, the disk
// name and ID, and the DOS type "2A".
inline void put_bam_header(uint8_t *bam)
{
    bam[0] = 18;
    bam[1] = 1;
    bam[2] = 0x41;
    put_name(bam + 0x90);
    bam[0xA5] = '2';
    bam[0xA6] = 'A';
}

// The disk: the BAM with ID "AB", one directory block naming "P", and the
// file's chain through every sector of track 17, then of track 19.
inline std::vector<uint8_t> d64()
{
    std::vector<uint8_t> disk(offset_of(36, 0), 0);
    put_bam_header(&disk[offset_of(18, 0)]);
    block_list chain;
    for (int track : {17, 19}) {
        for (int sector = 0; sector < sectors_of(track); sector++) {
            chain.emplace_back(track, sector);
        }
    }
    put_entry(&disk[offset_of(18, 1)], chain[0].first, chain[0].second);
    put_file(disk, chain, offset_of);
    return disk;
}

// Where the test KERNAL leaves its results.
constexpr uint16_t COUNT = 0x0300;
constexpr uint16_t STATUS = 0x0302;
constexpr uint16_t LOADS = 0x0303;
constexpr uint16_t SETTINGS = 0x0340;
constexpr uint16_t KERNAL_STATUS = 0x90;

}  // namespace iec_load
