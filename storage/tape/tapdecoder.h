// The pulse-level decoder of TAP images: the standard KERNAL encoding
// (pulse pairs, two copies of every block) and a turbo encoding (one pulse
// a bit). It reads the image's stream from where it stands; the pulse-data
// position is the stream position less the data offset.
#pragma once

#include <cstdint>

struct tap_image;

// Results of the byte and block readers; -1 is always the end of the data.
constexpr int TAP_END_OF_DATA = -1;
constexpr int TAP_BYTE_ERROR = -2;    // a bad pair, a bad parity, or long-long
constexpr int TAP_END_OF_BLOCK = -3;  // the long-short marker after a block

constexpr int TAP_HEADER_BLOCK_SIZE = 193;  // 192 header bytes and a checksum
constexpr int TAP_SEQ_BLOCK_DATA = 191;     // bytes of a SEQ data block after its type

enum class tap_pulse { none, short_pulse, medium_pulse, long_pulse };
tap_pulse tap_pulse_class(int value);
// 0 or 1 for a turbo bit, -1 for any other pulse.
int tap_turbo_bit(int value);

// Position in the pulse data, and a move there.
long tap_position(tap_image *image);
void tap_set_position(tap_image *image, long position);

// A standard byte: 0-255, or TAP_END_OF_DATA, TAP_BYTE_ERROR,
// TAP_END_OF_BLOCK.
int tap_cbm_read_byte(tap_image *image);
// Positions the stream at the long pulse of the next byte marker: 0 (also
// when the search gives up) or TAP_END_OF_DATA.
int tap_cbm_find_sync(tap_image *image);
// Mode -1 looks for a standard pilot of 1000 short pulses or a turbo pilot;
// mode 0 for 32 short pulses. 0 standard (the stream at the pilot's start),
// 1 turbo (the stream at its first whole pilot byte), TAP_END_OF_DATA.
int tap_find_pilot(tap_image *image, int mode);

// What copy 1 of a standard block left for copy 2 to mend.
struct tap_copy_errors {
    static constexpr int MAX = 30;
    int count = 0;
    int positions[MAX] = {};
    bool usable = false;  // false: copy 1 failed or was never read
};
// One copy of a standard block: 0, or -1 to -6 (-2 a bad countdown, -3 a
// block of another length, -4 too many bytes, -5 too many errors, -6 a byte
// copy 1 cannot mend). *copy becomes 1 or 2.
int tap_cbm_read_copy(tap_image *image, int *copy, uint8_t *buffer, int length,
                      tap_copy_errors *errors);
// A standard block from its two copies, the last of its `length` bytes the
// checksum: 0, a copy's failure, or -7 for a bad checksum.
int tap_cbm_read_block(tap_image *image, uint8_t *buffer, int length);

// A turbo byte: eight pulses, most significant bit first; -1 at the end of
// the data, -2 for a pulse that is no turbo bit.
int tap_turbo_read_byte(tap_image *image);
// A turbo block after its pilot: 0, or -1 to -6. A header block holds
// `length` bytes; a data block is followed by its checksum.
int tap_turbo_read_block(tap_image *image, int header, uint8_t *buffer, int length);

// The next header from the stream on: 0 standard, 1 turbo, -1 none. The
// stream is left at the header's block, which becomes the current file
// position; the header is the image's current header.
int tap_find_header(tap_image *image);
// Decodes the current file's bytes into the image's data (a failed decode
// leaves none); the stream stays at the header's block.
void tap_read_file_data(tap_image *image);
// Moves the stream from the current header's block past its file's data.
void tap_skip_file_data(tap_image *image);
