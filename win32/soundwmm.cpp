// The "wmm" sound device: one looping waveOut buffer written behind the
// play position, with a periodic multimedia timer that only raises the host
// timer resolution.
#include "win32/soundwmm.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <vector>

#include "services/platform.h"
#include "services/soundbuf.h"
#include "sound/sound.h"

namespace {

// winmm is loaded at run time so the program links without its import library.
struct winmm_api {
    // The pointer types come from the SDK declarations, so the compiler still checks each call
    // although the functions are found at run time.
    HMODULE module;
    decltype(&waveOutOpen) open;
    decltype(&waveOutPrepareHeader) prepare;
    decltype(&waveOutWrite) write;
    decltype(&waveOutGetPosition) get_position;
    decltype(&waveOutReset) reset;
    decltype(&waveOutUnprepareHeader) unprepare;
    decltype(&waveOutClose) close;
    decltype(&timeGetDevCaps) get_dev_caps;
    decltype(&timeBeginPeriod) begin_period;
    decltype(&timeEndPeriod) end_period;
    decltype(&timeSetEvent) set_event;
    decltype(&timeKillEvent) kill_event;
};

winmm_api api;

// Needs api.module to be set. F is deduced from the member, which gives the address its type; a
// missing export leaves the pointer null.
template <typename F>
void load(F &target, const char *name)
{
    target = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(api.module, name)));
}

bool load_winmm()
{
    if (api.module != nullptr) {
        return true;
    }
    api.module = LoadLibraryA("winmm.dll");
    if (api.module == nullptr) {
        return false;
    }
    load(api.open, "waveOutOpen");
    load(api.prepare, "waveOutPrepareHeader");
    load(api.write, "waveOutWrite");
    load(api.get_position, "waveOutGetPosition");
    load(api.reset, "waveOutReset");
    load(api.unprepare, "waveOutUnprepareHeader");
    load(api.close, "waveOutClose");
    load(api.get_dev_caps, "timeGetDevCaps");
    load(api.begin_period, "timeBeginPeriod");
    load(api.end_period, "timeEndPeriod");
    load(api.set_event, "timeSetEvent");
    load(api.kill_event, "timeKillEvent");
    // All twelve entry points are required, as the device calls them without further null checks.
    return api.open && api.prepare && api.write && api.get_position && api.reset && api.unprepare &&
           api.close && api.get_dev_caps && api.begin_period && api.end_period && api.set_event &&
           api.kill_event;
}

// fragment_frames counts frames; fragment_bytes, buffer_bytes and write_position are bytes. header
// lives here because the driver keeps using it while the block is queued. Its WHDR_DONE flag
// doubles as "not playing". played_base belongs to the position calculation and is carried from
// call to call.
struct wmm_state {
    int channels;
    int is16;
    int fragment_frames;
    int fragment_bytes;
    int fragment_count;
    int buffer_bytes;
    int write_position;
    uint32_t played_base;
    int safety_offset;
    HWAVEOUT handle;
    HGLOBAL memory;
    uint8_t *buffer;
    WAVEHDR header;
    bool opened;
    bool header_prepared;
    UINT timer_period;
    MMRESULT timer;
    std::vector<int16_t> last_frame;
};

wmm_state wmm;

// Does nothing when it fires; timeSetEvent just needs a function to call.
void CALLBACK timer_callback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// Releases whatever has been set up so far and clears each field, so it can be called on a
// half-open device, twice in a row, or before winmm is loaded, when no api pointer is touched.
void wmm_close()
{
    if (wmm.timer != 0) {
        api.kill_event(wmm.timer);
        wmm.timer = 0;
    }
    if (wmm.timer_period != 0) {
        // timeEndPeriod must get the same value as the timeBeginPeriod it undoes, hence the stored
        // period.
        api.end_period(wmm.timer_period);
        wmm.timer_period = 0;
    }
    if (wmm.handle != nullptr) {
        // The order matters: reset makes the driver give the block back, a queued block cannot be
        // unprepared, and the memory may be freed only when the driver no longer reads it.
        api.reset(wmm.handle);
        if (wmm.header_prepared) {
            api.unprepare(wmm.handle, &wmm.header, sizeof wmm.header);
        }
        api.close(wmm.handle);
        wmm.handle = nullptr;
    }
    wmm.header_prepared = false;
    if (wmm.memory != nullptr) {
        if (wmm.buffer != nullptr) {
            GlobalUnlock(wmm.memory);
        }
        GlobalFree(wmm.memory);
        wmm.memory = nullptr;
    }
    wmm.buffer = nullptr;
    wmm.opened = false;
}

