// Small shared services: strings, paths, whole-file load and save, line
// reading, little-endian dwords, a thin layer over the host file system and
// the raw host files of the file-system device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

// Strings.
std::string str_concat(std::initializer_list<std::string_view> parts);
std::string str_replace_all(std::string_view text, std::string_view pattern,
                            std::string_view replacement);
// 0 and the value, or -1 when the text holds no number (see util.cpp).
int str_to_long(const char *text, const char **end, int base, long *value);
void str_trim_spaces(std::string &s);
void str_trim_spaces(char *s);
// NULL frees the variable; a value equal to the current one returns -1 and
// changes nothing; otherwise the variable gets a new copy (mem_strdup), 0.
int str_assign_copy(char **variable, const char *value);
int str_check_nonempty(const char *s);
const char *str_after_newline(const char *text);
const char *str_line_start(const char *text, const char *position);

// Paths, split at the last host separator.
void path_split(const char *path, std::string *directory, bool *has_directory, std::string *name);
void path_add_extension(std::string &name, const char *extension);
std::string path_with_extension(const char *name, const char *extension);
const char *path_get_extension(const char *name);
// The host's path separator: '\\' on Windows, '/' on POSIX hosts.
char path_separator();

// Files.
enum : int { LOAD_FILE_SKIP_ADDRESS = 1, LOAD_FILE_ALLOW_SHORT = 2 };
int load_file(const char *name, uint8_t *buffer, size_t size, int flags);
int save_file(const char *name, const void *data, size_t size);
// For tests: save_file writes only this many more bytes in all, failing
// past them as on a full disk; a negative count ends the simulation.
void save_file_simulate_full_disk(long long bytes_left);
long file_length(FILE *stream);
int file_read_line(char *buffer, int size, FILE *stream);
int file_read_dwords_le(FILE *stream, uint32_t *array, size_t length_bytes);
int file_write_dwords_le(FILE *stream, const uint32_t *array, size_t length_bytes);
void store_dword_le(uint8_t *memory, uint32_t value);
int file_is_readable(const char *name);

// Host file system.
enum : int { FS_ACCESS_EXISTS = 0, FS_ACCESS_EXECUTE = 1, FS_ACCESS_WRITE = 2, FS_ACCESS_READ = 4 };
enum class fs_error : int {
    not_permitted = 0,
    exists = 1,
    access_denied = 2,
    not_found = 3,
    out_of_range = 4
};
int fs_access(const char *path, int mode);
int fs_chdir(const char *path);
// The mode is the new directory's permissions on POSIX hosts; Windows has none.
int fs_mkdir(const char *path, int mode);
int fs_rmdir(const char *path);
int fs_unlink(const char *path);
int fs_rename(const char *old_path, const char *new_path);
int fs_errno_is(fs_error error_class);
// Forgets the last host error, so that a later test sees only newer ones.
void fs_errno_clear();
// The current directory; empty on an error.
std::string fs_current_dir();
int fs_isatty(int descriptor);
constexpr int fs_max_path() { return 259; }
int fs_stat(const char *path, long *length, int *is_directory);

struct hostdir_listing;
hostdir_listing *fs_dir_open(const char *directory);
const char *fs_dir_next_name(hostdir_listing *listing);
void fs_dir_close(hostdir_listing *listing);

// Raw host files for the file-system device.
struct raw_file;
enum class rawfile_mode : int { read = 0, write = 1, read_write = 2, append = 3 };
raw_file *rawfile_open(const char *name, const char *directory, int mode);
void rawfile_close(raw_file *file);
size_t rawfile_read(raw_file *file, void *buffer, size_t count);
size_t rawfile_write(raw_file *file, const void *buffer, size_t count);
int rawfile_seek(raw_file *file, long offset);
int rawfile_error(raw_file *file);
int rawfile_rename(const char *old_name, const char *new_name, const char *directory);
int rawfile_remove(const char *name, const char *directory);
