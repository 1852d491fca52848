/*
 * Connects the serial bus to host directories: each callback finds the unit's record from the
 * drive, masks the secondary address to four bits and works on that channel's record. Channels 0
 * to 14 carry files, listings and tape images, while channel 15 collects command bytes that run
 * only on flush. Outcomes are turned into a reply text per unit, which reads of channel 15 hand
 * out byte by byte. The settings, roots and channel records are static state, and the channels are
 * shared by the units, so an open channel remembers its owner.
 */
#include "storage/fsdevice/fsdevice.h"

#include <algorithm>
#include <cstring>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/storage.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/fsdevice/fsdeviceinternal.h"
#include "storage/fsdevice/fspath.h"
#include "storage/petscii.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"

// One set of channel records serves every unit, while root, current directory, command and reply
// are held per unit.
fsdevice_state_record fsdevice_state = {};

namespace {

// The keys of units 8 to 11.
int convert_p00[FSDEVICE_UNITS] = {1, 1, 1, 1};
// Owned copies made by str_assign_copy; an entry is null until its key is set and again after
// shutdown.
char *directories[FSDEVICE_UNITS];
// Same values as the defaults in the key table below, so they also hold for a device used before
// its keys are registered.
int save_p00[FSDEVICE_UNITS] = {1, 1, 1, 0};
int hide_cbm_files[FSDEVICE_UNITS];

bool unit_valid(unsigned int unit)
{
    return unit >= FSDEVICE_FIRST_UNIT && unit < FSDEVICE_FIRST_UNIT + FSDEVICE_UNITS;
}

// Callers check the unit first: the subtraction is unsigned, so unit 7 would wrap to a huge index.
unsigned int index_of(unsigned int unit) { return unit - FSDEVICE_FIRST_UNIT; }

const char *directory_key(unsigned int index)
{
    return directories[index] != nullptr ? directories[index] : "";
}

// Moves root and current directory together, so the current one can't be left outside a new root.
void place_root(unsigned int index)
{
    fsdevice_unit &u = fsdevice_state.units[index];
    u.root = fspath_absolute(directory_key(index), fs_current_dir());
    u.current = u.root;
}

int set_convert_p00(int value, int unit)
{
    convert_p00[index_of(static_cast<unsigned int>(unit))] = value;
    return 0;
}

int set_save_p00(int value, int unit)
{
    save_p00[index_of(static_cast<unsigned int>(unit))] = value;
    return 0;
}

int set_hide_cbm_files(int value, int unit)
{
    const unsigned int index = index_of(static_cast<unsigned int>(unit));
    // Hiding raw files leaves P00 files only: without them nothing is left.
    if (value != 0 && convert_p00[index] == 0) {
        return -1;
    }
    hide_cbm_files[index] = value;
    return 0;
}

int set_directory(const char *value, int unit)
{
    const unsigned int index = index_of(static_cast<unsigned int>(unit));
    str_assign_copy(&directories[index], value != nullptr ? value : "");
    // The device's own move passes a path already joined within the root, so only the current
    // directory follows and the root keeps its place.
    if (fsdevice_state.changing_directory) {
        fsdevice_state.units[index].current = directory_key(index);
    } else {
        // Set from outside the device: a new root.
        place_root(index);
    }
    return 0;
}

// The number n names the key, picks the array slot n - 8 and is handed to the setter as its unit:
// 9 gives "FSDevice9Dir", stored in directories[1].
#define FSDEVICE_UNIT_KEYS(n)                                                                      \
    resource_int("FSDevice" #n "ConvertP00", 1, &convert_p00[n - 8], set_convert_p00, n),          \
        resource_string("FSDevice" #n "Dir", ".", &directories[n - 8], set_directory, n),          \
        resource_int("FSDevice" #n "SaveP00", n == 11 ? 0 : 1, &save_p00[n - 8], set_save_p00, n), \
        resource_int("FSDevice" #n "HideCBMFiles", 0, &hide_cbm_files[n - 8], set_hide_cbm_files,  \
                     n)

const resource_declaration resources[] = {
    FSDEVICE_UNIT_KEYS(8),  FSDEVICE_UNIT_KEYS(9), FSDEVICE_UNIT_KEYS(10),
    FSDEVICE_UNIT_KEYS(11), RESOURCE_END,
};

int directory_option(const char *argument, int unit)
{
    std::string directory = argument;
    // The separator is added to whatever was typed, so "games" is stored as "games" plus the
    // platform's separator.
    directory += path_separator();
    fsdevice_set_directory(directory.c_str(), static_cast<unsigned int>(unit));
    return 0;
}

#define FSDEVICE_UNIT_OPTION(n)                                                                    \
    cmdline_call_arg("-fs" #n, directory_option, n, "<name>",                                      \
                     "Use <name> as directory for file system device #" #n)

const cmdline_option options[] = {
    FSDEVICE_UNIT_OPTION(8),
    FSDEVICE_UNIT_OPTION(9),
    FSDEVICE_UNIT_OPTION(10),
    FSDEVICE_UNIT_OPTION(11),
    CMDLINE_END,
};

// A tape image counts as open while its name is set; the other two kinds are known by their
// pointers.
bool channel_in_use(const fsdevice_channel &c)
{
    return c.file != nullptr || c.listing != nullptr || !c.tape.name.empty();
}

// Lets go of whatever the channel holds; 0, or 2 when it held nothing its
// mode closes.
int release_channel(fsdevice_channel &c)
{
    int status = SERIAL_OK;
    if (c.mode == FSDEVICE_MODE_DIRECTORY) {
        if (c.listing == nullptr) {
            status = SERIAL_READ_TIMEOUT;
        }
        fs_dir_close(c.listing);
    } else if (!c.tape.name.empty()) {
        tape_image_close(&c.tape);
    } else if (c.file != nullptr) {
        cbm_host_file_close(c.file);
    } else {
        status = SERIAL_READ_TIMEOUT;
    }
    // Resetting the record frees the channel for the next open. It has to follow the closing
    // above, which still needs the pointers.
    c = {};
    return status;
}

// Another unit's channel: the records are shared, so a unit reaching a
// secondary address another unit holds is refused, and leaves it alone.
bool held_by_other(const fsdevice_channel &c, const vdrive *drive)
{
    return channel_in_use(c) && c.owner != drive->unit;
}

void set_reply_text(fsdevice_unit &u, const std::string &text)
{
    // Longer text is cut to the buffer. No terminator is stored, so readers must go by
    // reply_length.
    const size_t n = std::min<size_t>(text.size(), FSDEVICE_BUFFER_SIZE);
    std::memcpy(u.reply, text.data(), n);
    u.reply_length = static_cast<int>(n);
}

int fsdevice_read_error_channel(vdrive *drive, uint8_t *byte)
{
    fsdevice_unit &u = *fsdevice_unit_of(drive);
    // A reply can be empty before anything was reported or after a memory read of no bytes; the OK
    // text then takes its place, so there is a byte to return.
    if (u.reply_length == 0) {
        fsdevice_error(drive, FSDEVICE_OK);
    }
    *byte = u.reply[u.reply_position++];
    // The last byte goes out with the end-of-file status, and an OK reply is queued behind it. A
    // three-byte reply gives OK, OK, end of file, and the next read starts on the OK text. This
    // also clears the stored error, so that new ones can be recorded.
    if (u.reply_position >= u.reply_length) {
        fsdevice_error(drive, FSDEVICE_OK);
        return SERIAL_EOF;
    }
    return SERIAL_OK;
}

int fsdevice_command_write(vdrive *drive, uint8_t byte)
{
    fsdevice_unit &u = *fsdevice_unit_of(drive);
    // The buffer is never written past its limit: a byte too many is refused and those collected
    // before it stay.
    if (u.command_length >= FSDEVICE_COMMAND_LIMIT) {
        fsdevice_error(drive, FSDEVICE_LONG_LINE);
        return SERIAL_READ_TIMEOUT;
    }
    u.command[u.command_length++] = byte;
    return SERIAL_OK;
}

}  // namespace

// The callbacks use the null result as their guard against a missing drive or a unit out of range.
fsdevice_unit *fsdevice_unit_of(const vdrive *drive)
{
    if (drive == nullptr || !unit_valid(drive->unit)) {
        return nullptr;
    }
    return &fsdevice_unit_at(drive->unit);
}

fsdevice_unit &fsdevice_unit_at(unsigned int unit)
{
    const unsigned int index = index_of(unit);
    // An empty root marks a unit whose directory hasn't been placed yet, so it is placed on first
    // use. The unit number must be valid here.
    if (fsdevice_state.units[index].root.empty()) {
        place_root(index);
    }
    return fsdevice_state.units[index];
}

// The forms in which existing files are looked for. With the default settings both bits are set (2
// + 1 = 3); hiding raw files leaves 2.
int fsdevice_formats(unsigned int unit)
{
    const unsigned int index = index_of(unit);
    int formats = 0;
    if (convert_p00[index] != 0) {
        formats |= CBM_HOST_FILE_P00;
    }
    if (hide_cbm_files[index] == 0) {
        formats |= CBM_HOST_FILE_RAW;
    }
    return formats;
}

// New files get exactly one form, unlike lookups, which may allow both.
int fsdevice_save_formats(unsigned int unit)
{
    return save_p00[index_of(unit)] != 0 ? CBM_HOST_FILE_P00 : CBM_HOST_FILE_RAW;
}

int fsdevice_change_directory(unsigned int unit, const std::string &path)
{
    const std::string key = str_format("FSDevice%dDir", unit);
    // The flag tells set_directory that the device itself is moving. It must be cleared again on
    // either path, or the next directory set from outside would not become a new root.
    fsdevice_state.changing_directory = 1;
    // Without its keys (a device driven on its own) the unit still moves.
    const int result = resource_get_type(key.c_str()) < 0
                           ? set_directory(path.c_str(), static_cast<int>(unit))
                           : resource_set_value(key.c_str(), path.c_str());
    fsdevice_state.changing_directory = 0;
    return result < 0 ? -1 : 0;
}

void fsdevice_error(vdrive *drive, int code)
{
    fsdevice_unit &u = *fsdevice_unit_of(drive);
    // The first error stays until an OK replaces it: with a "not found" pending, a later "file
    // exists" is dropped. The version text is no error and may be overwritten, whereas a pending
    // memory reply is kept like an error.
    if (code != FSDEVICE_OK && u.error_code != FSDEVICE_OK &&
        u.error_code != FSDEVICE_DOS_VERSION) {
        return;
    }
    u.error_code = code;
    if (code == FSDEVICE_MEMORY_READ) {
        // The length is clamped to the reply buffer, and the bytes are copied as they are, since
        // memory contents are not text.
        const int n = std::clamp(drive->mem_read_length, 0, FSDEVICE_BUFFER_SIZE);
        std::memcpy(u.reply, drive->mem_read_reply, static_cast<size_t>(n));
        u.reply_length = n;
    } else {
        const char *text =
            code == FSDEVICE_DOS_VERSION ? "TAVO FS DRIVER V2.0" : dos_error_text(code);
        // The code has at least two digits, so code 1 gives a reply beginning "01," and ending in
        // ",00,00" and a carriage return.
        set_reply_text(u, str_format("%02d,%s,00,00\r", code, text));
        if (code != FSDEVICE_OK && code != FSDEVICE_DOS_VERSION) {
            log_print_message(LOG_DEFAULT, "Fsdevice: ERR = %02d, %s", code, text);
        }
    }
    // A new reply is read from its start, even when the previous one was only partly read.
    u.reply_position = 0;
}

// Judges by the error the last host call left behind, so callers clear it before the call they
// want to ask about.
int fsdevice_host_refused()
{
    return fs_errno_is(fs_error::access_denied) || fs_errno_is(fs_error::not_permitted);
}

std::string fsdevice_to_ascii(const std::string &petscii)
{
    std::string ascii = petscii;
    for (char &c : ascii) {
        c = static_cast<char>(petscii_to_ascii_char(static_cast<uint8_t>(c), 0));
    }
    return ascii;
}

std::string fsdevice_host_path(const std::string &directory, const std::string &name)
{
    return cbm_host_path(name, directory.c_str());
}

int fsdevice_resources_init() { return resource_register_table(resources); }

int fsdevice_cmdline_options_init() { return cmdline_register_table(options); }

void fsdevice_resources_shutdown()
{
    // Channels are closed before the state is wiped, as wiping it first would lose their files,
    // listings and tape images. The emptied roots are placed anew on next use.
    for (fsdevice_channel &c : fsdevice_state.channels) {
        if (channel_in_use(c)) {
            release_channel(c);
        }
    }
    for (char *&directory : directories) {
        str_assign_copy(&directory, nullptr);
    }
    fsdevice_state = {};
}

void fsdevice_set_directory(const char *directory, unsigned int unit)
{
    if (!unit_valid(unit)) {
        log_print_message(LOG_DEFAULT, "Invalid unit number %d.", unit);
        return;
    }
    // Going through the key runs set_directory with the flag clear, which is what makes the
    // directory a root.
    resource_set_by_format("FSDevice%dDir", directory, unit);
}

const char *fsdevice_get_path(unsigned int unit)
{
    if (!unit_valid(unit)) {
        log_print_error(LOG_DEFAULT, "fsdevice_get_path() called with invalid device %d.", unit);
        return nullptr;
    }
    return directory_key(index_of(unit));
}

int fsdevice_attach_to_bus(unsigned int unit, const char *name)
{
    if (!unit_valid(unit) ||
        serial_device_register(unit, name, fsdevice_read_channel, fsdevice_write_channel,
                               fsdevice_open_channel, fsdevice_close_channel,
                               fsdevice_flush_channel, nullptr) != 0) {
        return 1;
    }
    vdrive *drive = attach_get_vdrive(unit);
    if (drive == nullptr) {
        return 0;
    }
    // Memory reads answer from a 1541's ROM.
    drive->geometry = VDRIVE_GEOMETRY_1541;
    // An error still waiting to be read survives attaching again; otherwise the version text
    // becomes the first reply.
    const fsdevice_unit *u = fsdevice_unit_of(drive);
    if (u != nullptr && (u->error_code == FSDEVICE_OK || u->error_code == FSDEVICE_DOS_VERSION)) {
        fsdevice_error(drive, FSDEVICE_DOS_VERSION);
    }
    return 0;
}

int fsdevice_open_channel(vdrive *drive, const uint8_t *name, unsigned int length,
                          unsigned int secondary)
{
    if (fsdevice_unit_of(drive) == nullptr) {
        return SERIAL_READ_TIMEOUT;
    }
    // Only the low four bits choose the channel, so 0x62 means channel 2.
    secondary &= 0x0F;
    fsdevice_channel &c = fsdevice_state.channels[secondary];
    // Any channel that is not free: a host file, a listing or a tape image.
    if (channel_in_use(c)) {
        return SERIAL_READ_TIMEOUT;
    }
    // Text given when opening channel 15 is the start of a command, or all of it, and waits for
    // the flush. The limit can't be left again within this loop, so the last status tells whether
    // any byte was refused.
    if (secondary == 15) {
        int status = SERIAL_OK;
        for (unsigned int i = 0; i < length; ++i) {
            status = fsdevice_command_write(drive, name[i]);
        }
        return status;
    }
    dos_parse_record parse;
    parse.name = name;
    parse.length = length;
    parse.secondary = secondary;
    if (dos_parse_name(&parse) != 0) {
        return SERIAL_READ_TIMEOUT;
    }
    const std::string petscii = parse.parsed;
    const std::string ascii = fsdevice_to_ascii(petscii);
    c.type = parse.type;
    const int mode = parse.mode == 1   ? FSDEVICE_MODE_WRITE
                     : parse.mode == 2 ? FSDEVICE_MODE_APPEND
                                       : FSDEVICE_MODE_READ;
    // The "$" is looked for in the name as sent, not in the parsed one. Both forms of the name are
    // passed on.
    const int status = name[0] == '$'
                           ? fsdevice_open_directory(drive, c, petscii, ascii, mode, secondary)
                           : fsdevice_open_file(drive, c, petscii, ascii, mode, parse.type);
    if (status != SERIAL_OK) {
        // The type was stored before the open, so a failed one resets the whole record.
        c = {};
        return status;
    }
    // Set only once the open succeeded; from here on other units are refused this channel until it
    // is closed.
    c.owner = drive->unit;
    fsdevice_error(drive, FSDEVICE_OK);
    return SERIAL_OK;
}

int fsdevice_close_channel(vdrive *drive, unsigned int secondary)
{
    if (fsdevice_unit_of(drive) == nullptr) {
        return SERIAL_READ_TIMEOUT;
    }
    secondary &= 0x0F;
    if (secondary == 15) {
        // Closing the command channel drops an unread reply or error but leaves the other channels
        // open.
        fsdevice_error(drive, FSDEVICE_OK);
        return SERIAL_OK;
    }
    fsdevice_channel &c = fsdevice_state.channels[secondary];
    if (held_by_other(c, drive)) {
        return SERIAL_READ_TIMEOUT;
    }
    return release_channel(c);
}

int fsdevice_read_channel(vdrive *drive, uint8_t *byte, unsigned int secondary)
{
    if (fsdevice_unit_of(drive) == nullptr) {
        return SERIAL_READ_TIMEOUT;
    }
    secondary &= 0x0F;
    if (secondary == 15) {
        return fsdevice_read_error_channel(drive, byte);
    }
    fsdevice_channel &c = fsdevice_state.channels[secondary];
    if (!channel_in_use(c) || held_by_other(c, drive)) {
        return SERIAL_READ_TIMEOUT;
    }
    if (c.mode == FSDEVICE_MODE_DIRECTORY) {
        return fsdevice_read_directory(c, byte);
    }
    if (c.mode == FSDEVICE_MODE_READ) {
        return fsdevice_read_file(c, byte);
    }
    // A channel opened for writing or appending can't be read.
    return SERIAL_READ_TIMEOUT;
}

int fsdevice_write_channel(vdrive *drive, uint8_t byte, unsigned int secondary)
{
    if (fsdevice_unit_of(drive) == nullptr) {
        return SERIAL_READ_TIMEOUT;
    }
    secondary &= 0x0F;
    if (secondary == 15) {
        return fsdevice_command_write(drive, byte);
    }
    fsdevice_channel &c = fsdevice_state.channels[secondary];
    // Listings and tape images have no host file, so the null check turns writes to them away.
    if (held_by_other(c, drive) || c.file == nullptr ||
        (c.mode != FSDEVICE_MODE_WRITE && c.mode != FSDEVICE_MODE_APPEND)) {
        return SERIAL_READ_TIMEOUT;
    }
    return cbm_host_file_write(c.file, &byte, 1) == 1 ? SERIAL_OK : SERIAL_READ_TIMEOUT;
}

void fsdevice_flush_channel(vdrive *drive, unsigned int secondary)
{
    fsdevice_unit *u = fsdevice_unit_of(drive);
    if (u == nullptr || (secondary & 0x0F) != 15 || u->command_length == 0) {
        return;
    }
    fsdevice_error(drive, fsdevice_execute_command(drive));
    // Cleared only after the command has run, since it is read straight from this buffer; the next
    // command then starts at its beginning.
    u->command_length = 0;
}
