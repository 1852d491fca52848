// The DOS command language of the virtual drive, its error channel, and the
// file-name syntax, error texts, file-type names and name matching shared
// with the other devices that speak CBM DOS.
#pragma once

#include <cstdint>
#include <string>

struct vdrive;

// File types of a parsed name and of a directory entry's bits 0-2.
constexpr int DOS_FILE_DEL = 0;
constexpr int DOS_FILE_SEQ = 1;
constexpr int DOS_FILE_PRG = 2;
constexpr int DOS_FILE_USR = 3;
constexpr int DOS_FILE_REL = 4;

struct dos_parse_record {
    // Input.
    const uint8_t *name = nullptr;
    unsigned int length = 0;
    unsigned int secondary = 0;
    // Output.
    std::string parsed;
    int parsed_length = 0;
    int mode = 0;  // 0 read, 1 write, 2 append
    int type = 0;  // 0 none, else a DOS file type
    int record_length = 0;
};

// 0 or a DOS error code.
int dos_parse_name(dos_parse_record *p);
const char *dos_error_text(int code);
// NULL above 5.
const char *dos_file_type_name(int type);
int dos_name_has_wildcards(const uint8_t *name, int length);
int dos_name_matches(const uint8_t *pattern, const uint8_t *name);
// 16 bytes: the first min(length, 16) bytes, the rest $A0.
std::string dos_name_padded(const uint8_t *bytes, int length);

// 0 or -1. Type 1531 is a tape image.
int image_create(const char *file_name, unsigned int type);

// Runs one command; its DOS code.
int vdrive_execute_command(vdrive *drive, const uint8_t *bytes, unsigned int length);
void vdrive_error_set(vdrive *drive, int code, int track, int sector);
// Fills the drive's memory-read reply with `count` bytes from `address` of
// the drive's memory as its format's DOS ROM shows it (count 0 or above 128:
// 128 bytes).
void vdrive_memory_read(vdrive *drive, unsigned int address, int count);
void vdrive_command_init();
