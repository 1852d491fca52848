// Feeds TAP images to the TAP reader: the header search, every file
// decoded and skipped, seeks to a file and wraps. The input describes the
// pulses step by step: raw pulses, runs of one pulse (pilots), standard and
// turbo bytes, whole standard and turbo blocks (countdown, bytes, checksum)
// with faults of choice, block ends, bad bit pairs and long gaps, so that
// headers, files and their faults are all within reach.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/tape/tap.h"
#include "storage/tape/tapeimage.h"

namespace {

std::string scratch;

constexpr uint8_t S = 0x30, M = 0x42, L = 0x56, TURBO_0 = 0x1A, TURBO_1 = 0x28;
constexpr size_t MOST_PULSES = 1 << 16;

struct input {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

void pair(std::vector<uint8_t> &out, int bit)
{
    out.push_back(bit != 0 ? M : S);
    out.push_back(bit != 0 ? S : M);
}

void standard_byte(std::vector<uint8_t> &out, uint8_t byte)
{
    out.push_back(L);
    out.push_back(M);
    int parity = 1;
    for (int bit = 0; bit < 8; ++bit) {
        pair(out, byte >> bit & 1);
        parity ^= byte >> bit & 1;
    }
    pair(out, parity);
}

void turbo_byte(std::vector<uint8_t> &out, uint8_t byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        out.push_back((byte >> bit & 1) != 0 ? TURBO_1 : TURBO_0);
    }
}

// A block's bytes: a count from the input, that many input bytes, zeros up
// to the length.
std::vector<uint8_t> block_bytes(input &in, size_t length)
{
    std::vector<uint8_t> bytes(length, 0);
    const size_t given = in.next();
    for (size_t i = 0; i < given && i < length; ++i) {
        bytes[i] = in.next();
    }
    return bytes;
}

uint8_t checksum(const std::vector<uint8_t> &bytes)
{
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum ^= b;
    }
    return sum;
}

// Flags: bit 0 copy 2, bit 1 a wrong checksum, bit 2 a bad byte at the
// position the next input byte names.
void standard_block(std::vector<uint8_t> &out, input &in, size_t length, uint8_t flags)
{
    const size_t bad = (flags & 4) != 0 ? in.next() : SIZE_MAX;
    std::vector<uint8_t> bytes = block_bytes(in, length - 1);
    bytes.push_back(static_cast<uint8_t>(checksum(bytes) ^ ((flags & 2) != 0 ? 0x55 : 0)));
    for (int count = 9; count >= 1; --count) {
        standard_byte(out, static_cast<uint8_t>((flags & 1) != 0 ? count : 0x80 | count));
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == bad) {
            out.insert(out.end(), {L, M, S, S});
        } else {
            standard_byte(out, bytes[i]);
        }
    }
    out.push_back(L);
    out.push_back(S);
}

// A header block (type 1, 193 bytes) or a data block with its checksum.
void turbo_block(std::vector<uint8_t> &out, input &in, bool header, size_t length)
{
    const std::vector<uint8_t> bytes = block_bytes(in, header ? 193 : length);
    for (int count = 9; count >= 1; --count) {
        turbo_byte(out, static_cast<uint8_t>(count));
    }
    turbo_byte(out, header ? 1 : 0);
    for (uint8_t b : bytes) {
        turbo_byte(out, b);
    }
    if (!header) {
        turbo_byte(out, checksum(bytes));
    }
}

std::vector<uint8_t> pulses_of(input &in)
{
    std::vector<uint8_t> out;
    while (in.more() && out.size() < MOST_PULSES) {
        const uint8_t step = in.next();
        const uint8_t arg = in.next();
        const size_t count = (step & 0x1F) + 1u;
        // Block lengths: 193 (a header or a SEQ block) or 4 n + 1.
        const size_t length = (step & 0x1E) == 0 ? 193 : (step & 0x1E) * 2u + 1;
        switch (step >> 5) {
        case 0:
            out.insert(out.end(), count, arg);
            break;
        case 1:
            out.insert(out.end(), count * 64, arg);
            break;
        case 2:
            standard_byte(out, arg);
            break;
        case 3:
            // The longest run is a turbo pilot.
            for (size_t i = 0; i < (count == 32 ? 256 : count); ++i) {
                turbo_byte(out, arg);
            }
            break;
        case 4:
            standard_block(out, in, length, arg);
            break;
        case 5:
            turbo_block(out, in, (step & 1) != 0, length);
            break;
        case 6:
            if ((arg & 3) == 0) {
                out.insert(out.end(), {L, S});
            } else if ((arg & 3) == 1) {
                out.insert(out.end(), {S, S});
            } else {
                out.insert(out.end(), {0, arg, in.next(), in.next()});
            }
            break;
        default:
            for (size_t i = 0; i < count; ++i) {
                out.push_back(i == 0 ? arg : in.next());
            }
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("tap");
    tap_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    input in{data, size};
    const uint8_t version = in.next();
    const std::vector<uint8_t> pulses = pulses_of(in);
    const std::string name = scratch + "/tape.tap";
    FILE *f = fopen(name.c_str(), "wb");
    const uint8_t header[8] = {version,
                               0,
                               0,
                               0,
                               uint8_t(pulses.size()),
                               uint8_t(pulses.size() >> 8),
                               uint8_t(pulses.size() >> 16),
                               0};
    fwrite("C64-TAPE-RAW", 1, 12, f);
    fwrite(header, 1, sizeof header, f);
    fwrite(pulses.data(), 1, pulses.size(), f);
    fclose(f);

    tape_image *tape = tape_image_create_and_open(name.c_str(), 1);
    if (tape != nullptr) {
        uint8_t buffer[256];
        int files = 0;
        while (tape_image_seek_next(tape, 0) >= 0) {
            tape_current_file_record(tape);
            while (tape_image_read(tape, buffer, sizeof buffer) > 0) {
            }
            ++files;
        }
        tape_image_seek_next(tape, 1);
        tape_image_seek_file(tape, files > 1 ? 1 : 0);
        tape_image_read(tape, buffer, sizeof buffer);
        tape_image_seek_start(tape);
        tape_image_read(tape, buffer, sizeof buffer);
        tape_image_free(tape);
    }
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
