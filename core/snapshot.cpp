/*
 * Writes and reads snapshot files in three layers: little-endian helpers on a FILE, typed module
 * operations, and snapshot_io, which runs one field list in either direction. A written module
 * starts with a size of 0, counts its bytes as fields go out and gets the real size on closing; a
 * read module uses the stored size as the limit for its typed reads. Modules share the snapshot's
 * FILE and its position, so each must be closed before another is started and before
 * snapshot_close. Failures go up as NULL or -1, and snapshot_io remembers the first one.
 */
#include "core/snapshot.h"

#include <cstring>
#include <limits>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "core/vsync.h"
#include "core/zfile.h"

// Owns the file. The writing flag also tells snapshot_close which function has to close it.
struct snapshot {
    FILE *file;
    long first_module_offset;
    bool writing;
};

// Borrows the snapshot's file; closing a module frees this handle and leaves the file open.
struct snapshot_module {
    FILE *file;
    bool writing;
    // Includes the 22 header bytes: an empty module has size 22, one holding a single dword 26.
    uint32_t size;     // writing: bytes so far; reading: the stored size
    long offset;       // first header byte
    // 18 bytes after offset, behind the 16-byte name and two version bytes: 55 for the first
    // module, which starts at 37.
    long size_offset;  // the size field
};

namespace {

constexpr uint8_t snapshot_magic[SNAPSHOT_MAGIC_LENGTH] = {
    'T', 'A', 'V', 'O', ' ', 'S', 'n', 'a', 'p', 's', 'h', 'o', 't', ' ', 'F', 'i', 'l', 'e', 0x1a};

// Machine and module names are stored in 16 bytes, NUL-padded; a name of
// exactly 16 characters has no NUL.
int write_name(FILE *f, const char *name)
{
    // Starting from zeros supplies the padding: "SID" is stored as three letters and 13 zero
    // bytes. A name longer than the field is cut.
    uint8_t field[SNAPSHOT_NAME_LENGTH] = {};
    size_t length = strnlen(name, SNAPSHOT_NAME_LENGTH);
    memcpy(field, name, length);
    return fwrite(field, 1, sizeof field, f) == sizeof field ? 0 : -1;
}

// "SID" must not match a stored "SIDEXTENDED": the stored name must end
// where the requested one does, unless the requested one fills the field.
bool name_matches(const uint8_t *stored, const char *name)
{
    size_t n = strlen(name);
    // The length test must come first, as it keeps memcmp inside the 16-byte field. For the same
    // reason stored[n] is read only when n is below 16.
    if (n > SNAPSHOT_NAME_LENGTH || memcmp(stored, name, n) != 0) {
        return false;
    }
    return n == SNAPSHOT_NAME_LENGTH || stored[n] == 0;
}

int write_byte(FILE *f, uint8_t value) { return fputc(value, f) == EOF ? -1 : 0; }

int write_word(FILE *f, uint16_t value)
{
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    return fwrite(b, 1, 2, f) == 2 ? 0 : -1;
}

int read_byte(FILE *f, uint8_t *value)
{
    int c = fgetc(f);
    if (c == EOF) {
        return -1;
    }
    *value = uint8_t(c);
    return 0;
}

int read_word(FILE *f, uint16_t *value)
{
    uint8_t b[2];
    // Both bytes must arrive before the target is touched.
    if (fread(b, 1, 2, f) != 2) {
        return -1;
    }
    *value = uint16_t(b[0] | b[1] << 8);
    return 0;
}

// Whether `count` more bytes lie inside the module. A read that fails the
// check consumes nothing, so the caller may still read what is left.
bool fits(const snapshot_module *m, uint64_t count)
{
    long position = ftell(m->file);
    if (position < 0 || position < m->offset) {
        return false;
    }
    // Summed in 64 bits, as offset plus a 32-bit size can exceed a 32-bit long. A module at 37
    // with size 26 ends at 63, so at its first body byte, 59, four bytes fit and five do not.
    return uint64_t(position) + count <= uint64_t(m->offset) + m->size;
}

int grow(snapshot_module *m, uint64_t count)
{
    // The total has to fit the 32-bit size field. The writers call this after their bytes went
    // out, so a failed write is not counted.
    if (uint64_t(m->size) + count > std::numeric_limits<uint32_t>::max()) {
        return -1;
    }
    m->size += uint32_t(count);
    return 0;
}

}  // namespace

