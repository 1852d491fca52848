// CBM files kept as P00 host files: a 26-byte header ("C64File", a 0 byte,
// the 16-byte CBM name padded with 0 bytes, a 0 byte and the REL record
// length), then the file's bytes. The host name is an 8.3 name made from the
// CBM name, its extension the type letter and a number 00 to 98.
#pragma once

#include <string>

struct cbm_host_file;

constexpr int P00_HEADER_SIZE = 26;

cbm_host_file *p00_open(const char *name, const char *directory, int mode, int type);
// The host name of the first P00 file whose CBM name matches the pattern;
// empty when there is none.
std::string p00_find(const char *pattern, const char *directory);
// CBM_HOST_FILE_REMOVED or _FAILED.
int p00_remove(const char *name, const char *directory);
// CBM_HOST_FILE_DONE, _FAILED, _EXISTS or _NO_PERMISSION.
int p00_rename(const char *old_name, const char *new_name, const char *directory);

// The CBM type a host name's extension gives (".P00" a PRG), or -1 when the
// name is no P00 name.
int p00_type_of_host_name(const std::string &host_name);
// The first host name for a new file: the DOS name of the first 16
// characters, ".", the type letter and "00".
std::string p00_host_name(const char *name, int type);
// At most 8 characters: letters, digits and "_".
std::string p00_dos_name(const char *name, int length);
void p00_shorten(std::string &name);
