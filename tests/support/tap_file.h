// TAP files written by tests: a small encoder of the standard KERNAL
// encoding (pulse pairs, each block twice) and of the turbo encoding (a
// pulse a bit), with ways to spoil single bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class tap_writer {
public:
    // Pulse bytes of each class (8 cycles a unit).
    static constexpr uint8_t S = 0x30, M = 0x42, L = 0x56;
    static constexpr uint8_t TURBO_0 = 0x1A, TURBO_1 = 0x28;
    static constexpr size_t HEADER_PILOT = 1500, REPEAT_PILOT = 80, TURBO_PILOT = 256;

    std::vector<uint8_t> pulses;

    void pulse(uint8_t value, size_t count = 1) { pulses.insert(pulses.end(), count, value); }

    // The marker (long, medium), eight bit pairs, least significant bit
    // first, and the odd parity pair.
    void cbm_byte(uint8_t byte)
    {
        pulse(L);
        pulse(M);
        int parity = 1;
        for (int bit = 0; bit < 8; ++bit) {
            const int value = byte >> bit & 1;
            bit_pair(value);
            parity ^= value;
        }
        bit_pair(parity);
    }
    // A byte whose first pair is two short pulses.
    void bad_cbm_byte()
    {
        pulse(L);
        pulse(M);
        pulse(S, 2);
        for (int bit = 1; bit < 9; ++bit) {
            bit_pair(0);
        }
    }
    void end_of_block()
    {
        pulse(L);
        pulse(S);
    }
    // Copy 1 or 2 of a block: the countdown, the bytes as given (spoiled at
    // the positions listed) and the end marker.
    void cbm_copy(int copy, const std::vector<uint8_t> &bytes, const std::vector<size_t> &bad = {})
    {
        for (int count = 9; count >= 1; --count) {
            cbm_byte(static_cast<uint8_t>(copy == 1 ? 0x80 | count : count));
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (std::find(bad.begin(), bad.end(), i) != bad.end()) {
                bad_cbm_byte();
            } else {
                cbm_byte(bytes[i]);
            }
        }
        end_of_block();
    }
    // Both copies of a block with its checksum appended, each after a pilot.
    void cbm_block(std::vector<uint8_t> bytes, const std::vector<size_t> &bad1 = {},
                   const std::vector<size_t> &bad2 = {})
    {
        uint8_t sum = 0;
        for (uint8_t b : bytes) {
            sum ^= b;
        }
        bytes.push_back(sum);
        pulse(S, HEADER_PILOT);
        cbm_copy(1, bytes, bad1);
        pulse(S, REPEAT_PILOT);
        cbm_copy(2, bytes, bad2);
    }
    // 192 bytes: type, start, end, a 16-byte name padded with spaces, spaces.
    static std::vector<uint8_t> cbm_header(uint8_t type, uint16_t start, uint16_t end,
                                           const std::string &name)
    {
        std::vector<uint8_t> h(192, 0x20);
        h[0] = type;
        h[1] = static_cast<uint8_t>(start);
        h[2] = static_cast<uint8_t>(start >> 8);
        h[3] = static_cast<uint8_t>(end);
        h[4] = static_cast<uint8_t>(end >> 8);
        std::memcpy(h.data() + 5, name.data(), std::min<size_t>(name.size(), 16));
        return h;
    }
    // A program file of type 1 or 3: its header, then its data block.
    void cbm_program(const std::string &name, uint16_t start, const std::vector<uint8_t> &data,
                     uint8_t type = 3, const std::vector<size_t> &bad1 = {},
                     const std::vector<size_t> &bad2 = {})
    {
        cbm_block(cbm_header(type, start, static_cast<uint16_t>(start + data.size()), name));
        cbm_block(data, bad1, bad2);
    }
    // A SEQ file: its header, then blocks of type 2 with 191 bytes each,
    // the last one filled up with zeros.
    void cbm_seq(const std::string &name, const std::vector<uint8_t> &data)
    {
        cbm_block(cbm_header(4, 0x033C, 0x03FC, name));
        for (size_t at = 0; at < data.size(); at += 191) {
            std::vector<uint8_t> block(192, 0);
            block[0] = 2;
            std::copy(data.begin() + long(at), data.begin() + long(std::min(at + 191, data.size())),
                      block.begin() + 1);
            cbm_block(block);
        }
    }

    // Eight pulses, most significant bit first.
    void turbo_byte(uint8_t byte)
    {
        for (int bit = 7; bit >= 0; --bit) {
            pulse((byte >> bit & 1) != 0 ? TURBO_1 : TURBO_0);
        }
    }
    // A pilot of bytes 2, the countdown 9 to 1, the block type, the bytes,
    // and for a data block (type 0) the checksum.
    void turbo_block(uint8_t type, const std::vector<uint8_t> &bytes)
    {
        for (size_t i = 0; i < TURBO_PILOT; ++i) {
            turbo_byte(2);
        }
        for (int count = 9; count >= 1; --count) {
            turbo_byte(static_cast<uint8_t>(count));
        }
        turbo_byte(type);
        uint8_t sum = 0;
        for (uint8_t b : bytes) {
            turbo_byte(b);
            sum ^= b;
        }
        if (type == 0) {
            turbo_byte(sum);
        }
    }
    // The header (start, end, a byte, the name) and the data block, which
    // holds end - start + 1 bytes.
    void turbo_file(const std::string &name, uint16_t start, uint16_t end,
                    const std::vector<uint8_t> &data)
    {
        std::vector<uint8_t> h(193, 0x20);
        h[0] = static_cast<uint8_t>(start);
        h[1] = static_cast<uint8_t>(start >> 8);
        h[2] = static_cast<uint8_t>(end);
        h[3] = static_cast<uint8_t>(end >> 8);
        h[4] = 0;
        std::memcpy(h.data() + 5, name.data(), std::min<size_t>(name.size(), 16));
        turbo_block(1, h);
        turbo_block(0, data);
    }

    // The file: signature, version, system, two unused bytes, the length.
    std::vector<uint8_t> file(uint8_t version = 1, const char *signature = "C64-TAPE-RAW") const
    {
        std::vector<uint8_t> f(signature, signature + 12);
        f.push_back(version);
        f.push_back(0);
        f.push_back(0);
        f.push_back(0);
        const uint32_t length = static_cast<uint32_t>(pulses.size());
        for (int i = 0; i < 4; ++i) {
            f.push_back(static_cast<uint8_t>(length >> (8 * i)));
        }
        f.insert(f.end(), pulses.begin(), pulses.end());
        return f;
    }

private:
    void bit_pair(int value)
    {
        pulse(value != 0 ? M : S);
        pulse(value != 0 ? S : M);
    }
};

// Bytes counting up from `first`.
inline std::vector<uint8_t> counting_bytes(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i) {
        v[i] = static_cast<uint8_t>(first + i);
    }
    return v;
}
