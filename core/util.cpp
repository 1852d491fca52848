/*
 * Helpers for strings, host paths, whole files and the host file system, shared by the rest of the
 * program. Most stand alone, but some build on each other: file_read_line trims with
 * str_trim_spaces, load_file measures with file_length, and the raw file functions join names with
 * raw_path and take them apart with path_split. Platform differences are settled inside the fs_
 * functions and path_separator. State kept between calls is the size used by fs_current_dir and
 * the simulated disk space of save_file.
 */
#include "core/util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/lib.h"
#include "core/log.h"
#include "services/platform.h"

// Strings.

std::string str_concat(std::initializer_list<std::string_view> parts)
{
    // The sizes are added up first so that the string is allocated once.
    size_t total = 0;
    for (std::string_view part : parts) {
        total += part.size();
    }
    std::string s;
    s.reserve(total);
    for (std::string_view part : parts) {
        s += part;
    }
    return s;
}

// Matches are taken from left to right without overlap, and the inserted text is not searched
// again. Replacing "$$" in "$$$" changes the first two characters and keeps the third.
std::string str_replace_all(std::string_view text, std::string_view pattern,
                            std::string_view replacement)
{
    // An empty pattern would match at the same position for ever.
    if (pattern.empty()) {
        return std::string(text);
    }
    std::string s;
    size_t from = 0;
    for (;;) {
        size_t at = text.find(pattern, from);
        if (at == std::string_view::npos) {
            break;
        }
        s += text.substr(from, at - from);
        s += replacement;
        from = at + pattern.size();
    }
    s += text.substr(from);
    return s;
}

namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// A letter that is a digit of the base (bases above 10): its value, else -1.
int letter_digit(char c, int base)
{
    int v;
    if (c >= 'A' && c <= 'Z') {
        v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'z') {
        v = c - 'a' + 10;
    } else {
        return -1;
    }
    // In base 16 'F' gives 15 and 'G', worth 16, is refused. Bases up to 10 have no letters.
    return base > 10 && v < base ? v : -1;
}

}  // namespace

