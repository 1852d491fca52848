// Palettes: the colours a draw buffer's palette indexes stand for, computed
// from a chip's colour definition or read from a palette file (".tpl").
#pragma once

#include <cstdint>

struct palette_entry {
    char *name;  // NULL: no name
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t dither;  // 0 to 15
};

struct color_palette {
    unsigned int num_entries;
    palette_entry *entries;
};

// Zeroed entries; with names, entry i gets a copy of names[i].
color_palette *palette_allocate(unsigned int num_entries, const char *const *names);
// Frees the names, the entries and the record; NULL is allowed.
void palette_dispose(color_palette *palette);
// Loads the file, found on the system-file path (".tpl" appended when the
// bare name is not found), into the palette: 0, or -1 with the palette
// unchanged.
int palette_read_file(const char *file_name, color_palette *palette);
// 0, or -1 when the file cannot be created.
int palette_write_file(const char *path, const color_palette *palette);
void palette_open_log();
