// The directory of a disk image, a tape image or a real drive read into one
// record, and rendered as the text a C64 shows when it lists a drive's
// directory, or as lines of screen codes. Disk images are read through a
// private virtual drive, so a listing never disturbs the units' attached
// images. Every failure gives NULL and no message.
#pragma once

#include <cstdint>

struct tape_image;

constexpr int IMAGE_CONTENTS_AUTO = 0;  // a disk image, else a tape image
constexpr int IMAGE_CONTENTS_DISK = 1;
constexpr int IMAGE_CONTENTS_TAPE = 2;

struct image_contents_file {
    char name[17];  // 16 bytes as stored (disk names padded with $A0), then a 0
    char type[7];   // five characters, e.g. " PRG<"; empty for real drives
    int size;       // in blocks
    image_contents_file *prev;
    image_contents_file *next;
};

struct image_contents {
    char name[17];    // PETSCII; disk names keep their $A0 filler
    char id[6];       // disk ID, the byte after it and the DOS type; empty for tapes
    int blocks_free;  // -1: no count
    image_contents_file *files;
};

struct image_contents_screencode_line {
    uint8_t *line;  // screen codes, no terminator
    unsigned int length;
    image_contents_screencode_line *next;
};

image_contents *image_contents_new();
void image_contents_free(image_contents *contents);

// Kind IMAGE_CONTENTS_*; the unit chooses how a disk is read
// (image_contents_read_disk).
image_contents *image_contents_read(int kind, const char *file_name, unsigned int unit);
// The listing as text (mem_free), lower case when the flag is set; NULL on failure.
char *image_contents_read_text(int kind, const char *file_name, unsigned int unit, int lower_case);
// A copy (mem_free) of the 17-byte name of file n, counted from 1, with its
// $A0 filler; NULL for n = 0, past the last file or on failure. Kind
// IMAGE_CONTENTS_DISK or IMAGE_CONTENTS_TAPE.
char *image_contents_filename_by_number(int kind, const char *file_name, unsigned int unit,
                                        unsigned int n);

// Units below 8 and emulated units read the file through a private virtual
// drive; a real drive at 8 to 11 is asked for "$" over the bus; another
// unit 8 to 11 is listed through its own virtual drive; units above 11 give
// NULL.
image_contents *image_contents_read_disk(const char *file_name, unsigned int unit);
// NULL for an unreadable image, BAM or directory block, or a directory
// chain that loops.
image_contents *image_contents_read_vdrive(const char *file_name, unsigned int unit);
image_contents *image_contents_read_tape(const char *file_name);
void image_contents_fill_from_tape(image_contents *contents, tape_image *tape);
// "$" read from the unit over the bus; NULL when no byte came.
image_contents *image_contents_read_bus_directory(unsigned int unit);
// The loaded BASIC listing of a drive's "$": the disk name, the files with
// their block counts and the free blocks, as far as the bytes go.
image_contents *image_contents_parse_listing(const uint8_t *bytes, unsigned int length);

char *image_contents_to_text(const image_contents *contents, int lower_case);
// The header line, a line per file (30 codes) and the blocks-free line.
image_contents_screencode_line *image_contents_to_screencode(const image_contents *contents);
void image_contents_screencode_free(image_contents_screencode_line *lines);
