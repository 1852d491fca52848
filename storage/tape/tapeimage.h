// Tape images: a T64 file (a directory of program files) or a TAP file
// (recorded pulses). The tape module, the file-system device, the contents
// listing and autostart hold a `tape_image` and reach either kind through
// these operations.
#pragma once

#include <cstdint>
#include <string>

struct image_contents;
struct t64_image;
struct tap_image;

constexpr int TAPE_IMAGE_T64 = 0;
constexpr int TAPE_IMAGE_TAP = 1;

struct tape_image {
    std::string name;   // host file name; empty when nothing is open
    int read_only = 0;  // the wish before the open, the open mode after it
    int kind = TAPE_IMAGE_T64;
    t64_image *t64 = nullptr;  // kind TAPE_IMAGE_T64
    tap_image *tap = nullptr;  // kind TAPE_IMAGE_TAP
};

// The current file of a tape.
struct tape_file_record {
    uint8_t name[17];  // 16 name bytes and a 0
    uint8_t type;      // T64: 1 a used entry; TAP: the header type (1, 3, 4)
    uint8_t encoding;  // T64: 0; TAP: 1 standard, 2 turbo
    uint16_t start;
    uint16_t end;
};

// 0 or -1: T64 first, then TAP with the read-only wish of the caller.
int tape_image_open(tape_image *image);
// The stream's close result (0 when nothing was open); the name goes.
int tape_image_close(tape_image *image);
// An empty TAP file: 0 or -1.
int tape_image_create(const char *name);
// A new record with the image open, or NULL with an error logged.
tape_image *tape_image_create_and_open(const char *name, int read_only);
// Closes and frees the record: 0, or -1 when closing failed.
int tape_image_free(tape_image *image);
int tape_image_seek_start(tape_image *image);
// File n counted from 0.
int tape_image_seek_file(tape_image *image, int n);
// -1 when there is no next file; T64: the entry index.
int tape_image_seek_next(tape_image *image, int wrap);
// Bytes of the current file, -1 on an error.
int tape_image_read(tape_image *image, uint8_t *buffer, int count);
// The tape's name into the listing's name.
void tape_image_get_header(tape_image *image, image_contents *contents);
// The one process-wide record filled from the current file; NULL without one.
tape_file_record *tape_current_file_record(tape_image *image);
