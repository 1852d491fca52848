// What the parts of the file-system device share: the per-unit command and
// reply buffers with the unit's root and current directory, the sixteen
// channel records (one per secondary address, shared by the four units),
// and the operations each part offers the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/tape/tapeimage.h"

struct cbm_host_file;
struct hostdir_listing;
struct vdrive;

constexpr unsigned int FSDEVICE_FIRST_UNIT = 8;
constexpr int FSDEVICE_UNITS = 4;
// Command bytes stored at most; one more answers error 32.
constexpr int FSDEVICE_COMMAND_LIMIT = 258;
constexpr int FSDEVICE_BUFFER_SIZE = 259;

// Channel modes.
constexpr int FSDEVICE_MODE_WRITE = 0;
constexpr int FSDEVICE_MODE_READ = 1;
constexpr int FSDEVICE_MODE_APPEND = 2;
constexpr int FSDEVICE_MODE_DIRECTORY = 3;

// The DOS codes of the replies.
constexpr int FSDEVICE_OK = 0;
constexpr int FSDEVICE_FILES_SCRATCHED = 1;
constexpr int FSDEVICE_MEMORY_READ = 4;
constexpr int FSDEVICE_SYNTAX_ERROR = 30;
constexpr int FSDEVICE_SYNTAX_ERROR_31 = 31;
constexpr int FSDEVICE_LONG_LINE = 32;
constexpr int FSDEVICE_INVALID_NAME = 33;
constexpr int FSDEVICE_WRITE_FILE_OPEN = 60;
constexpr int FSDEVICE_FILE_NOT_FOUND = 62;
constexpr int FSDEVICE_FILE_EXISTS = 63;
constexpr int FSDEVICE_DOS_VERSION = 73;
constexpr int FSDEVICE_DIRECTORY_NOT_EMPTY = 80;
constexpr int FSDEVICE_PERMISSION_DENIED = 81;

struct fsdevice_unit {
    uint8_t command[FSDEVICE_BUFFER_SIZE];
    int command_length;
    int error_code;
    uint8_t reply[FSDEVICE_BUFFER_SIZE];
    int reply_length;
    int reply_position;
    // Both absolute and normalised; `current` is at or below `root`.
    std::string root;
    std::string current;
};

struct fsdevice_channel {
    cbm_host_file *file;
    hostdir_listing *listing;
    tape_image tape;     // name empty when no tape image is open
    unsigned int owner;  // the unit that opened the channel
    int mode;
    int type;  // of the parsed name; in a listing, of the current entry
    // The listing: the host directory, the PETSCII pattern (empty: every
    // entry), the host-file formats, the line being delivered.
    std::string directory;
    std::string pattern;
    int formats;
    std::vector<uint8_t> line;
    size_t line_position;
    int end;
    // File reads: the load address of a tape image's program, then the
    // one-byte read-ahead that lets the last byte carry end of file.
    uint8_t load_address[2];
    int load_address_left;
    int tape_has_program;
    uint8_t read_ahead;
    int read_ahead_valid;
};

struct fsdevice_state_record {
    fsdevice_unit units[FSDEVICE_UNITS];
    fsdevice_channel channels[16];
    // Set while the device's own "cd" stores a directory key: the root stays.
    int changing_directory;
};

extern fsdevice_state_record fsdevice_state;

// The unit of a bus context, or NULL for none outside 8 to 11.
fsdevice_unit *fsdevice_unit_of(const vdrive *drive);
// The unit's root and current directory, made from its key on first use.
fsdevice_unit &fsdevice_unit_at(unsigned int unit);
// The host-file format bits of the unit's keys.
int fsdevice_formats(unsigned int unit);
int fsdevice_save_formats(unsigned int unit);
// Stores a directory at or below the root as the unit's key and current
// directory, leaving the root alone: 0 or -1.
int fsdevice_change_directory(unsigned int unit, const std::string &path);

// Sets the unit's reply: a non-zero code does not replace a pending one
// other than 0 and 73.
void fsdevice_error(vdrive *drive, int code);

// The host's refusal of the last call (either kind of permission error).
int fsdevice_host_refused();
// The rule-1 ASCII form of PETSCII text, byte by byte.
std::string fsdevice_to_ascii(const std::string &petscii);
// The host path of a plain name in a directory.
std::string fsdevice_host_path(const std::string &directory, const std::string &name);

// The listing of channel 0 and its lines.
int fsdevice_open_directory(vdrive *drive, fsdevice_channel &channel, const std::string &petscii,
                            const std::string &ascii, int mode, unsigned int secondary);
void fsdevice_directory_next_entry(fsdevice_channel &channel);
int fsdevice_read_directory(fsdevice_channel &channel, uint8_t *byte);
// 1 when a PETSCII name matches a listing pattern.
int fsdevice_pattern_matches(const std::string &pattern, const std::string &name);

// 1 when a host name made from a bus name may be used for a raw file: one
// plain name of the directory, and no directory.
int fsdevice_raw_name_usable(const std::string &directory, const std::string &ascii);

// Files: a tape image's first program or a raw or P00 host file.
int fsdevice_open_file(vdrive *drive, fsdevice_channel &channel, const std::string &petscii,
                       const std::string &ascii, int mode, int type);
int fsdevice_read_file(fsdevice_channel &channel, uint8_t *byte);

// Runs the unit's collected command: its DOS code.
int fsdevice_execute_command(vdrive *drive);
