// T64 files made by tests: a directory of entries, each entry's bytes
// (i + 1) * 16 + position stored after the directory unless it names an
// offset of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct t64_entry {
    uint8_t entry_type;
    const char *name;
    uint16_t start, end;
    uint32_t offset;  // 0: the next free place in the file
};

inline void t64_put_word(std::vector<uint8_t> &v, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        v[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
}

// A T64 file with `max` directory records, cut at `cut` bytes.
inline std::vector<uint8_t> t64_file(const std::vector<t64_entry> &entries, uint16_t max,
                                     uint16_t used, const char *signature = "C64S tape image file",
                                     size_t cut = SIZE_MAX)
{
    const size_t records = max == 0 ? 1 : max;
    std::vector<uint8_t> f(64 + 32 * records, 0);
    std::memcpy(f.data(), signature, std::strlen(signature));
    t64_put_word(f, 32, 0x0101, 2);
    t64_put_word(f, 34, max, 2);
    t64_put_word(f, 36, used, 2);
    std::memset(f.data() + 40, ' ', 24);
    std::memcpy(f.data() + 40, "TEST TAPE", 9);
    for (size_t i = 0; i < entries.size(); ++i) {
        const t64_entry &e = entries[i];
        const size_t at = 64 + 32 * i;
        f[at] = e.entry_type;
        f[at + 1] = 0x82;
        t64_put_word(f, at + 2, e.start, 2);
        t64_put_word(f, at + 4, e.end, 2);
        const uint32_t offset = e.offset != 0 ? e.offset : uint32_t(f.size());
        t64_put_word(f, at + 8, offset, 4);
        std::memset(f.data() + at + 16, ' ', 16);
        std::memcpy(f.data() + at + 16, e.name, std::strlen(e.name));
        if (e.offset == 0) {
            for (unsigned p = 0; p < unsigned(uint16_t(e.end - e.start)); ++p) {
                f.push_back(uint8_t((i + 1) * 16 + p));
            }
        }
    }
    if (cut < f.size()) {
        f.resize(cut);
    }
    return f;
}
