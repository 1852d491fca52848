// Arithmetic of the host sound devices' looping buffers: positions, free
// space, the waveOut safety offset, and copying samples in at a write
// position with wrap-around and 8-bit conversion. The Windows devices call
// these; the native build tests them.
#pragma once

#include <cstdint>

// 8-bit unsigned output: the high byte of the sample with the top bit inverted.
constexpr uint8_t soundbuf_sample_to_u8(int16_t sample)
{
    return uint8_t((uint16_t(sample) >> 8) ^ 0x80);
}

// Bytes the waveOut play position is assumed ahead of what the driver
// reports: rate / 16 (twice that for 16 bits), 0 when that does not fit below
// the buffer, and 0 on host versions above 4.89, whose position is exact.
int soundbuf_wmm_safety_offset(int rate, int is16, int buffer_bytes, int major, int minor);

// The waveOut play position: the device's byte position made relative to
// *played_base (advanced by the whole buffers passed), plus the safety
// offset, modulo the buffer.
int soundbuf_wmm_play_position(uint32_t device_position, uint32_t *played_base, int buffer_bytes,
                               int safety_offset);

// Free frames between the play position and the write position (waveOut),
// less one frame: a writer that fills them never makes the two positions
// equal, which means empty.
int soundbuf_wmm_free_frames(int write_position, int play_position, int buffer_bytes, int is16,
                             int channels);

// 1 while writing bytes at the write position would overwrite what the play
// position is about to play (play position inside the target range).
int soundbuf_wmm_must_wait(int play_position, int write_position, int bytes, int buffer_bytes);

// Free frames from the write position up to the play cursor (DirectSound),
// less one frame, as for waveOut.
int soundbuf_dx_free_frames(int play_position, int write_position, int buffer_bytes, int is16,
                            int channels);

// Copies count samples into the looping buffer at write_position, wrapping at
// its end, converting to 8 bits unless is16; returns the new write position.
int soundbuf_copy_wrapped(uint8_t *buffer, int buffer_bytes, int write_position,
                          const int16_t *samples, int count, int is16);
