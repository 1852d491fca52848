/*
 * Checks the ring buffer arithmetic behind the waveOut and DirectSound outputs without opening a
 * device. Positions, sizes and offsets are in bytes, while free space is in frames, so sample
 * width and channel count divide it. The play position test also carries a base from call to call,
 * which the function moves on through a pointer.
 */
#include "services/soundbuf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The signed high byte is kept and raised by 128: 255 has high byte 0 and gives 0x80, -1 has high
// byte -1 and gives 0x7F.
TEST(SoundBuf, EightBitConversion)
{
    struct row {
        int16_t sample;
        uint8_t value;
    };
    const row rows[] = {{0, 0x80},   {-32768, 0x00}, {32767, 0xFF},
                        {255, 0x80}, {256, 0x81},    {-1, 0x7F}};
    for (const row &r : rows) {
        EXPECT_EQ(soundbuf_sample_to_u8(r.sample), r.value) << r.sample;
    }
}

TEST(SoundBuf, WaveOutSafetyOffset)
{
    struct row {
        int rate, is16, buffer_bytes, major, minor;
        int offset;
    };
    // The offset is a sixteenth of a second of mono data, rounded down: 22050 * 2 / 16 = 2756.
    // Versions from 4.90 on get none; the major number is compared first, so 3.95 still gets it.
    const row rows[] = {
        {22050, 1, 16384, 4, 10, 2756}, {22050, 0, 16384, 4, 10, 1378},
        {44100, 1, 16384, 4, 89, 5512}, {22050, 1, 16384, 4, 90, 0},
        {22050, 1, 16384, 5, 0, 0},     {22050, 1, 16384, 6, 1, 0},
        {22050, 1, 2756, 4, 10, 0},  // does not fit below the buffer
        {22050, 1, 2757, 3, 95, 2756},
    };
    for (const row &r : rows) {
        EXPECT_EQ(soundbuf_wmm_safety_offset(r.rate, r.is16, r.buffer_bytes, r.major, r.minor),
                  r.offset)
            << r.rate << " " << r.major << "." << r.minor;
    }
}

TEST(SoundBuf, WaveOutPlayPositionAdvancesItsBaseByWholeBuffers)
{
    uint32_t base = 0;
    EXPECT_EQ(soundbuf_wmm_play_position(100, &base, 1000, 0), 100);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(soundbuf_wmm_play_position(2350, &base, 1000, 0), 350);
    EXPECT_EQ(base, 2000u);
    // (350 + 700) mod 1000 = 50: the offset shifts the result but not the base.
    EXPECT_EQ(soundbuf_wmm_play_position(2350, &base, 1000, 700), 50);  // the offset wraps
    EXPECT_EQ(base, 2000u);
    // The device's 32-bit byte counter wraps too.
    base = 0xFFFFFC18u;  // 2^32 - 1000
    // Unsigned subtraction gives 1200 bytes since the base, so the base moves on by 1000 to 0 and
    // 200 remain.
    EXPECT_EQ(soundbuf_wmm_play_position(200, &base, 1000, 0), 200);
    EXPECT_EQ(base, 0u);
}

// The gap runs from write up to play: 0 - 3072 + 4096 = 1024 bytes, 512 mono 16-bit frames, less
// one is 511.
TEST(SoundBuf, WaveOutFreeSpace)
{
    struct row {
        int write, play, buffer_bytes, is16, channels;
        int free_frames;
    };
    // 4 fragments of 1024 bytes; the first write starts one fragment before the end.
    // One frame is always kept back: equal positions mean an empty buffer.
    const row rows[] = {
        {3072, 0, 4096, 1, 1, 511},    {3072, 0, 4096, 1, 2, 255}, {3072, 0, 4096, 0, 1, 1023},
        {1000, 3000, 4096, 1, 1, 999}, {0, 0, 4096, 1, 1, 2047},   {4095, 0, 4096, 0, 1, 0},
        {4094, 0, 4096, 0, 1, 1},
    };
    for (const row &r : rows) {
        EXPECT_EQ(soundbuf_wmm_free_frames(r.write, r.play, r.buffer_bytes, r.is16, r.channels),
                  r.free_frames)
            << r.write << " " << r.play;
    }
}

TEST(SoundBuf, WaveOutWaitsWhileThePlayPositionIsInTheTarget)
{
    struct row {
        int play, write, bytes;
        int wait;
    };
    // The target excludes its end, so 599 waits and 600 does not. From 3900, 400 bytes run on to
    // 204, which covers 50 but not 250.
    const row rows[] = {
        {500, 500, 100, 1},
        {599, 500, 100, 1},
        {600, 500, 100, 0},
        {499, 500, 100, 0},
        // A target wrapping past the buffer end still covers its start.
        {50, 3900, 400, 1},
        {250, 3900, 400, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(soundbuf_wmm_must_wait(r.play, r.write, r.bytes, 4096), r.wait)
            << r.play << " " << r.write;
    }
}

// Here play is passed before write, the reverse of the waveOut function.
TEST(SoundBuf, DirectSoundFreeSpace)
{
    struct row {
        int play, write, is16, channels;
        int free_frames;
    };
    // One frame is always kept back: equal positions mean an empty buffer.
    const row rows[] = {
        {2048, 1024, 1, 1, 511}, {1024, 2048, 1, 1, 1535}, {1024, 1024, 1, 1, 2047},
        {1024, 2048, 1, 2, 767}, {1024, 2048, 0, 1, 3071}, {1026, 1024, 1, 1, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(soundbuf_dx_free_frames(r.play, r.write, 4096, r.is16, r.channels),
                  r.free_frames);
    }
}

TEST(SoundBuf, CopyWrapsAtTheBufferEnd)
{
    const int16_t samples[] = {0x1122, 0x3344, -32768};
    std::vector<uint8_t> buffer(8, 0xEE);
    // Returns the next write offset, (4 + 6) mod 8 = 2; the untouched 0xEE bytes show that nothing
    // else was written.
    EXPECT_EQ(soundbuf_copy_wrapped(buffer.data(), 8, 4, samples, 3, 1), 2);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{0x00, 0x80, 0xEE, 0xEE, 0x22, 0x11, 0x44, 0x33}));

    std::vector<uint8_t> bytes(4, 0xEE);
    EXPECT_EQ(soundbuf_copy_wrapped(bytes.data(), 4, 3, samples, 3, 0), 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xB3, 0x00, 0xEE, 0x91}));
}

}  // namespace