// Returns 0 and stores the number, or returns -1 and leaves both outputs untouched. Parsing stops
// at the first character that is no digit, which end then points to; trailing text is therefore
// not an error.
int str_to_long(const char *text, const char **end, int base, long *value)
{
    if (text == nullptr || value == nullptr) {
        return -1;
    }
    const char *p = text;
    char first = *p;
    if (!(first == ' ' || is_decimal_digit(first) || letter_digit(first, base) >= 0 ||
          first == '+' || first == '-')) {
        return -1;
    }
    bool negative = false;
    if (first == '+' || first == '-') {
        negative = first == '-';
        ++p;
    }
    // Spaces may follow the sign, so "- 5" gives -5. A sign after leading spaces is not
    // recognised, and " -5" fails.
    while (*p == ' ') {
        ++p;
    }
    // Decimal digits count their face value whatever the base; unsigned
    // arithmetic lets an overlong number wrap instead of overflowing.
    unsigned long v = 0;
    const char *digits = p;
    for (;; ++p) {
        int d;
        if (is_decimal_digit(*p)) {
            d = *p - '0';
        } else if ((d = letter_digit(*p, base)) < 0) {
            break;
        }
        // In base 16 "1F" gives 1, then 1 * 16 + 15 = 31. In base 8 "19" gives 1 * 8 + 9 = 17.
        v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    // A lone sign or nothing but spaces is no number.
    if (p == digits) {
        return -1;
    }
    if (end != nullptr) {
        *end = p;
    }
    *value = static_cast<long>(negative ? 0UL - v : v);
    return 0;
}

void str_trim_spaces(std::string &s)
{
    size_t first = s.find_first_not_of(' ');
    // A string of spaces has no first character to keep; without this test the arithmetic below
    // would use npos.
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    size_t last = s.find_last_not_of(' ');
    s = s.substr(first, last - first + 1);
}

// Works in place and never lengthens the string, so the buffer needs no spare room. Null is
// accepted.
void str_trim_spaces(char *s)
{
    if (s == nullptr) {
        return;
    }
    size_t n = std::strlen(s);
    while (n > 0 && s[n - 1] == ' ') {
        --n;
    }
    size_t first = 0;
    while (first < n && s[first] == ' ') {
        ++first;
    }
    // Source and target overlap when leading spaces are removed, which memcpy does not allow.
    std::memmove(s, s + first, n - first);
    s[n - first] = '\0';
}

// Replaces an owned string. Null frees it and returns 0; an equal value returns -1 and keeps the
// old pointer, which tells the caller that nothing changed.
int str_assign_copy(char **variable, const char *value)
{
    if (value == nullptr) {
        mem_free(*variable);
        *variable = nullptr;
        return 0;
    }
    if (*variable != nullptr && std::strcmp(*variable, value) == 0) {
        return -1;
    }
    // Copied before the old string is freed, because value may point into it.
    char *copy = mem_strdup(value);
    mem_free(*variable);
    *variable = copy;
    return 0;
}

int str_check_nonempty(const char *s) { return s != nullptr && *s != '\0' ? 0 : -1; }

// Without a further newline the result is text itself, so a caller stepping through lines must
// compare the two to notice the end.
const char *str_after_newline(const char *text)
{
    const char *newline = std::strchr(text, '\n');
    return newline != nullptr ? newline + 1 : text;
}

// Steps back one line. In "ab\ncd\nef" with position at 'e', the scan starts at 'd', meets the
// newline after "ab" and returns the 'c'.
const char *str_line_start(const char *text, const char *position)
{
    // The position is taken to be the start of a line, so the search begins
    // before the newline that ends the previous one.
    if (position - text <= 2) {
        return text;
    }
    for (const char *p = position - 2; p >= text; --p) {
        if (*p == '\n') {
            return p + 1;
        }
        // Leaves before p could be moved in front of the text.
        if (p == text) {
            break;
        }
    }
    return text;
}

// Paths.

char path_separator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

// Splits at the last native separator, and each output may be null. For "/rom" on a POSIX host the
// directory is empty but has_directory is true, which tells the root apart from a plain "rom".
void path_split(const char *path, std::string *directory, bool *has_directory, std::string *name)
{
    std::string dir;
    std::string base;
    bool has_dir = false;
    if (path != nullptr) {
        const char *last = std::strrchr(path, path_separator());
        if (last != nullptr) {
            has_dir = true;
            dir.assign(path, static_cast<size_t>(last - path));
            base = last + 1;
        } else {
            base = path;
        }
    }
    if (directory != nullptr) {
        *directory = std::move(dir);
    }
    if (has_directory != nullptr) {
        *has_directory = has_dir;
    }
    if (name != nullptr) {
        *name = std::move(base);
    }
}

namespace {

bool ends_with_no_case(std::string_view text, std::string_view tail)
{
    if (tail.size() > text.size()) {
        return false;
    }
    std::string_view end = text.substr(text.size() - tail.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        // tolower is undefined for negative values, which a plain char above 127 can have.
        unsigned char a = static_cast<unsigned char>(end[i]);
        unsigned char b = static_cast<unsigned char>(tail[i]);
        if (std::tolower(a) != std::tolower(b)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Appends the extension unless the name already ends in it, ignoring case: "GAME.D64" stays as it
// is with "d64". A name needs at least one character before the dot, so ".d64" becomes ".d64.d64".
// A null or empty extension changes nothing.
void path_add_extension(std::string &name, const char *extension)
{
    std::string_view ext = extension != nullptr ? extension : "";
    if (ext.empty()) {
        return;
    }
    // The dot before a matching ending is not tested.
    if (name.size() > ext.size() + 1 && ends_with_no_case(name, ext)) {
        return;
    }
    name += '.';
    name += ext;
}

std::string path_with_extension(const char *name, const char *extension)
{
    std::string s = name != nullptr ? name : "";
    path_add_extension(s, extension);
    return s;
}

// Points into name, just behind its last dot. Null means there is no dot, while a name ending in a
// dot gives an empty string.
const char *path_get_extension(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const char *dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

// Files.

int load_file(const char *name, uint8_t *buffer, size_t size, int flags)
{
    if (name == nullptr || *name == '\0') {
        return -1;
    }
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) {
        return -1;
    }
    long file_size = file_length(f);
    if (file_size < 0) {
        std::fclose(f);
        return -1;
    }
    auto length = static_cast<size_t>(file_size);
    // A length of 4k + 2 or 4k + 3 means a two-byte load address in front.
    if ((flags & LOAD_FILE_SKIP_ADDRESS) && (length & 2)) {
        if (std::fseek(f, 2, SEEK_SET) != 0) {
            std::fclose(f);
            return -1;
        }
        length -= 2;
    }
    // Nothing to load (or to repeat) is a failure, never an endless fill.
    if (length == 0 || length > size || (length != size && !(flags & LOAD_FILE_ALLOW_SHORT))) {
        std::fclose(f);
        return -1;
    }
    int result = std::fread(buffer, 1, length, f) == length ? 0 : -1;
    std::fclose(f);
    if (result == 0) {
        // A short image is repeated while a whole further copy fits.
        for (size_t at = length; at + length <= size; at += length) {
            std::memcpy(buffer + at, buffer, length);
        }
    }
    return result;
}

namespace {
// Bytes save_file may still write while a test simulates a full disk; -1
// without the simulation.
long long simulated_space = -1;
}  // namespace

// The allowance is used up across calls of save_file; a negative value ends the simulation.
void save_file_simulate_full_disk(long long bytes_left) { simulated_space = bytes_left; }

// Replaces an existing file at once, so a failed write leaves a truncated file behind.
int save_file(const char *name, const void *data, size_t size)
{
    if (name == nullptr || *name == '\0') {
        log_print_error(LOG_DISCARD, "No file name given for save_file().");
        return -1;
    }
    FILE *f = std::fopen(name, "wb");
    if (f == nullptr) {
        return -1;
    }
    size_t writable = size;
    if (simulated_space >= 0) {
        writable = std::min(size, static_cast<size_t>(simulated_space));
        simulated_space -= static_cast<long long>(writable);
    }
    // Compared with size rather than writable, so a simulated shortage is reported like a real
    // one.
    bool ok = size == 0 || std::fwrite(data, 1, writable, f) == size;
    // Buffered bytes may reach the disk only at closing, so a full disk can first show here.
    if (std::fclose(f) != 0) {
        ok = false;
    }
    return ok ? 0 : -1;
}

// Puts the stream back where it was, so it can be called in the middle of reading. A stream that
// cannot seek, such as a pipe, gives -1.
long file_length(FILE *stream)
{
    long position = std::ftell(stream);
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    long length = std::ftell(stream);
    if (std::fseek(stream, position, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}

// Returns the length left after trimming: 0 is a blank line, -1 the end of the file or an error. A
// line longer than the buffer arrives in pieces over several calls.
int file_read_line(char *buffer, int size, FILE *stream)
{
    if (std::fgets(buffer, size, stream) == nullptr) {
        return -1;
    }
    size_t n = std::strlen(buffer);
    // Line endings go first, since spaces in front of them would otherwise not be at the end for
    // str_trim_spaces. Both characters are tested to cover CR LF files.
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n')) {
        --n;
    }
    buffer[n] = '\0';
    str_trim_spaces(buffer);
    return static_cast<int>(std::strlen(buffer));
}

void store_dword_le(uint8_t *memory, uint32_t value)
{
    memory[0] = static_cast<uint8_t>(value);
    memory[1] = static_cast<uint8_t>(value >> 8);
    memory[2] = static_cast<uint8_t>(value >> 16);
    memory[3] = static_cast<uint8_t>(value >> 24);
}

// The length is in bytes and is rounded down to whole dwords: 10 bytes read 8 and fill two
// elements. On a short read the array is left untouched.
int file_read_dwords_le(FILE *stream, uint32_t *array, size_t length_bytes)
{
    size_t count = length_bytes / 4;
    std::vector<uint8_t> bytes(count * 4);
    if (std::fread(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *b = &bytes[i * 4];
        // Assembled byte by byte, so the result does not depend on the host's byte order.
        array[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    return 0;
}

// The counterpart of file_read_dwords_le, with the same rounding; a failed write may leave part of
// the data in the file.
int file_write_dwords_le(FILE *stream, const uint32_t *array, size_t length_bytes)
{
    size_t count = length_bytes / 4;
    std::vector<uint8_t> bytes(count * 4);
    for (size_t i = 0; i < count; ++i) {
        store_dword_le(&bytes[i * 4], array[i]);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? 0 : -1;
}

int file_is_readable(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) {
        return 0;
    }
    std::fclose(f);
    return 1;
}

// Host file system.

int fs_access(const char *path, int mode)
{
#ifdef _WIN32
    // The Windows runtime knows no execute test: such a file only has to exist.
    return _access(path, mode & (FS_ACCESS_READ | FS_ACCESS_WRITE)) == 0 ? 0 : -1;
#else
    // The mode bits go to access() unconverted, so the caller's constants must have the host's
    // values. With no bit set this tests for existence.
    return access(path, mode & (R_OK | W_OK | X_OK)) == 0 ? 0 : -1;
#endif
}

int fs_chdir(const char *path)
{
#ifdef _WIN32
    return _chdir(path) == 0 ? 0 : -1;
#else
    return chdir(path) == 0 ? 0 : -1;
#endif
}

int fs_mkdir(const char *path, int mode)
{
#ifdef _WIN32
    return _mkdir(path) == 0 ? 0 : -1;
#else
    // The process umask still removes bits from the mode.
    return mkdir(path, static_cast<mode_t>(mode)) == 0 ? 0 : -1;
#endif
}

int fs_rmdir(const char *path)
{
#ifdef _WIN32
    return _rmdir(path) == 0 ? 0 : -1;
#else
    return rmdir(path) == 0 ? 0 : -1;
#endif
}

int fs_unlink(const char *path)
{
#ifdef _WIN32
    return _unlink(path) == 0 ? 0 : -1;
#else
    return unlink(path) == 0 ? 0 : -1;
#endif
}

int fs_rename(const char *old_path, const char *new_path)
{
    // On POSIX hosts an existing target file is replaced; on Windows the call fails instead.
    return std::rename(old_path, new_path) == 0 ? 0 : -1;
}

// Looks at errno as it stands now, so it must follow the failed call directly, before another
// library call can change it.
int fs_errno_is(fs_error error_class)
{
    switch (error_class) {
    case fs_error::not_permitted:
        return errno == EPERM;
    case fs_error::exists:
        return errno == EEXIST;
    case fs_error::access_denied:
        return errno == EACCES;
    case fs_error::not_found:
        return errno == ENOENT;
    case fs_error::out_of_range:
        return errno == ERANGE;
    }
    return 0;
}

void fs_errno_clear() { errno = 0; }

// Returns an empty string when the directory cannot be determined.
std::string fs_current_dir()
{
    // Grown whenever the directory does not fit, and kept for the next call.
    static size_t buffer_size = 128;
    for (;;) {
        std::string buffer(buffer_size, '\0');
#ifdef _WIN32
        char *got = _getcwd(buffer.data(), static_cast<int>(buffer.size()));
#else
        char *got = getcwd(buffer.data(), buffer.size());
#endif
        if (got != nullptr) {
            // Cuts off the zero padding, which would otherwise remain part of the string and spoil
            // paths built from it.
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        // ERANGE means the buffer was too small. A path of 200 characters fails at 128 bytes, then
        // fits in 256; other errors would not go away with more room.
        if (errno != ERANGE) {
            return {};
        }
        buffer_size *= 2;
    }
}

int fs_isatty(int descriptor)
{
#ifdef _WIN32
    return _isatty(descriptor);
#else
    return isatty(descriptor);
#endif
}

int fs_stat(const char *path, long *length, int *is_directory)
{
    return host_stat(path, length, is_directory);
}

hostdir_listing *fs_dir_open(const char *directory) { return hostdir_open(directory); }

// Null marks the end of the listing. The name is part of the entry and must not be freed by the
// caller.
const char *fs_dir_next_name(hostdir_listing *listing)
{
    const hostdir_entry *entry = hostdir_next(listing);
    return entry != nullptr ? entry->name : nullptr;
}

void fs_dir_close(hostdir_listing *listing) { hostdir_close(listing); }

// Raw host files for the file-system device.

struct raw_file {
    // Owned by the raw_file and closed by rawfile_close. rawfile_open fills the members by
    // position, so their order matters there.
    FILE *stream;
    std::string directory;
    bool has_directory;
    std::string name;
};

namespace {

// Without a directory the name is used as it is, relative to the current directory. The name
// itself must not be null.
std::string raw_path(const char *name, const char *directory)
{
    if (directory == nullptr) {
        return name;
    }
    std::string path = directory;
    path += path_separator();
    path += name;
    return path;
}

}  // namespace

raw_file *rawfile_open(const char *name, const char *directory, int mode)
{
    // Binary modes: the device hands over the file's bytes untranslated.
    static constexpr const char *modes[] = {"rb", "wb", "w+b", "a+b"};
    // The mode indexes the table above, so rawfile_mode must keep the same order and end with
    // append.
    if (name == nullptr || mode < 0 || mode > static_cast<int>(rawfile_mode::append)) {
        return nullptr;
    }
    std::string path = raw_path(name, directory);
    FILE *stream = std::fopen(path.c_str(), modes[mode]);
    if (stream == nullptr) {
        return nullptr;
    }
    auto *file = new raw_file{stream, {}, false, {}};
    // Splits the joined path, so a directory contained in the name counts as well.
    path_split(path.c_str(), &file->directory, &file->has_directory, &file->name);
    return file;
}

// Also releases the object, so the pointer must not be used afterwards. Null is ignored.
void rawfile_close(raw_file *file)
{
    if (file == nullptr) {
        return;
    }
    std::fclose(file->stream);
    delete file;
}

// A count smaller than asked for means the end of the file or an error; rawfile_error tells which.
size_t rawfile_read(raw_file *file, void *buffer, size_t count)
{
    return std::fread(buffer, 1, count, file->stream);
}

size_t rawfile_write(raw_file *file, const void *buffer, size_t count)
{
    return std::fwrite(buffer, 1, count, file->stream);
}

// Counts from the start of the file. For files opened for both reading and writing, C requires
// such a repositioning or a flush when changing from writing to reading.
int rawfile_seek(raw_file *file, long offset)
{
    return std::fseek(file->stream, offset, SEEK_SET) == 0 ? 0 : -1;
}

int rawfile_error(raw_file *file) { return std::ferror(file->stream); }

// Returns 0 when renamed, 3 when the host refused permission and 1 for other failures. The errno
// tests must come straight after fs_rename.
int rawfile_rename(const char *old_name, const char *new_name, const char *directory)
{
    std::string old_path = raw_path(old_name, directory);
    std::string new_path = raw_path(new_name, directory);
    if (fs_rename(old_path.c_str(), new_path.c_str()) == 0) {
        return 0;
    }
    // Both are refusals: a read-only directory answers EACCES on POSIX hosts.
    return fs_errno_is(fs_error::not_permitted) || fs_errno_is(fs_error::access_denied) ? 3 : 1;
}

// Success is 4 here, not 0 as in rawfile_rename, and each failure gives 1.
int rawfile_remove(const char *name, const char *directory)
{
    std::string path = raw_path(name, directory);
    return fs_unlink(path.c_str()) == 0 ? 4 : 1;
}