int file_write_dword_le(FILE *stream, uint32_t value)
{
    for (int i = 0; i < 4; i++) {
        if (write_byte(stream, uint8_t(value >> (8 * i))) < 0) {
            return -1;
        }
    }
    return 0;
}

// The value is built up locally, so the target changes only when all four bytes were read.
int file_read_dword_le(FILE *stream, uint32_t *value)
{
    uint32_t result = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t b;
        if (read_byte(stream, &b) < 0) {
            return -1;
        }
        // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of an
        // int.
        result |= uint32_t(b) << (8 * i);
    }
    *value = result;
    return 0;
}

int file_write_length_string(FILE *stream, const char *s)
{
    if (s == nullptr) {
        return write_word(stream, 0) < 0 ? -1 : 2;
    }
    // Counting the NUL keeps an empty string (length 1) apart from NULL (length 0). "SID" gets the
    // length word 4 and the function returns 6, the length word included.
    size_t length = strlen(s) + 1;
    // The length word holds 16 bits; a longer string cannot be stored whole.
    if (length > 0xffff) {
        return -1;
    }
    if (write_word(stream, uint16_t(length)) < 0 || fwrite(s, 1, length, stream) != length) {
        return -1;
    }
    return int(length + 2);
}

namespace {

// The body of a length-prefixed string whose length word was read already.
int read_string_body(FILE *stream, char **s, uint16_t length)
{
    // Both callers have already set *s to NULL, which is then the result for a stored NULL.
    if (length == 0) {
        return 0;
    }
    char *buffer = static_cast<char *>(mem_alloc(length));
    *s = buffer;
    if (fread(buffer, 1, length, stream) != length) {
        // After a short read the caller still owns a valid, empty string.
        buffer[0] = '\0';
        return -1;
    }
    // Overwrites the last byte, so the result is terminated even if the stored bytes were not.
    buffer[length - 1] = '\0';
    return 0;
}

}  // namespace

int file_read_length_string(FILE *stream, char **s)
{
    // *s must be initialised, because the old string is freed before anything is read; it is gone
    // even when the read fails.
    mem_free(*s);
    *s = nullptr;
    uint16_t length;
    if (read_word(stream, &length) < 0) {
        return -1;
    }
    return read_string_body(stream, s, length);
}

snapshot *snapshot_create(const char *file_name, int major, int minor, const char *machine_name)
{
    FILE *f = fopen(file_name, "wb");
    if (f == nullptr) {
        return nullptr;
    }
    // The order of the writes is the file layout: 19 + 1 + 1 + 16 = 37 bytes. The flush makes a
    // write error show up while the file can still be removed.
    if (fwrite(snapshot_magic, 1, sizeof snapshot_magic, f) != sizeof snapshot_magic ||
        write_byte(f, uint8_t(major)) < 0 || write_byte(f, uint8_t(minor)) < 0 ||
        write_name(f, machine_name) < 0 || fflush(f) != 0) {
        // Closed before deleting, since Windows does not normally delete an open file.
        fclose(f);
        fs_unlink(file_name);
        return nullptr;
    }
    auto *s = static_cast<snapshot *>(mem_alloc(sizeof(snapshot)));
    *s = {f, long(SNAPSHOT_HEADER_LENGTH), true};
    return s;
}

snapshot *snapshot_open(const char *file_name, uint8_t *major, uint8_t *minor,
                        const char *machine_name)
{
    // Binary mode: the magic holds 0x1A, which a text-mode read on Windows
    // takes for the end of the file.
    FILE *f = zfile_open(file_name, "rb");
    if (f == nullptr) {
        return nullptr;
    }

    uint8_t magic[SNAPSHOT_MAGIC_LENGTH];
    if (fread(magic, 1, sizeof magic, f) != sizeof magic ||
        memcmp(magic, snapshot_magic, sizeof magic) != 0) {
        zfile_close(f);
        return nullptr;
    }
    if (read_byte(f, major) < 0 || read_byte(f, minor) < 0) {
        zfile_close(f);
        return nullptr;
    }
    uint8_t name[SNAPSHOT_NAME_LENGTH];
    if (fread(name, 1, sizeof name, f) != sizeof name) {
        zfile_close(f);
        return nullptr;
    }
    // The caller gets NULL here as for a damaged header, so the log message is what tells the two
    // apart.
    if (!name_matches(name, machine_name)) {
        log_print_error(LOG_DEFAULT, "SNAPSHOT: Wrong machine type.");
        zfile_close(f);
        return nullptr;
    }

    auto *s = static_cast<snapshot *>(mem_alloc(sizeof(snapshot)));
    *s = {f, ftell(f), false};
    vsync_restart_speed_measure();
    return s;
}

