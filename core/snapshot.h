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
#include <type_traits>

#include "core/log.h"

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

// One field list for both directions. A module lists its fields once, in a
// function that takes a snapshot_io: writing, each call stores the field;
// reading, it fills it. After the first failure every further field is
// skipped (its target keeps its value) and close() gives -1. The module is
// closed on every path: by close(), or by the destructor on an early return.
//
//     int keyboard_snapshot(snapshot_io &io)
//     {
//         keyboard_matrix m = live;
//         io.dwords(m.rows).dwords(m.columns);
//         if (io.reading() && io.ok()) {
//             live = m;
//         }
//         return io.close();
//     }
//
// Scalar fields take any integer, bool or enum target: a byte or word holds
// the low bits of the value and reads back zero-extended. Arrays are read
// whole or not at all. What a module derives from its fields, the version
// differences and the checks after reading stay in the module.
class snapshot_io {
public:
    // Writing: starts the module at the end of the snapshot.
    static snapshot_io create(snapshot *s, const char *name, int major, int minor);
    // Reading: finds the module (missing() when there is none).
    static snapshot_io open(snapshot *s, const char *name);

    snapshot_io(const snapshot_io &) = delete;
    snapshot_io &operator=(const snapshot_io &) = delete;
    ~snapshot_io() { close(); }

    bool writing() const { return writing_; }
    bool reading() const { return !writing_; }
    // No module of that name to read, or none could be created.
    bool missing() const { return !found_; }
    // The module is there and every field so far went through.
    bool ok() const { return ok_; }
    // The version being written, or the one the module was found with.
    int major() const { return major_; }
    int minor() const { return minor_; }

    // Reading: whether `count` more bytes lie inside the module, for fields
    // that older modules end before. Writing: ok().
    bool has(size_t count) const;
    // Fails the module: a value read is out of range, or the version is
    // not one this reader takes.
    void fail() { ok_ = false; }
    // Fails the module with "Snapshot module version (%d.%d) newer than
    // %d.%d." on the channel: the module's version, then the given one.
    void refuse_version(log_channel log, int major, int minor);

    template <typename T>
    snapshot_io &byte(T &value)
    {
        return scalar(1, value);
    }
    template <typename T>
    snapshot_io &word(T &value)
    {
        return scalar(2, value);
    }
    template <typename T>
    snapshot_io &dword(T &value)
    {
        return scalar(4, value);
    }

    template <typename T>
    snapshot_io &bytes(T *values, size_t count)
    {
        return array(1, values, count);
    }
    template <typename T>
    snapshot_io &words(T *values, size_t count)
    {
        return array(2, values, count);
    }
    template <typename T>
    snapshot_io &dwords(T *values, size_t count)
    {
        return array(4, values, count);
    }
    template <typename T, size_t N>
    snapshot_io &bytes(T (&values)[N])
    {
        return bytes(values, N);
    }
    template <typename T, size_t N>
    snapshot_io &words(T (&values)[N])
    {
        return words(values, N);
    }
    template <typename T, size_t N>
    snapshot_io &dwords(T (&values)[N])
    {
        return dwords(values, N);
    }

    // A length-prefixed string; reading replaces *s (mem_alloc'd, NULL for
    // a stored NULL).
    snapshot_io &string(char *&s);
    // Exactly `length` bytes: the string, cut if longer, then the filler.
    // Reading gives the bytes without the trailing filler, NUL-terminated,
    // in a buffer of length + 1 bytes.
    snapshot_io &padded_string(char *buffer, size_t length, uint8_t filler);

    // Closes the module (once): 0 when it and every field went through.
    int close();

private:
    snapshot_io(snapshot_module *m, bool writing, int major, int minor);

    // One value of 1, 2 or 4 bytes; false once the module has failed.
    bool transfer(int size, uint32_t &value);
    // `count` bytes as they stand.
    void block(uint8_t *data, size_t count);

    template <typename T>
    snapshot_io &scalar(int size, T &value)
    {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a field is a number");
        uint32_t v = writing_ ? static_cast<uint32_t>(value) : 0;
        if (transfer(size, v) && !writing_) {
            value = static_cast<T>(v);
        }
        return *this;
    }

    template <typename T>
    snapshot_io &array(int size, T *values, size_t count)
    {
        if constexpr (sizeof(T) == 1 && std::is_integral_v<T> && !std::is_same_v<T, bool>) {
            if (size == 1) {
                block(reinterpret_cast<uint8_t *>(values), count);
                return *this;
            }
        }
        if (!writing_ && !has(count * static_cast<size_t>(size))) {
            ok_ = false;
        }
        for (size_t i = 0; i < count && ok_; i++) {
            scalar(size, values[i]);
        }
        return *this;
    }

    snapshot_module *module_;
    bool writing_;
    bool found_;
    bool ok_;
    int major_;
    int minor_;
};
