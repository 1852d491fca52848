// Host files that each hold one CBM file, as a raw file (the host file's
// bytes and name are the CBM file's) or as a P00 file (a 26-byte header with
// the CBM name, then the bytes). P00 is tried first, raw second, as the
// caller's format bits allow. Failures are results only; nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct raw_file;

// Format bits.
constexpr int CBM_HOST_FILE_RAW = 1;
constexpr int CBM_HOST_FILE_P00 = 2;

// Modes: the low four bits choose the host stream mode, bit 4 says the name
// is a host name rather than a CBM name.
constexpr int CBM_HOST_FILE_READ = 0;
constexpr int CBM_HOST_FILE_WRITE = 1;
constexpr int CBM_HOST_FILE_UPDATE = 2;
constexpr int CBM_HOST_FILE_APPEND = 3;
constexpr int CBM_HOST_FILE_HOST_NAME = 0x10;

// Results of remove and rename.
constexpr int CBM_HOST_FILE_DONE = 0;
constexpr int CBM_HOST_FILE_FAILED = 1;  // also: not found
constexpr int CBM_HOST_FILE_EXISTS = 2;
constexpr int CBM_HOST_FILE_NO_PERMISSION = 3;
constexpr int CBM_HOST_FILE_REMOVED = 4;

struct cbm_host_file {
    std::string name;  // CBM name, PETSCII
    int type = 0;      // 0 DEL, 1 SEQ, 2 PRG, 3 USR, 4 REL
    int format = 0;    // CBM_HOST_FILE_RAW or CBM_HOST_FILE_P00
    raw_file *stream = nullptr;
};

// The directory may be NULL: the name alone is the host path then. With
// bit 4 and no directory a host name is split into directory and name.
cbm_host_file *cbm_host_file_open(const char *name, const char *directory, int formats, int mode,
                                  int type);
void cbm_host_file_close(cbm_host_file *file);
size_t cbm_host_file_read(cbm_host_file *file, void *buffer, size_t count);
size_t cbm_host_file_write(cbm_host_file *file, const void *bytes, size_t count);
int cbm_host_file_error(cbm_host_file *file);
// CBM_HOST_FILE_REMOVED or CBM_HOST_FILE_FAILED.
int cbm_host_file_remove(const char *name, const char *directory, int formats);
// CBM_HOST_FILE_DONE, _FAILED, _EXISTS or _NO_PERMISSION.
int cbm_host_file_rename(const char *old_name, const char *new_name, const char *directory,
                         int formats);

// Shared by the two forms.
// The host path of a name in a directory (NULL: the name alone).
std::string cbm_host_path(const std::string &name, const char *directory);
// 1 when a host file or directory of that name exists.
int cbm_host_name_exists(const std::string &name, const char *directory);
// The CBM wildcard compare: pattern and name laid into 16 bytes padded with
// $A0, "?" matching any byte and "*" the rest.
int cbm_host_name_matches(const std::string &pattern, const std::string &name);