int snapshot_close(snapshot *s)
{
    // Each file is closed by the counterpart of what opened it: fopen for writing, zfile_open for
    // reading. The handle is freed even if closing fails.
    int result = s->writing ? fclose(s->file) : zfile_close(s->file);
    mem_free(s);
    return result == 0 ? 0 : -1;
}

snapshot_module *snapshot_module_create(snapshot *s, const char *name, int major, int minor)
{
    long offset = ftell(s->file);
    if (offset < 0) {
        return nullptr;
    }
    // The size is unknown yet, so 0 holds its place until snapshot_module_close. A module never
    // closed keeps the 0, which snapshot_module_open takes as the end of the modules.
    if (write_name(s->file, name) < 0 || write_byte(s->file, uint8_t(major)) < 0 ||
        write_byte(s->file, uint8_t(minor)) < 0 || file_write_dword_le(s->file, 0) < 0) {
        return nullptr;
    }
    auto *m = static_cast<snapshot_module *>(mem_alloc(sizeof(snapshot_module)));
    *m = {s->file, true, uint32_t(SNAPSHOT_MODULE_HEADER_LENGTH), offset,
          offset + long(SNAPSHOT_NAME_LENGTH) + 2};
    return m;
}

snapshot_module *snapshot_module_open(snapshot *s, const char *name, uint8_t *major, uint8_t *minor)
{
    // Each search starts over, so modules can be opened in an order other than the one they were
    // written in.
    if (fseek(s->file, s->first_module_offset, SEEK_SET) != 0) {
        return nullptr;
    }
    long offset = s->first_module_offset;
    for (;;) {
        uint8_t stored[SNAPSHOT_NAME_LENGTH];
        uint32_t size;
        // The version targets are overwritten by each header passed on the way; after a failed
        // search they hold values from some other module.
        if (fread(stored, 1, sizeof stored, s->file) != sizeof stored ||
            read_byte(s->file, major) < 0 || read_byte(s->file, minor) < 0 ||
            file_read_dword_le(s->file, &size) < 0) {
            break;
        }
        // A size below the header's own length would make the search stand
        // still or step backwards: take it as the end of the modules.
        if (size < SNAPSHOT_MODULE_HEADER_LENGTH) {
            break;
        }
        if (name_matches(stored, name)) {
            auto *m = static_cast<snapshot_module *>(mem_alloc(sizeof(snapshot_module)));
            *m = {s->file, false, size, offset, ftell(s->file) - 4};
            return m;
        }
        // long has 32 bits on Windows, so the sum is checked before it is stored: a module at 37
        // with size 26 leads to 63.
        if (uint64_t(offset) + size > uint64_t(std::numeric_limits<long>::max())) {
            break;
        }
        offset += long(size);
        // Seeking past the end of the file can succeed; the next header read then fails and ends
        // the search.
        if (fseek(s->file, offset, SEEK_SET) != 0) {
            break;
        }
    }
    // A failed search leaves the file at the first module.
    fseek(s->file, s->first_module_offset, SEEK_SET);
    return nullptr;
}

int snapshot_module_close(snapshot_module *m)
{
    int result = 0;
    if (m->writing) {
        if (fseek(m->file, m->size_offset, SEEK_SET) != 0 ||
            file_write_dword_le(m->file, m->size) < 0) {
            result = -1;
        }
    }
    // Patching the size left the position inside the header. Without this seek the next module
    // would be created over this one's body. For a module being read it skips whatever was not
    // consumed.
    if (result == 0 && fseek(m->file, m->offset + long(m->size), SEEK_SET) != 0) {
        result = -1;
    }
    mem_free(m);
    return result;
}

int snapshot_module_write_byte(snapshot_module *m, unsigned int value)
{
    if (write_byte(m->file, uint8_t(value)) < 0) {
        return -1;
    }
    return grow(m, 1);
}

int snapshot_module_write_word(snapshot_module *m, unsigned int value)
{
    if (write_word(m->file, uint16_t(value)) < 0) {
        return -1;
    }
    return grow(m, 2);
}

int snapshot_module_write_dword(snapshot_module *m, uint32_t value)
{
    if (file_write_dword_le(m->file, value) < 0) {
        return -1;
    }
    return grow(m, 4);
}

