// Snapshot files: a 37-byte file header (magic, version, machine name)
// followed by named, versioned modules, one per component. Each module has a
// 22-byte header (name, version, total size) and a body of little-endian
// bytes, words and double words written and read with the typed operations
// below. Reads never pass the end of their module.
//
// Only one module of a snapshot is in use at a time: close a module before
// creating or opening the next one. Every operation reports failure by its
// result (NULL or -1) and logs nothing, except the wrong machine name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct snapshot;
struct snapshot_module;

constexpr size_t SNAPSHOT_MAGIC_LENGTH = 19;   // "TAVO Snapshot File" and 0x1A
constexpr size_t SNAPSHOT_NAME_LENGTH = 16;    // machine and module names
constexpr size_t SNAPSHOT_HEADER_LENGTH = 37;  // magic, two version bytes, machine name
constexpr size_t SNAPSHOT_MODULE_HEADER_LENGTH = 22;

// Creates or truncates the file and writes the header. NULL when a write
// fails; the half-written file is then deleted.
snapshot *snapshot_create(const char *file_name, int major, int minor, const char *machine_name);
// Opens a snapshot (packed ones too) for reading. The version bytes are
// stored as soon as they are read; checking them is the caller's business.
// A file without the magic is refused without a message.
snapshot *snapshot_open(const char *file_name, uint8_t *major, uint8_t *minor,
                        const char *machine_name);
// Closes the file and frees the handle: 0, or -1 when closing failed.
int snapshot_close(snapshot *s);

// Starts a module at the current end of a snapshot being written.
snapshot_module *snapshot_module_create(snapshot *s, const char *name, int major, int minor);
// Finds a module by exact name, searching from the first module; the file
// is left at its first body byte. NULL when there is no such module.
snapshot_module *snapshot_module_open(snapshot *s, const char *name, uint8_t *major,
                                      uint8_t *minor);
// Stores the size of a written module, moves to the first byte after the
// module and frees the handle: 0, or -1 when a seek or write failed.
int snapshot_module_close(snapshot_module *m);

// Writes: 0 or -1. Byte and word writes store the low 8 or 16 bits.
int snapshot_module_write_byte(snapshot_module *m, unsigned int value);
int snapshot_module_write_word(snapshot_module *m, unsigned int value);
int snapshot_module_write_dword(snapshot_module *m, uint32_t value);
int snapshot_module_write_byte_array(snapshot_module *m, const uint8_t *data, size_t count);
int snapshot_module_write_word_array(snapshot_module *m, const uint16_t *data, size_t count);
int snapshot_module_write_dword_array(snapshot_module *m, const uint32_t *data, size_t count);
// A length word (counting the terminating NUL) and the bytes; NULL writes
// the length word 0 alone.
int snapshot_module_write_string(snapshot_module *m, const char *s);
// Exactly `length` bytes: the string, cut if longer, then the filler byte.
int snapshot_module_put_padded_string(snapshot_module *m, const char *s, uint8_t filler,
                                      size_t length);

// Reads: 0 or -1. A read that would pass the module's end fails and
// consumes nothing.
int snapshot_module_read_byte(snapshot_module *m, uint8_t *value);
int snapshot_module_read_word(snapshot_module *m, uint16_t *value);
int snapshot_module_read_dword(snapshot_module *m, uint32_t *value);
int snapshot_module_read_byte_array(snapshot_module *m, uint8_t *data, size_t count);
int snapshot_module_read_word_array(snapshot_module *m, uint16_t *data, size_t count);
int snapshot_module_read_dword_array(snapshot_module *m, uint32_t *data, size_t count);
// Frees *s (mem_free) and sets it to NULL; a stored length of 0 leaves it
// NULL, otherwise *s is a new mem_alloc'd, NUL-terminated string. A string
// that would run past the module's end fails before anything is allocated.
int snapshot_module_read_string(snapshot_module *m, char **s);
// Zero-extended into the target.
int snapshot_module_get_byte_as_int(snapshot_module *m, int *value);
int snapshot_module_get_word_as_int(snapshot_module *m, int *value);
int snapshot_module_get_dword_as_int(snapshot_module *m, int *value);
int snapshot_module_get_dword_as_uint(snapshot_module *m, unsigned int *value);

// Stream-level helpers of the typed operations. The writes return 0 (the
// dword) or the number of bytes written (the string), -1 on a failure.
int file_write_dword_le(FILE *stream, uint32_t value);
int file_read_dword_le(FILE *stream, uint32_t *value);
int file_write_length_string(FILE *stream, const char *s);
int file_read_length_string(FILE *stream, char **s);
