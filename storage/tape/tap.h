// TAP tape images: the tape as the lengths of its pulses, one byte a pulse
// (its length in CPU cycles divided by 8). The datasette plays and records
// the pulses; the decoder reads the standard and the turbo encoding into
// files, so listings and the file-system device see what is on the tape.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/tape/tapeimage.h"

constexpr int TAP_HEADER_SIZE = 20;
constexpr int TAP_SIGNATURE_SIZE = 12;

struct tap_image {
    std::string name;
    FILE *stream = nullptr;
    int data_length = 0;  // pulse-data bytes
    uint8_t version = 0;
    uint8_t system = 0;  // 2: a C16 tape
    uint8_t signature[TAP_SIGNATURE_SIZE] = {};
    int data_offset = TAP_HEADER_SIZE;
    // The file whose header was found last (-1 before the first) and the
    // position of that header in the pulse data. The deck plays from this
    // position, so seeking a file there makes the deck play that file.
    int current_file = -1;
    int current_file_position = 0;

    // The decoded bytes of the current file.
    enum class decode { none, done, failed };
    decode decoded = decode::none;
    std::vector<uint8_t> data;
    size_t read_position = 0;
    tape_file_record current_header = {};

    int read_only = 0;
    int changed = 0;  // recorded to: closing rewrites the length field

    // The deck's state kept with the image: position and length of the
    // tape in units of 8 cycles, the counter as shown (0-999) and the mode
    // (0 stop, 1 play, 2 forward, 3 rewind, 4 record).
    int tape_position = 0;
    int tape_length = 0;
    int counter = 0;
    int mode = 0;
};

void tap_init();
// The decoder's pulse classes from the machine's limits in CPU cycles:
// short min and max, medium min and max, long min and max.
void tap_set_pulse_limits(const int *limits);
// NULL when the file is no TAP image. A non-zero *read_only asks for a
// read-only open; it tells the mode the file was opened in.
tap_image *tap_open(const char *name, int *read_only);
// The result of closing the stream; the image is freed.
int tap_close(tap_image *image);
int tap_seek_start(tap_image *image);
// Rewinds and skips n files: 0 or -1.
int tap_seek_to_file(tap_image *image, int n);
int tap_seek_next(tap_image *image, int wrap);
// Bytes of the current file, 0 at its end, -1 when it cannot be decoded.
int tap_read(tap_image *image, uint8_t *buffer, int count);
// The 12 signature bytes, which listings show as the tape's name.
void tap_get_header(tap_image *image, uint8_t *name);
// The header of the current file, or NULL.
tape_file_record *tap_current_header(tap_image *image);