// Closes the device as well, so error paths in wmm_open and restart_playback can return its -1
// without their own cleanup.
int fail(const char *message)
{
    ui_error_box("%s", message);
    wmm_close();
    return -1;
}

// Asks for the position in bytes since the last reset, not as a place in the ring; callers reduce
// it to the buffer themselves.
bool device_position(uint32_t *bytes)
{
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (api.get_position(wmm.handle, &time, sizeof time) != MMSYSERR_NOERROR) {
        return false;
    }
    *bytes = time.u.cb;
    return true;
}

bool play_position(int *position)
{
    uint32_t bytes;
    if (!device_position(&bytes)) {
        return false;
    }
    *position =
        soundbuf_wmm_play_position(bytes, &wmm.played_base, wmm.buffer_bytes, wmm.safety_offset);
    return true;
}

int wmm_open(const char *, int *speed, int *fragment_size, int *fragment_count, int *channels)
{
    // Drops a previous session first. On the very first call there is nothing to release, so
    // running it ahead of load_winmm is fine.
    wmm_close();
    if (!load_winmm()) {
        ui_error_box("Couldn't open waveout device\n");
        return -1;
    }
    const int rate = *speed;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(*channels);
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(*channels * 2);
    format.nAvgBytesPerSec = DWORD(*channels * rate * 2);
    wmm.is16 = 1;
    // Tries 16-bit samples first and falls back to 8-bit. At 44100 Hz stereo, that is 176400 bytes
    // per second, then 88200. is16 records which one was accepted, and every later size depends on
    // it.
    if (api.open(&wmm.handle, WAVE_MAPPER, &format, 0, 0, WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
        format.wBitsPerSample = 8;
        format.nBlockAlign = WORD(*channels);
        format.nAvgBytesPerSec = DWORD(*channels * rate);
        wmm.is16 = 0;
        if (api.open(&wmm.handle, WAVE_MAPPER, &format, 0, 0, WAVE_ALLOWSYNC) != MMSYSERR_NOERROR) {
            // Cleared so that the wmm_close inside fail() does not reset or close a handle that
            // was never opened.
            wmm.handle = nullptr;
            return fail("Couldn't open waveout device\n");
        }
    }
    wmm.channels = *channels;
    wmm.fragment_frames = *fragment_size;
    wmm.fragment_count = *fragment_count;
    wmm.fragment_bytes = *fragment_size * *channels * (wmm.is16 ? 2 : 1);
    wmm.buffer_bytes = wmm.fragment_bytes * wmm.fragment_count;

    const DWORD version = GetVersion();
    // The low word of GetVersion holds the major version in its low byte and the minor version in
    // its high byte.
    wmm.safety_offset = soundbuf_wmm_safety_offset(
        rate, wmm.is16, wmm.buffer_bytes, LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version)));
    wmm.write_position = wmm.buffer_bytes - wmm.fragment_bytes;
    wmm.played_base = 0;
    wmm.last_frame.assign(size_t(wmm.channels), 0);

    wmm.memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, SIZE_T(wmm.buffer_bytes));
    if (wmm.memory == nullptr) {
        return fail("Couldn't allocate sound buffer\n");
    }
    wmm.buffer = static_cast<uint8_t *>(GlobalLock(wmm.memory));
    if (wmm.buffer == nullptr) {
        return fail("Couldn't lock sound buffer\n");
    }

    wmm.header = WAVEHDR{};
    wmm.header.lpData = reinterpret_cast<LPSTR>(wmm.buffer);
    wmm.header.dwBufferLength = DWORD(wmm.buffer_bytes);
    // Marking the block as done means nothing is queued yet. The first wmm_write sees the flag and
    // starts playback through restart_playback; until then wmm_free_space reports 0.
    wmm.header.dwFlags = WHDR_DONE;

    TIMECAPS caps;
    if (api.get_dev_caps(&caps, sizeof caps) != TIMERR_NOERROR) {
        return fail("Couldn't set sound timer callback\n");
    }
    // The period is stored only if the request succeeded, so wmm_close does not end one that was
    // never begun.
    if (api.begin_period(caps.wPeriodMin) == TIMERR_NOERROR) {
        wmm.timer_period = caps.wPeriodMin;
    }
    // About one fragment in whole milliseconds: 512 frames at 44100 Hz give 11. A fragment shorter
    // than a millisecond would round to 0, so 1 is the minimum.
    const UINT delay = UINT(std::max(1, *fragment_size * 1000 / rate));
    wmm.timer = api.set_event(delay, 0, timer_callback, 0, TIME_PERIODIC);
    if (wmm.timer == 0) {
        return fail("Couldn't set sound timer callback\n");
    }
    // Set last, so that write, suspend and resume ignore a device whose opening did not finish.
    wmm.opened = true;
    return 0;
}

