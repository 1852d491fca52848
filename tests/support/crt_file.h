// CRT cartridge files made by tests: the 64-byte header with the hardware
// type and header length of the test's choosing, then one CHIP packet per
// chip (assembled test ROMs or made-up bytes), every field big-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_files.h"

struct crt_chip {
    uint16_t bank;
    uint16_t load;
    std::vector<uint8_t> data;
    // The header's size field; 0 gives the data's size.
    uint16_t size = 0;
};

inline void crt_put(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

inline std::vector<uint8_t> crt_header(int type, uint32_t header_length = 0x40,
                                       const char *signature = "C64 CARTRIDGE   ")
{
    std::vector<uint8_t> out(signature, signature + 16);
    crt_put(out, header_length, 4);
    crt_put(out, 0x0100, 2);
    crt_put(out, static_cast<uint32_t>(type), 2);
    out.push_back(0);  // EXROM
    out.push_back(0);  // GAME
    out.resize(32, 0);
    const char name[] = "TAVO TEST";
    out.insert(out.end(), name, name + sizeof name - 1);
    out.resize(64, 0);
    return out;
}

inline void crt_add_chip(std::vector<uint8_t> &out, const crt_chip &chip)
{
    const uint16_t size = chip.size != 0 ? chip.size : static_cast<uint16_t>(chip.data.size());
    out.insert(out.end(), {'C', 'H', 'I', 'P'});
    crt_put(out, static_cast<uint32_t>(16 + chip.data.size()), 4);
    crt_put(out, 0, 2);  // ROM
    crt_put(out, chip.bank, 2);
    crt_put(out, chip.load, 2);
    crt_put(out, size, 2);
    out.insert(out.end(), chip.data.begin(), chip.data.end());
}

inline std::vector<uint8_t> crt_file(int type, const std::vector<crt_chip> &chips,
                                     uint32_t header_length = 0x40)
{
    std::vector<uint8_t> out = crt_header(type, header_length);
    for (const crt_chip &chip : chips) {
        crt_add_chip(out, chip);
    }
    return out;
}

// An assembled chip of tests/roms.
inline std::vector<uint8_t> test_rom_chip(const char *name)
{
    return read_bytes(std::string(TAVO_BINARY_DIR "/tests/roms/") + name + ".bin");
}
