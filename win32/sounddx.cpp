// The "dx" sound device: one looping DirectSound secondary buffer that plays
// from opening on, written in fragment-sized chunks behind the play cursor.
#include "win32/sounddx.h"

#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "services/platform.h"
#include "services/soundbuf.h"
#include "sound/sound.h"
#include "win32/ui.h"

namespace {

using direct_sound_create = HRESULT(WINAPI *)(LPCGUID, LPDIRECTSOUND *, LPUNKNOWN);

// State of the single device. Null buffers mean closed, and the entry points test them before use.
// fragment_size counts frames when the buffer is sized, but samples when dx_write cuts chunks.
// buffer_bytes and write_position are bytes; total_samples counts all channels. last_frame holds
// one sample per channel.
struct dx_state {
    IDirectSound *ds;  // created once, kept for the whole run
    IDirectSoundBuffer *primary;
    IDirectSoundBuffer *buffer;
    int channels;
    int is16;
    int fragment_size;
    int buffer_bytes;
    int total_samples;
    int write_position;
    std::vector<int16_t> last_frame;
    std::vector<uint8_t> staging;  // one chunk, converted
};

dx_state dx;

struct error_text {
    uint32_t code;
    const char *text;
};

// Codes are stored unsigned, so callers convert the signed HRESULT to uint32_t before the lookup.
constexpr error_text error_texts[] = {
    {0x8878001Eu, "Control not available"},
    {0x80040110u, "Object does not support aggregation"},
    {0x80004002u, "Requested COM interface is not available"},
    {0x80004001u, "Not supported"},
    {0x80004005u, "Generic error"},
    {0x80070057u, "Parameter not valid"},
    {0x8007000Eu, "Out of memory"},
    {0x8878000Au, "Already allocated resource"},
    {0x88780078u, "No sound driver is available for use"},
    {0x88780046u, "Priority level needed"},
    {0x88780032u, "Call not valid"},
    {0x88780064u, "Specified WAVE format not supported"},
    {0x88780096u, "Buffer lost"},
    {0x88780082u, "Object already initialized"},
    {0x887800A0u, "Another app has a higher priority level"},
    {0x887800AAu, "Object not initialized"},
};

// Stops and releases the looping buffer before the primary one, and nulls both so that a second
// call does nothing. The DirectSound object stays for the next open. The constant -1 lets fail()
// return it directly as the error result.
int release_buffers()
{
    if (dx.buffer != nullptr) {
        dx.buffer->Stop();
        dx.buffer->Release();
        dx.buffer = nullptr;
    }
    if (dx.primary != nullptr) {
        dx.primary->Release();
        dx.primary = nullptr;
    }
    return -1;
}

// Shows the message, with the error text in place of %s, then drops both buffers. After that,
// writes and space queries find a null buffer and return 0.
int fail(const char *format, HRESULT result)
{
    ui_error_box(format, sound_dx_error_text(uint32_t(result)));
    return release_buffers();
}

// Starts endless looping. A lost buffer, whose memory the system has taken away, is restored and
// started a second time; any remaining error closes the buffers. Used by both dx_open and
// dx_resume.
int start_playing()
{
    HRESULT result = dx.buffer->Play(0, 0, DSBPLAY_LOOPING);
    if (result == DSERR_BUFFERLOST) {
        ui_error_box("Restoring DirectSound buffer.");
        if ((result = dx.buffer->Restore()) != DS_OK) {
            return fail("Cannot restore buffer:\n%s", result);
        }
        result = dx.buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    if (result != DS_OK) {
        return fail("Cannot play DirectSound buffer:\n%s", result);
    }
    return 0;
}

// Locks a byte range of the ring. A range that passes the end comes back in two parts, the second
// at the buffer's start; otherwise p2 is null. After a lost buffer there is one restore and one
// more try, whose result is returned.
HRESULT lock(int position, int bytes, void **p1, DWORD *n1, void **p2, DWORD *n2)
{
    HRESULT result = dx.buffer->Lock(DWORD(position), DWORD(bytes), p1, n1, p2, n2, 0);
    if (result == DSERR_BUFFERLOST) {
        dx.buffer->Restore();
        result = dx.buffer->Lock(DWORD(position), DWORD(bytes), p1, n1, p2, n2, 0);
    }
    return result;
}

void clear_buffer()
{
    void *p1, *p2;
    DWORD n1, n2;
    if (lock(0, dx.buffer_bytes, &p1, &n1, &p2, &n2) != DS_OK) {
        return;
    }
    // Silence is 0 for signed 16-bit samples but 0x80, the midpoint, for unsigned 8-bit ones.
    const int fill = dx.is16 ? 0 : 0x80;
    std::memset(p1, fill, n1);
    if (p2 != nullptr) {
        std::memset(p2, fill, n2);
    }
    dx.buffer->Unlock(p1, n1, p2, n2);
}

// One chunk of at most a fragment: locked at the write position, copied in
// its one or two parts.
void write_chunk(const int16_t *samples, int count)
{
    const int bytes = count * (dx.is16 ? 2 : 1);
    void *p1, *p2;
    DWORD n1, n2;
    // Each lock that covers less than the chunk is undone and tried again, up to 100 times. p1 is
    // nulled after such a try, so a null p1 behind the loop means that none succeeded; the chunk
    // is then dropped and the write position stays.
    for (int tries = 0; tries < 100; tries++) {
        if (lock(dx.write_position, bytes, &p1, &n1, &p2, &n2) != DS_OK) {
            return;
        }
        if (int(n1 + (p2 != nullptr ? n2 : 0)) >= bytes) {
            break;
        }
        dx.buffer->Unlock(p1, n1, p2, n2);
        p1 = nullptr;
    }
    if (p1 == nullptr) {
        return;
    }
    // Converts into staging first, in the device's sample width. The target is exactly as long as
    // the chunk and starts at 0, so nothing wraps here; the wrap is handled by the two copies
    // below.
    soundbuf_copy_wrapped(dx.staging.data(), bytes, 0, samples, count, dx.is16);
    std::memcpy(p1, dx.staging.data(), std::min<size_t>(n1, size_t(bytes)));
    // For a buffer of 8192 bytes, write position 7680 and a 1024-byte chunk, n1 is 512: the first
    // 512 bytes go to the end of the buffer and the other 512 to its start.
    if (p2 != nullptr && int(n1) < bytes) {
        std::memcpy(p2, dx.staging.data() + n1, size_t(bytes) - n1);
    }
    dx.buffer->Unlock(p1, n1, p2, n2);
    dx.write_position += bytes;
    // One subtraction is enough, as a chunk is never longer than the buffer. In the example above,
    // 7680 + 1024 = 8704 becomes 512.
    if (dx.write_position >= dx.buffer_bytes) {
        dx.write_position -= dx.buffer_bytes;
    }
}

int dx_open(const char *, int *speed, int *fragment_size, int *fragment_count, int *channels)
{
    HRESULT result;
    // Only the first open creates the object; later ones reuse it and go straight to the buffers.
    if (dx.ds == nullptr) {
        HMODULE module = LoadLibraryA("dsound.dll");
        auto create = module != nullptr
                          ? reinterpret_cast<direct_sound_create>(reinterpret_cast<void (*)()>(
                                GetProcAddress(module, "DirectSoundCreate")))
                          : nullptr;
        // A missing library or entry point is turned into the code for "No sound driver is
        // available for use", so it is reported like any other DirectSound error.
        result = create != nullptr ? create(nullptr, &dx.ds, nullptr) : HRESULT(0x88780078u);
        if (result != DS_OK) {
            dx.ds = nullptr;
            ui_error_box("Cannot initialize DirectSound:\n%s",
                         sound_dx_error_text(uint32_t(result)));
            return -1;
        }
        if ((result = dx.ds->SetCooperativeLevel(ui_main_window(), DSSCL_EXCLUSIVE)) != DS_OK) {
            ui_error_box("Cannot set cooperative level:\n%s",
                         sound_dx_error_text(uint32_t(result)));
            return -1;
        }
    }
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    dx.ds->GetCaps(&caps);
    dx.is16 = (caps.dwFlags & (DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARY16BIT)) != 0;
    // Without stereo support the count is lowered to 1 through the pointer, so the caller learns
    // of it. This must come before the sizes below, which all use dx.channels.
    if ((caps.dwFlags & (DSCAPS_PRIMARYSTEREO | DSCAPS_SECONDARYSTEREO)) == 0) {
        *channels = 1;
    }
    dx.channels = *channels;

    // A primary buffer is described with size 0 and no format, which is what the zeroed record
    // provides. Its format is set later with SetFormat.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if ((result = dx.ds->CreateSoundBuffer(&desc, &dx.primary, nullptr)) != DS_OK) {
        dx.primary = nullptr;
        return fail("Cannot create Primary DirectSound bufer: %s", result);
    }
    dx.fragment_size = *fragment_size;
    // For 4 fragments of 512 frames in 16-bit stereo: 4 * 512 * 2 * 2 = 8192 bytes and 4096
    // samples.
    dx.buffer_bytes = *fragment_count * *fragment_size * dx.channels * (dx.is16 ? 2 : 1);
    dx.total_samples = *fragment_count * *fragment_size * dx.channels;

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(dx.channels);
    format.nSamplesPerSec = DWORD(*speed);
    format.wBitsPerSample = WORD(dx.is16 ? 16 : 8);
    format.nBlockAlign = WORD(dx.channels * (dx.is16 ? 2 : 1));
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

    desc = DSBUFFERDESC{};
    desc.dwSize = sizeof desc;
    // DSBCAPS_GLOBALFOCUS keeps the buffer audible while another window has the focus.
    // DSBCAPS_GETCURRENTPOSITION2 makes the reported play cursor more exact, which dx_free_space
    // depends on.
    desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                   DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = DWORD(dx.buffer_bytes);
    desc.lpwfxFormat = &format;
    if ((result = dx.ds->CreateSoundBuffer(&desc, &dx.buffer, nullptr)) != DS_OK) {
        dx.buffer = nullptr;
        return fail("Cannot create DirectSound buffer:\n%s", result);
    }
    if ((result = dx.primary->SetFormat(&format)) != DS_OK) {
        return fail("Cannot set Output format for primary sound buffer:\n%s", result);
    }
    // Writing begins at the last fragment while playback starts at 0. With the numbers above that
    // is byte 6144, so 1536 frames of silence play before the first written sample.
    dx.write_position = (*fragment_count - 1) * *fragment_size * dx.channels * (dx.is16 ? 2 : 1);
    dx.last_frame.assign(size_t(dx.channels), 0);
    // Two bytes per sample for a chunk of at most fragment_size samples, the longest that dx_write
    // passes on.
    dx.staging.assign(size_t(dx.fragment_size) * 2, 0);
    // The buffer must hold silence before it starts, since it is played from the first moment on.
    clear_buffer();
    return start_playing();
}

// Only the play cursor is used; DirectSound's own write cursor is fetched but not passed on. A
// closed device or a failed query counts as no space.
int dx_free_space()
{
    if (dx.buffer == nullptr) {
        return 0;
    }
    DWORD play = 0, write = 0;
    if (dx.buffer->GetCurrentPosition(&play, &write) != DS_OK) {
        return 0;
    }
    return soundbuf_dx_free_frames(int(play), dx.write_position, dx.buffer_bytes, dx.is16,
                                   dx.channels);
}

// Chunks of one fragment of samples; the remainder is written as a last,
// shorter chunk, so no sample is lost.
int dx_write(int16_t *samples, int count)
{
    if (dx.buffer == nullptr) {
        return 0;
    }
    for (int done = 0; done < count;) {
        // With fragment_size 512 and 1300 samples the chunks are 512, 512 and 276.
        const int n = std::min(dx.fragment_size, count - done);
        write_chunk(samples + done, n);
        done += n;
    }
    // Remembers the last sample of each channel for dx_suspend. Fewer samples than one frame leave
    // the old values.
    if (count >= dx.channels) {
        std::copy(samples + count - dx.channels, samples + count, dx.last_frame.begin());
    }
    return 0;
}

// The buffer keeps looping when no more sound arrives and would repeat its old contents. It is
// therefore filled completely with the last frame, which holds the output at a constant level. For
// a stereo frame of 100, -200 the fill is 100, -200, 100, -200 and so on.
int dx_suspend()
{
    if (dx.buffer == nullptr) {
        return 0;
    }
    std::vector<int16_t> fill(size_t(dx.total_samples));
    for (size_t i = 0; i < fill.size(); i++) {
        fill[i] = dx.last_frame[i % size_t(dx.channels)];
    }
    dx_write(fill.data(), int(fill.size()));
    return 0;
}

int dx_resume()
{
    if (dx.buffer == nullptr) {
        return 0;
    }
    // The start of the last fragment, the same offset that dx_open sets: 8192 - 2048 = 6144 in the
    // example there.
    dx.write_position = dx.buffer_bytes - dx.fragment_size * dx.channels * (dx.is16 ? 2 : 1);
    return start_playing();
}

// The primary buffer is created first and released last, so a null primary means that there is no
// secondary one either.
void dx_close()
{
    if (dx.primary != nullptr) {
        release_buffers();
    }
}

// The sound core keeps using this record after registration, so it has static storage. Its
// functions all work on the one dx state, which allows a single open device.
sound_device dx_device = {
    .name = "dx",
    .open = dx_open,
    .write = dx_write,
    .free_space = dx_free_space,
    .close = dx_close,
    .suspend = dx_suspend,
    .resume = dx_resume,
};

}  // namespace

// Returns static text, never null; codes outside the table get the fallback string.
const char *sound_dx_error_text(uint32_t result)
{
    for (const error_text &e : error_texts) {
        if (e.code == result) {
            return e.text;
        }
    }
    return "Whadda hell?!";
}

void sound_init_dx_device() { sound_add_device(&dx_device); }
sound_device *sound_dx_device() { return &dx_device; }