int wmm_free_space()
{
    // The position means nothing while no block is queued, so both cases count as no space, as
    // does a failed query.
    if (!wmm.opened || (wmm.header.dwFlags & WHDR_DONE) != 0) {
        return 0;
    }
    int play;
    if (!play_position(&play)) {
        return 0;
    }
    return soundbuf_wmm_free_frames(wmm.write_position, play, wmm.buffer_bytes, wmm.is16,
                                    wmm.channels);
}

// Begins the endless loop from silence. Called by wmm_write whenever the header is marked done,
// both for the first write after opening and after playback has stopped.
int restart_playback()
{
    api.reset(wmm.handle);
    // Unprepare comes before dwFlags is overwritten, since the header's prepared mark is kept in
    // those flags.
    if (wmm.header_prepared) {
        api.unprepare(wmm.handle, &wmm.header, sizeof wmm.header);
        wmm.header_prepared = false;
    }
    std::fill(wmm.buffer, wmm.buffer + wmm.buffer_bytes, uint8_t(wmm.is16 ? 0 : 0x80));
    wmm.write_position = wmm.buffer_bytes - wmm.fragment_bytes;
    // The reset put the device's byte counter back to 0, so the base and the write position start
    // over with it. Writing begins in the last fragment, as after opening.
    wmm.played_base = 0;
    // Begin and end flags on the same header make this single block the whole loop. Assigning the
    // flags also removes WHDR_DONE, so the block counts as playing from here.
    wmm.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    wmm.header.dwLoops = 0xFFFFFFFFu;
    // The header must be prepared before it can be written, and its address, length and flags must
    // be set before that.
    if (api.prepare(wmm.handle, &wmm.header, sizeof wmm.header) == MMSYSERR_NOERROR) {
        wmm.header_prepared = true;
    }
    if (api.write(wmm.handle, &wmm.header, sizeof wmm.header) != MMSYSERR_NOERROR) {
        return fail("Couldn't write to waveout device\n");
    }
    return 0;
}

