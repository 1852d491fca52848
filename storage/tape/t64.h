// T64 tape images: a directory of program files stored one after the other,
// always read-only, possibly inside a compressed file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct t64_header {
    uint8_t signature[32];
    uint16_t version;
    uint16_t max_entries;  // a stored 0 reads as 1
    uint16_t used_entries;
    uint8_t tape_name[24];
};

struct t64_file_record {
    uint32_t entry_type;  // 1 a file; the searches skip other values
    uint8_t name[16];
    uint8_t cbm_type;
    uint16_t start_address;
    uint16_t end_address;
    uint32_t data_offset;  // of the file's bytes in the image
};

struct t64_image {
    std::string name;
    FILE *stream = nullptr;
    t64_header header = {};
    std::vector<t64_file_record> records;  // max_entries many
    int current_entry = -1;
    unsigned int read_position = 0;  // within the current entry
};

void t64_init();
// NULL when the file is no T64 image; *read_only becomes 1.
t64_image *t64_open(const char *name, int *read_only);
// The result of closing the stream; the image is freed.
int t64_close(t64_image *image);
// The index of the next used entry after the current one, with `wrap` once
// more from the first; -1 when there is none.
int t64_seek_next(t64_image *image, int wrap);
t64_file_record *t64_current_record(t64_image *image);
// Bytes of the current entry from its read position: -1 at its end, on an
// error, without a current entry or for a negative count. An entry whose
// bytes lie past the end of the file reads short.
int t64_read(t64_image *image, uint8_t *buffer, int count);
// The next byte of the current entry, or -1.
int t64_read_byte(t64_image *image);
// NULL outside the directory.
t64_file_record *t64_record_at(t64_image *image, int n);
unsigned int t64_file_size(const t64_file_record *record);
t64_image *t64_new();
void t64_free(t64_image *image);