int snapshot_module_write_byte_array(snapshot_module *m, const uint8_t *data, size_t count)
{
    // With nothing to write, data is not looked at and may be NULL.
    if (count == 0) {
        return 0;
    }
    if (fwrite(data, 1, count, m->file) != count) {
        return -1;
    }
    return grow(m, count);
}

// Goes element by element so the byte order does not depend on the host; each element also adds
// itself to the module size.
int snapshot_module_write_word_array(snapshot_module *m, const uint16_t *data, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (snapshot_module_write_word(m, data[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_write_dword_array(snapshot_module *m, const uint32_t *data, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (snapshot_module_write_dword(m, data[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_write_string(snapshot_module *m, const char *s)
{
    int written = file_write_length_string(m->file, s);
    if (written < 0) {
        return -1;
    }
    // The returned count already includes the two bytes of the length word.
    return grow(m, unsigned(written));
}

int snapshot_module_put_padded_string(snapshot_module *m, const char *s, uint8_t filler,
                                      size_t length)
{
    // Looks at no more than length bytes, so s needs no NUL within them. "AB" with length 5 and
    // filler 0x20 gives 41 42 20 20 20.
    size_t used = strnlen(s, length);
    if (used > 0 && fwrite(s, 1, used, m->file) != used) {
        return -1;
    }
    for (size_t i = used; i < length; i++) {
        if (write_byte(m->file, filler) < 0) {
            return -1;
        }
    }
    return grow(m, length);
}

int snapshot_module_read_byte(snapshot_module *m, uint8_t *value)
{
    if (!fits(m, 1)) {
        return -1;
    }
    return read_byte(m->file, value);
}

int snapshot_module_read_word(snapshot_module *m, uint16_t *value)
{
    if (!fits(m, 2)) {
        return -1;
    }
    return read_word(m->file, value);
}

int snapshot_module_read_dword(snapshot_module *m, uint32_t *value)
{
    if (!fits(m, 4)) {
        return -1;
    }
    return file_read_dword_le(m->file, value);
}

int snapshot_module_read_byte_array(snapshot_module *m, uint8_t *data, size_t count)
{
    if (!fits(m, count)) {
        return -1;
    }
    return fread(data, 1, count, m->file) == count ? 0 : -1;
}

int snapshot_module_read_word_array(snapshot_module *m, uint16_t *data, size_t count)
{
    // The division keeps the multiplication from wrapping to a small number that would pass the
    // check. Testing the whole array first means a module that is too short leaves data untouched.
    if (count > std::numeric_limits<size_t>::max() / 2 || !fits(m, uint64_t(count) * 2)) {
        return -1;
    }
    for (size_t i = 0; i < count; i++) {
        if (read_word(m->file, &data[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_read_dword_array(snapshot_module *m, uint32_t *data, size_t count)
{
    if (count > std::numeric_limits<size_t>::max() / 4 || !fits(m, uint64_t(count) * 4)) {
        return -1;
    }
    for (size_t i = 0; i < count; i++) {
        if (file_read_dword_le(m->file, &data[i]) < 0) {
            return -1;
        }
    }
    return 0;
}

int snapshot_module_read_string(snapshot_module *m, char **s)
{
    if (!fits(m, 2)) {
        return -1;
    }
    long start = ftell(m->file);
    uint16_t length;
    if (read_word(m->file, &length) < 0) {
        return -1;
    }
    // The whole string must lie inside the module, or it would take its
    // bytes from the next one.
    if (!fits(m, length)) {
        // Goes back to the length word, which was already read, so the refused read consumes
        // nothing.
        fseek(m->file, start, SEEK_SET);
        return -1;
    }
    // The old string is released only after the checks, so a refusal leaves *s as it was.
    mem_free(*s);
    *s = nullptr;
    return read_string_body(m->file, s, length);
}

int snapshot_module_get_byte_as_int(snapshot_module *m, int *value)
{
    uint8_t b;
    if (snapshot_module_read_byte(m, &b) < 0) {
        return -1;
    }
    *value = b;
    return 0;
}

int snapshot_module_get_word_as_int(snapshot_module *m, int *value)
{
    uint16_t w;
    if (snapshot_module_read_word(m, &w) < 0) {
        return -1;
    }
    *value = w;
    return 0;
}

// Values above the int range come out negative: 0xffffffff gives -1.
int snapshot_module_get_dword_as_int(snapshot_module *m, int *value)
{
    uint32_t d;
    if (snapshot_module_read_dword(m, &d) < 0) {
        return -1;
    }
    *value = int(d);
    return 0;
}

int snapshot_module_get_dword_as_uint(snapshot_module *m, unsigned int *value)
{
    uint32_t d;
    if (snapshot_module_read_dword(m, &d) < 0) {
        return -1;
    }
    *value = d;
    return 0;
}

// Both flags start from the same test, but only ok_ can change later; that keeps a missing module
// distinct from one whose fields failed.
snapshot_io::snapshot_io(snapshot_module *m, bool writing, int major, int minor)
    : module_(m), writing_(writing), found_(m != nullptr), ok_(m != nullptr), major_(major),
      minor_(minor)
{
}

snapshot_io snapshot_io::create(snapshot *s, const char *name, int major, int minor)
{
    // Returned without a copy being made; a second object holding the same module would close it
    // twice.
    return snapshot_io(snapshot_module_create(s, name, major, minor), true, major, minor);
}

snapshot_io snapshot_io::open(snapshot *s, const char *name)
{
    // Defined values in case not even one module header can be read.
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module *m = snapshot_module_open(s, name, &major, &minor);
    return snapshot_io(m, false, major, minor);
}

bool snapshot_io::has(size_t count) const
{
    if (!ok_) {
        return false;
    }
    // Writing has no limit to check, so a field list can ask the same question in both directions.
    return writing_ || fits(module_, count);
}

void snapshot_io::refuse_version(log_channel log, int major, int minor)
{
    log_print_error(log, "Snapshot module version (%d.%d) newer than %d.%d.", major_, minor_, major,
                    minor);
    // Only marks the failure; the module stays open until close().
    ok_ = false;
}

bool snapshot_io::transfer(int size, uint32_t &value)
{
    if (!ok_) {
        return false;
    }
    int result = -1;
    if (writing_) {
        // Byte and word writes drop the higher bits of the value.
        result = size == 1   ? snapshot_module_write_byte(module_, value)
                 : size == 2 ? snapshot_module_write_word(module_, value)
                             : snapshot_module_write_dword(module_, value);
    } else if (size == 1) {
        uint8_t b = 0;
        result = snapshot_module_read_byte(module_, &b);
        value = b;
    } else if (size == 2) {
        uint16_t w = 0;
        result = snapshot_module_read_word(module_, &w);
        value = w;
    } else {
        result = snapshot_module_read_dword(module_, &value);
    }
    // A failure sticks: later transfers return at the top without touching the file.
    ok_ = result == 0;
    return ok_;
}

void snapshot_io::block(uint8_t *data, size_t count)
{
    if (ok_) {
        ok_ = (writing_ ? snapshot_module_write_byte_array(module_, data, count)
                        : snapshot_module_read_byte_array(module_, data, count)) == 0;
    }
}

snapshot_io &snapshot_io::string(char *&s)
{
    if (ok_) {
        ok_ = (writing_ ? snapshot_module_write_string(module_, s)
                        : snapshot_module_read_string(module_, &s)) == 0;
    }
    return *this;
}

snapshot_io &snapshot_io::padded_string(char *buffer, size_t length, uint8_t filler)
{
    if (!ok_) {
        return *this;
    }
    if (writing_) {
        ok_ = snapshot_module_put_padded_string(module_, buffer, filler, length) == 0;
        return *this;
    }
    ok_ =
        snapshot_module_read_byte_array(module_, reinterpret_cast<uint8_t *>(buffer), length) == 0;
    // A failed read yields an empty string rather than partly filled bytes.
    size_t end = ok_ ? length : 0;
    // The cast matters where char is signed: a filler of 0xa0 would otherwise compare as -96 and
    // never match. 41 42 20 20 20 with filler 0x20 moves end from 5 to 2. Filler characters that
    // ended the original string are removed too.
    while (end > 0 && static_cast<uint8_t>(buffer[end - 1]) == filler) {
        end--;
    }
    buffer[end] = '\0';
    return *this;
}

int snapshot_io::close()
{
    // Runs even after a failed field, so the handle is freed and the file moves on to the next
    // module. Clearing module_ turns the destructor's later call into a plain query of the result.
    if (module_ != nullptr) {
        if (snapshot_module_close(module_) < 0) {
            ok_ = false;
        }
        module_ = nullptr;
    }
    return ok_ ? 0 : -1;
}