// One piece that fits behind the play position: waits until playback has
// left the target range.
int write_piece(const int16_t *samples, int count)
{
    const int bytes = count * (wmm.is16 ? 2 : 1);
    for (;;) {
        // Checked in each round: if playback ends during the wait, the play position would never
        // move on and the loop would not finish. The piece is then copied at once.
        if ((wmm.header.dwFlags & WHDR_DONE) != 0) {
            break;
        }
        int play;
        // Without a position the piece is dropped and the write position stays where it was.
        if (!play_position(&play)) {
            return 0;
        }
        if (!soundbuf_wmm_must_wait(play, wmm.write_position, bytes, wmm.buffer_bytes)) {
            break;
        }
        // Gives up the processor while waiting; the raised timer resolution keeps this pause close
        // to a millisecond.
        Sleep(1);
    }
    wmm.write_position = soundbuf_copy_wrapped(wmm.buffer, wmm.buffer_bytes, wmm.write_position,
                                               samples, count, wmm.is16);
    return 0;
}

int wmm_write(int16_t *samples, int count)
{
    if (!wmm.opened) {
        return 0;
    }
    // A failed restart has already closed the device, so nothing below may touch the buffer.
    if ((wmm.header.dwFlags & WHDR_DONE) != 0 && restart_playback() < 0) {
        return -1;
    }
    // A write longer than the free part of the buffer goes in pieces, each
    // leaving one fragment between the write and the play position.
    const int piece = std::max(wmm.channels, (wmm.buffer_bytes - wmm.fragment_bytes) /
                                                 (wmm.is16 ? 2 : 1) / wmm.channels * wmm.channels);
    // With 8192 buffer bytes, 2048-byte fragments and 16-bit stereo, a piece is 6144 / 2 = 3072
    // samples, so 4096 samples go as 3072 and 1024. Pieces are whole frames. With a single
    // fragment the free part is 0, and the minimum of one frame keeps this loop moving.
    for (int done = 0; done < count;) {
        const int n = std::min(piece, count - done);
        write_piece(samples + done, n);
        done += n;
    }
    if (count >= wmm.channels) {
        std::copy(samples + count - wmm.channels, samples + count, wmm.last_frame.begin());
    }
    return 0;
}

// Overwrites the ring with the last frame, one fragment per write and as many writes as there are
// fragments, so the looping block holds a steady level instead of repeating old sound. The writes
// wait for the play position as usual, so this call can take a while.
int wmm_suspend()
{
    if (!wmm.opened) {
        return 0;
    }
    std::vector<int16_t> fill(size_t(wmm.fragment_frames) * size_t(wmm.channels));
    for (size_t i = 0; i < fill.size(); i++) {
        fill[i] = wmm.last_frame[i % size_t(wmm.channels)];
    }
    const std::vector<int16_t> held = wmm.last_frame;
    for (int i = 0; i < wmm.fragment_count; i++) {
        wmm_write(fill.data(), int(fill.size()));
    }
    wmm.last_frame = held;
    return 0;
}

int wmm_resume()
{
    if (!wmm.opened) {
        return 0;
    }
    uint32_t position;
    if (device_position(&position)) {
        // Puts the write position one fragment before the one now playing. With 2048-byte
        // fragments and 8192 buffer bytes, position 5000 gives 4096 - 2048 = 2048. Position 9000
        // is 808 in the buffer and gives -2048, which wraps to 6144; the added buffer length is
        // needed because % keeps the negative sign. If the query fails, the old position stays.
        const int in_buffer = int(position % uint32_t(wmm.buffer_bytes));
        wmm.write_position =
            ((in_buffer - in_buffer % wmm.fragment_bytes - wmm.fragment_bytes) % wmm.buffer_bytes +
             wmm.buffer_bytes) %
            wmm.buffer_bytes;
    }
    wmm.played_base = 0;
    return 0;
}

// Registered by address, so it must live as long as the sound core uses it. All entries share the
// one wmm state.
sound_device wmm_device = {
    .name = "wmm",
    .open = wmm_open,
    .write = wmm_write,
    .free_space = wmm_free_space,
    .close = wmm_close,
    .suspend = wmm_suspend,
    .resume = wmm_resume,
};

}  // namespace

void sound_init_wmm_device() { sound_add_device(&wmm_device); }
sound_device *sound_wmm_device() { return &wmm_device; }
