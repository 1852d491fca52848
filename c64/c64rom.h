// The C64's system ROMs: KERNAL, BASIC and character generator, loaded by
// name through the system-file search, the KERNAL revision check and the
// patches between KERNAL revisions, and the machine's ROM-set operations.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Power-up pattern into RAM, then KERNAL, BASIC and character ROM by the
// names of their keys; enables loading for the ROM-name setters. 0 or -1.
int mem_load_roms();
// 0 or -1; nothing (0) until mem_load_roms enabled loading.
int mem_load_kernal(const char *name);
int mem_load_basic(const char *name);
int mem_load_chargen(const char *name);
// Back to the state before the first mem_load_roms (machine shutdown).
void mem_roms_shutdown();

// Checks of a KERNAL or BASIC image put in place from outside a ROM load
// (a snapshot): their sums and, for the KERNAL, a patch to the chosen
// revision. -1 only when a KERNAL patch was attempted and failed.
int mem_kernal_check();
int mem_basic_check();

// One run of bytes that differ between the KERNAL revisions $00, $03, $43
// and $64, by group in that order; a group without bytes is not known.
struct kernal_patch_row {
    uint16_t address;
    uint16_t count;
    const uint8_t *bytes[4];
};

// Patches the KERNAL, in the ROM image and in the image the CPU executes,
// to the revision named by the text (decimal, or "sx"). NULL or empty: 0.
int patch_rom(const char *revision);
// The same with another table of differences.
int patch_rom_with_table(const char *revision, std::span<const kernal_patch_row> table);

// The ROM-set operations of the user interface over the machine's ROM keys.
int c64_romset_file_load(const char *name);
int c64_romset_file_save(const char *name);
std::string c64_romset_file_list();
int c64_romset_archive_item_create(const char *name);
