/*
 * Computes CRC-32 checksums of buffers and files with a byte-wise lookup table built at compile
 * time. Both entry points start from all ones and invert the final value.
 */
#include "core/crc32.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<uint32_t, 256> crc_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++) {
            // Entry 128 shows the step: seven shifts leave 1, and the eighth yields 0xedb88320.
            c = (c & 1) ? (c >> 1) ^ 0xedb88320u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}();

// Takes and returns the uninverted value, so a file can be processed block by block.
uint32_t crc_update(uint32_t crc, const uint8_t *data, size_t length)
{
    for (size_t i = 0; i < length; i++) {
        crc = (crc >> 8) ^ crc_table[(crc ^ data[i]) & 0xff];
    }
    return crc;
}

}  // namespace

uint32_t crc32_buffer(const uint8_t *data, size_t length)
{
    return ~crc_update(0xffffffffu, data, length);
}

uint32_t crc32_file(const char *name)
{
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    FILE *f = fopen(name, "rb");
    if (f == nullptr) {
        return 0;
    }
    uint32_t crc = 0xffffffffu;
    uint8_t block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, f)) > 0) {
        crc = crc_update(crc, block, got);
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    // A read error also ends the loop above, so it is told apart from the file's end here.
    return failed ? 0 : ~crc;
}
