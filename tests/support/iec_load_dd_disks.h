// The serial-bus LOAD test file (support/iec_load_disk.h) on the larger
// drives' disks: a D71 whose file lies on side 1 (tracks 36 to 70) and a D81
// whose file lies on both sides of the first and the last track.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/iec_load_disk.h"

namespace iec_load {

inline size_t d71_offset(int track, int sector)
{
    return track <= 35 ? offset_of(track, sector)
                       : offset_of(36, 0) + offset_of(track - 35, sector);
}

// Side 1's first and last tracks with two blocks in between.
inline block_list d71_chain()
{
    block_list chain;
    for (int s = 0; s < 21; s++) {
        chain.emplace_back(36, s);
    }
    chain.emplace_back(69, 0);
    chain.emplace_back(69, 1);
    for (int s = 0; s < 17; s++) {
        chain.emplace_back(70, s);
    }
    return chain;
}

inline std::vector<uint8_t> d71()
{
    std::vector<uint8_t> disk(2 * offset_of(36, 0), 0);
    uint8_t *bam = &disk[d71_offset(18, 0)];
    put_bam_header(bam);
    bam[3] = 0x80;  // double-sided
    const block_list chain = d71_chain();
    put_entry(&disk[d71_offset(18, 1)], chain[0].first, chain[0].second);
    put_file(disk, chain, d71_offset);
    return disk;
}

constexpr int D81_SECTORS = 40;

inline size_t d81_offset(int track, int sector)
{
    return (static_cast<size_t>(track - 1) * D81_SECTORS + static_cast<size_t>(sector)) * 256;
}

// Side 0 of track 1, then side 1 of track 80.
inline block_list d81_chain()
{
    block_list chain;
    for (int s = 0; s < 20; s++) {
        chain.emplace_back(1, s);
    }
    for (int s = 20; s < 40; s++) {
        chain.emplace_back(80, s);
    }
    return chain;
}

// The header on 40/0 points at the directory on 40/3; 40/1 and 40/2 are
// the BAM.
inline std::vector<uint8_t> d81()
{
    std::vector<uint8_t> disk(d81_offset(81, 0), 0);
    uint8_t *header = &disk[d81_offset(40, 0)];
    header[0] = 40;
    header[1] = 3;
    header[2] = 0x44;
    put_name(header + 4);
    header[0x19] = '3';
    header[0x1A] = 'D';
    for (int s = 1; s <= 2; s++) {
        uint8_t *bam = &disk[d81_offset(40, s)];
        bam[0] = s == 1 ? 40 : 0;
        bam[1] = s == 1 ? 2 : 0xFF;
        bam[2] = 0x44;
        bam[3] = 0xBB;
        bam[4] = 'A';
        bam[5] = 'B';
    }
    const block_list chain = d81_chain();
    put_entry(&disk[d81_offset(40, 3)], chain[0].first, chain[0].second);
    put_file(disk, chain, d81_offset);
    return disk;
}

}  // namespace iec_load
