// What the tape image dispatch calls of the TAP reader.
#pragma once

#include <cstdint>

struct tap_image;
struct tape_file_record;

void tap_init();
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
