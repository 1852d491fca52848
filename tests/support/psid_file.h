// SID tune files made by tests: a PSID header of the test's choosing in
// front of the tune's data, and the test tune of tests/roms (tune.s).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_files.h"

struct psid_fields {
    const char *magic = "PSID";
    uint16_t version = 2;
    uint16_t load = 0x1000;
    uint16_t init = 0x1000;
    uint16_t play = 0x1003;
    uint16_t songs = 3;
    uint16_t start = 1;
    uint32_t speed = 0;
    const char *name = "Test tune";
    const char *author = "TAVO";
    const char *copyright = "2024 TAVO";
    uint16_t flags = 0;
    uint8_t start_page = 0;
    uint8_t page_length = 0;
};

inline void put_big_endian(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The header (118 bytes for version 1, else 124) and the data after it.
inline std::vector<uint8_t> psid_file(const psid_fields &f, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out(f.magic, f.magic + 4);
    put_big_endian(out, f.version, 2);
    put_big_endian(out, f.version == 1 ? 118 : 124, 2);
    for (uint32_t word : {f.load, f.init, f.play, f.songs, f.start}) {
        put_big_endian(out, word, 2);
    }
    put_big_endian(out, f.speed, 4);
    for (const char *text : {f.name, f.author, f.copyright}) {
        char field[32] = {};
        std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
        out.insert(out.end(), field, field + sizeof field);
    }
    if (f.version != 1) {
        put_big_endian(out, f.flags, 2);
        out.push_back(f.start_page);
        out.push_back(f.page_length);
        put_big_endian(out, 0, 2);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The test tune: init $1000 keeps its song index at $0400, play $1003
// counts its calls at $0401; one page.
inline std::vector<uint8_t> test_tune_code()
{
    return read_bytes(TAVO_BINARY_DIR "/tests/roms/tune.bin");
}
