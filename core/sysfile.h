// System files (ROMs, keymaps, palettes) found along the search path of the
// key "Directory", and the size rules shared by every ROM loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

int sysfile_init(const char *machine_name);
void sysfile_shutdown();
int sysfile_register_resources();
int sysfile_register_options();
void sysfile_free_resources();

// Opens a system file found on the search path; full_path receives the path
// found (or is cleared). NULL when missing.
FILE *sysfile_open(const char *name, std::string *full_path, const char *mode);
int sysfile_locate(const char *name, std::string *full_path);
// Bytes loaded, or -1.
int sysfile_load_rom(const char *name, uint8_t *buffer, int minimum, int maximum);
// The full path of the first element of the path where the name is
// accessible with the mode; empty when none.
std::string search_path_find(const char *name, const char *search_path, int access_mode);
