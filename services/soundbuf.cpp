#include "services/soundbuf.h"

#include <cstring>

int soundbuf_wmm_safety_offset(int rate, int is16, int buffer_bytes, int major, int minor)
{
    if (major > 4 || (major == 4 && minor > 89)) {
        return 0;
    }
    int offset = rate / 16 * (is16 ? 2 : 1);
    return offset < buffer_bytes ? offset : 0;
}

int soundbuf_wmm_play_position(uint32_t device_position, uint32_t *played_base, int buffer_bytes,
                               int safety_offset)
{
    uint32_t played = device_position - *played_base;
    const uint32_t whole = played - played % uint32_t(buffer_bytes);
    *played_base += whole;
    played -= whole;
    return int((played + uint32_t(safety_offset)) % uint32_t(buffer_bytes));
}

namespace {

// A write position equal to the play position means an empty buffer, so the
// writer must never fill it whole: one frame of the free space is kept back.
// Otherwise a full buffer reads as empty, the sound core takes it for a drain
// and writes a buffer's worth over what is still to play.
int free_frames_kept_back(int free_bytes, int is16, int channels)
{
    const int frames = free_bytes / (is16 ? 2 : 1) / channels;
    return frames > 0 ? frames - 1 : 0;
}

}  // namespace

int soundbuf_wmm_free_frames(int write_position, int play_position, int buffer_bytes, int is16,
                             int channels)
{
    const int used =
        ((write_position - play_position) % buffer_bytes + buffer_bytes) % buffer_bytes;
    return free_frames_kept_back(buffer_bytes - used, is16, channels);
}

int soundbuf_wmm_must_wait(int play_position, int write_position, int bytes, int buffer_bytes)
{
    const int ahead =
        ((play_position - write_position) % buffer_bytes + buffer_bytes) % buffer_bytes;
    return ahead < bytes;
}

int soundbuf_dx_free_frames(int play_position, int write_position, int buffer_bytes, int is16,
                            int channels)
{
    const int bytes = write_position < play_position
                          ? play_position - write_position
                          : buffer_bytes - (write_position - play_position);
    return free_frames_kept_back(bytes, is16, channels);
}

int soundbuf_copy_wrapped(uint8_t *buffer, int buffer_bytes, int write_position,
                          const int16_t *samples, int count, int is16)
{
    if (is16) {
        const auto *src = reinterpret_cast<const uint8_t *>(samples);
        int bytes = count * 2;
        while (bytes > 0) {
            int n = buffer_bytes - write_position;
            if (n > bytes) {
                n = bytes;
            }
            std::memcpy(buffer + write_position, src, size_t(n));
            src += n;
            bytes -= n;
            write_position = (write_position + n) % buffer_bytes;
        }
        return write_position;
    }
    for (int i = 0; i < count; i++) {
        buffer[write_position] = soundbuf_sample_to_u8(samples[i]);
        write_position = (write_position + 1) % buffer_bytes;
    }
    return write_position;
}
