// ROM sets: a choice of ROM images stored as the values of the keys that
// name them. A ROM-set file (".trm") holds one set as key lines; a ROM-set
// archive (".tqa") holds named entries, each a list of key lines. Only keys
// whose companion flag key "Romset<key>" is non-zero belong to a saved set.
#pragma once

#include <string>

void romset_init();
int romset_register_resources();
void romset_free_resources();

// 0 all lines valid, 1 some line invalid (the others still apply), -1 no
// file. The file is found along the system-file search path.
int romset_load_file(const char *name);
// `keys` is a NULL-terminated list of key names. 0 or -1.
int romset_save_file(const char *name, const char *const *keys);
// The selected keys as lines ending in CR LF.
std::string romset_format_keys(const char *const *keys);

// 0, or -1 when the file cannot be opened or does not parse. With
// `activate`, the first entry read is applied afterwards.
int romset_archive_load(const char *name, int activate);
int romset_archive_save(const char *name);
std::string romset_archive_to_text();
int romset_archive_save_entry(const char *file_name, const char *entry_name);
// Creates the entry, or empties an existing one, and stores the current
// value of each listed key.
int romset_archive_add_entry(const char *entry_name, const char *const *keys);
// Sets the keys of the entry; -1 when there is no such entry.
int romset_archive_activate(const char *entry_name);
int romset_archive_delete_entry(const char *entry_name);
int romset_archive_count();
// NULL outside 0 to count - 1.
const char *romset_archive_entry_name(int index);
void romset_archive_clear();
