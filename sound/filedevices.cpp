/*
 * Implements sound devices that write to a file or discard what they get. Each file device keeps
 * its handle in a static variable, so one instance of each can be open at a time. The sound core
 * calls open, then write or the trace functions, then close, through the device tables at the end.
 * Samples go out as 16-bit little-endian values whatever the host's byte order.
 */
#include "sound/filedevices.h"

#include <cstdio>

#include "sound/sound.h"

namespace {

// A null or empty argument selects the default name; an existing file is truncated.
FILE *open_file(const char *arg, const char *default_name)
{
    return fopen(arg != nullptr && *arg != '\0' ? arg : default_name, "wb");
}

// Takes the handle by reference and clears it, so that a second close does nothing.
void close_file(FILE *&file)
{
    if (file != nullptr) {
        fclose(file);
        file = nullptr;
    }
}

int write_samples(FILE *file, const int16_t *samples, int count)
{
    for (int i = 0; i < count; i++) {
        uint16_t v = uint16_t(samples[i]);
        // Low byte first: the sample -2 is 0xFFFE and is written as FE FF.
        unsigned char bytes[2] = {uint8_t(v), uint8_t(v >> 8)};
        if (fwrite(bytes, 1, 2, file) != 2) {
            return 1;
        }
    }
    return 0;
}

int discard_samples(int16_t *, int) { return 0; }

// "wav": a 44-byte header whose two sizes are filled in at close.
FILE *wav_file = nullptr;
// Counts single 16-bit values, not frames, so the channel count plays no part in the sizes.
unsigned int wav_samples = 0;

// Stores the lowest bytes of the value, least significant first.
void put_le(unsigned char *p, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        p[i] = uint8_t(value >> (8 * i));
    }
}

int wav_open(const char *arg, int *speed, int *, int *, int *channels)
{
    wav_file = open_file(arg, "tavosnd.wav");
    if (wav_file == nullptr) {
        return 1;
    }
    unsigned char header[44] = {'R', 'I', 'F', 'F', 'l', 'l', 'l', 'l',
                                'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put_le(header + 16, 16, 4);
    put_le(header + 20, 1, 2);
    put_le(header + 22, uint32_t(*channels), 2);
    put_le(header + 24, uint32_t(*speed), 4);
    // Bytes per second: 44100 Hz with two channels gives 176400.
    put_le(header + 28, uint32_t(*speed * *channels * 2), 4);
    put_le(header + 32, uint32_t(*channels * 2), 2);
    put_le(header + 34, 16, 2);
    header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
    // Filler that wav_close overwrites, like the four bytes after RIFF.
    header[40] = header[41] = header[42] = header[43] = 'l';
    wav_samples = 0;
    if (fwrite(header, 1, sizeof header, wav_file) != sizeof header) {
        close_file(wav_file);
        return 1;
    }
    return 0;
}

int wav_write(int16_t *samples, int count)
{
    int r = write_samples(wav_file, samples, count);
    wav_samples += unsigned(count);
    return r;
}

void wav_close()
{
    if (wav_file == nullptr) {
        return;
    }
    unsigned char size[4];
    // Two bytes per value: 1000 values make 2000 data bytes, and the RIFF size is 2036, the
    // 44-byte header less its first 8 bytes plus the data.
    uint32_t data_size = wav_samples * 2;
    put_le(size, data_size + 36, 4);
    fseek(wav_file, 4, SEEK_SET);
    fwrite(size, 1, 4, wav_file);
    put_le(size, data_size, 4);
    // The write above ended at offset 8, so 32 bytes further is offset 40, the data size.
    fseek(wav_file, 32, SEEK_CUR);
    fwrite(size, 1, 4, wav_file);
    close_file(wav_file);
}

// "fs": the raw samples of one channel.
FILE *fs_file = nullptr;

int fs_open(const char *arg, int *, int *, int *, int *channels)
{
    // After a successful open the channel count is forced to 1, which tells the caller to render
    // mono.
    fs_file = open_file(arg, "tavosnd.raw");
    if (fs_file == nullptr) {
        return 1;
    }
    *channels = 1;
    return 0;
}

int fs_write(int16_t *samples, int count) { return write_samples(fs_file, samples, count); }

void fs_close() { close_file(fs_file); }

// "dump": one line per SID store and the engine's state once per frame.
FILE *dump_file = nullptr;

int dump_open(const char *arg, int *, int *, int *, int *channels)
{
    dump_file = open_file(arg, "tavosnd.sid");
    if (dump_file == nullptr) {
        return 1;
    }
    *channels = 1;
    return 0;
}

int dump_store(uint16_t address, uint8_t value, CLOCK cycles, int)
{
    // Clock, address and value in decimal; a failed print gives 1.
    return fprintf(dump_file, "%u %d %d\n", unsigned(cycles), int(address), int(value)) < 0;
}

int dump_flush(const char *state)
{
    // The state goes through "%s", so a percent sign in it is printed as it stands.
    if (fprintf(dump_file, "%s", state) < 0) {
        return 1;
    }
    return fflush(dump_file);
}

void dump_close() { close_file(dump_file); }

}  // namespace

sound_device sound_wav_device = {
    .name = "wav", .open = wav_open, .write = wav_write, .close = wav_close};
sound_device sound_fs_device = {
    .name = "fs", .open = fs_open, .write = fs_write, .close = fs_close};
sound_device sound_dump_device = {.name = "dump",
                                  .open = dump_open,
                                  .write = discard_samples,
                                  .trace_store = dump_store,
                                  .flush = dump_flush,
                                  .close = dump_close};
// These two have no open or close, as there is nothing to hold.
sound_device sound_speed_device = {.name = "speed", .write = discard_samples};
sound_device sound_dummy_device = {.name = "dummy", .write = discard_samples};

void sound_init_dummy_device() { sound_add_device(&sound_dummy_device); }
void sound_init_fs_device() { sound_add_device(&sound_fs_device); }
void sound_init_speed_device() { sound_add_device(&sound_speed_device); }
void sound_init_dump_device() { sound_add_device(&sound_dump_device); }
void sound_init_wav_device() { sound_add_device(&sound_wav_device); }
