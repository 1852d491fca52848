// CBM files kept as plain host files: the host name is the CBM name in
// ASCII, the bytes are the file's bytes.
#pragma once

struct cbm_host_file;

// A name with "*" or "?" opens the first regular host file that matches it.
cbm_host_file *raw_host_file_open(const char *name, const char *directory, int mode, int type);
// CBM_HOST_FILE_REMOVED or _FAILED.
int raw_host_file_remove(const char *name, const char *directory);
// CBM_HOST_FILE_DONE, _EXISTS (the new name is taken), _NO_PERMISSION or _FAILED.
int raw_host_file_rename(const char *old_name, const char *new_name, const char *directory);
