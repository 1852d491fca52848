/*
 * Checks the buffer checksum against fixed values, then uses it as the reference for the file
 * checksum, which must agree on a file longer than one block and give 0 when there is nothing to
 * read.
 */
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_files.h"

namespace {

TEST(Crc32Test, KnownChecksums)
{
    struct {
        const char *text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xe8b7be43},
        {"123456789", 0xcbf43926},
        {"The quick brown fox jumps over the lazy dog", 0x414fa339},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(crc32_buffer(reinterpret_cast<const uint8_t *>(c.text), strlen(c.text)), c.crc);
    }
}

TEST(Crc32Test, FileChecksumMatchesTheBuffer)
{
    ScratchDir dir;
    // Longer than one read block, so the running checksum is carried on.
    std::vector<uint8_t> data(10000);
    // Only the low eight bits are kept; with 31 odd, the bytes run through all 256 values before
    // the pattern repeats.
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = uint8_t(i * 31 + 7);
    }
    std::string name = dir.file("data.bin");
    write_bytes(name, data);
    EXPECT_EQ(crc32_file(name.c_str()), crc32_buffer(data.data(), data.size()));

    EXPECT_EQ(crc32_file(nullptr), 0u);
    EXPECT_EQ(crc32_file(""), 0u);
    EXPECT_EQ(crc32_file(dir.file("missing.bin").c_str()), 0u);
}

}  // namespace
