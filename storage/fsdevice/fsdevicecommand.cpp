// The DOS commands of the file-system device, collected on channel 15: memory
// read, directory changes and creation, scratch and rename. Every path a
// command names stays at or below the unit's root; the process's current
// directory is never changed.
#include <string>

#include "core/util.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/fsdevice/fsdeviceinternal.h"
#include "storage/fsdevice/fspath.h"
#include "storage/fsdevice/p00.h"
#include "storage/fsdevice/rawhostfile.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"

namespace {

// Octal: full access for owner and group, none for others, before the host applies its own mask.
constexpr int NEW_DIRECTORY_MODE = 0770;

// A command split at its first ":" into word and argument.
struct command_parts {
    std::string word;
    std::string argument;
    bool has_argument = false;
};

command_parts split(const std::string &text)
{
    command_parts parts;
    const size_t colon = text.find(':');
    // Without a colon the position is npos, and the word becomes the whole text. "R:NEW=OLD" gives
    // "R" and "NEW=OLD"; later colons stay in the argument.
    parts.word = text.substr(0, colon);
    if (colon != std::string::npos) {
        parts.argument = text.substr(colon + 1);
        parts.has_argument = true;
    }
    return parts;
}

bool starts_with(const std::string &text, const char *start)
{
    // A text shorter than the start compares unequal, so no length check is needed.
    return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

// The formats a command may reach a file in: raw files need a plain host
// name of a file (the existing one) or of the directory (the new one); P00
// files carry any CBM name in their header.
int formats_for(unsigned int unit, const std::string &existing, const std::string *new_name)
{
    int formats = fsdevice_formats(unit);
    if (!fsdevice_raw_name_usable(fsdevice_unit_at(unit).current, fsdevice_to_ascii(existing)) ||
        (new_name != nullptr && !fspath_is_plain_name(fsdevice_to_ascii(*new_name)))) {
        // Takes away the raw bit only. If P00 is switched off as well, no format is left and the
        // command ends as "not found".
        formats &= ~CBM_HOST_FILE_RAW;
    }
    return formats;
}

int change_directory(unsigned int unit, const std::string &argument)
{
    if (argument.empty()) {
        return FSDEVICE_SYNTAX_ERROR;
    }
    const fsdevice_unit &u = fsdevice_unit_at(unit);
    std::string target;
    // The join is checked against the root before the host is asked, so a path leading out of it
    // reads as "not found".
    if (fspath_join_within(u.root, u.current, argument, &target) != 0) {
        return FSDEVICE_FILE_NOT_FOUND;
    }
    long length = 0;
    int is_directory = 0;
    // Cleared so that a refusal left over from an earlier call isn't taken for the result of this
    // one.
    fs_errno_clear();
    if (fs_stat(target.c_str(), &length, &is_directory) != 0) {
        return fsdevice_host_refused() ? FSDEVICE_PERMISSION_DENIED : FSDEVICE_FILE_NOT_FOUND;
    }
    // A plain file passes the stat, so the directory flag is tested before the unit moves there.
    if (!is_directory || fsdevice_change_directory(unit, target) != 0) {
        return FSDEVICE_FILE_NOT_FOUND;
    }
    return FSDEVICE_OK;
}

int make_directory(unsigned int unit, const std::string &argument)
{
    if (argument.empty()) {
        return FSDEVICE_SYNTAX_ERROR;
    }
    const fsdevice_unit &u = fsdevice_unit_at(unit);
    std::string target;
    if (fspath_join_within(u.root, u.current, argument, &target) != 0) {
        return FSDEVICE_FILE_NOT_FOUND;
    }
    fs_errno_clear();
    if (fs_mkdir(target.c_str(), NEW_DIRECTORY_MODE) == 0) {
        return FSDEVICE_OK;
    }
    // The host's reason picks the reply: a name already taken, a refusal, a missing parent
    // directory, and a syntax error for the rest.
    if (fs_errno_is(fs_error::exists)) {
        return FSDEVICE_FILE_EXISTS;
    }
    if (fsdevice_host_refused()) {
        return FSDEVICE_PERMISSION_DENIED;
    }
    return fs_errno_is(fs_error::not_found) ? FSDEVICE_FILE_NOT_FOUND : FSDEVICE_SYNTAX_ERROR_31;
}

int remove_directory(unsigned int unit, const std::string &argument)
{
    if (argument.empty()) {
        return FSDEVICE_SYNTAX_ERROR;
    }
    const fsdevice_unit &u = fsdevice_unit_at(unit);
    std::string target;
    // The unit's own directory and those holding it stay: the unit would
    // serve a directory that no longer exists.
    if (fspath_join_within(u.root, u.current, argument, &target) != 0 ||
        fspath_is_within(u.current, target)) {
        return FSDEVICE_FILE_NOT_FOUND;
    }
    fs_errno_clear();
    if (fs_rmdir(target.c_str()) == 0) {
        return FSDEVICE_OK;
    }
    // Every failure other than a refusal is reported as "not empty", including a directory that
    // doesn't exist.
    return fsdevice_host_refused() ? FSDEVICE_PERMISSION_DENIED : FSDEVICE_DIRECTORY_NOT_EMPTY;
}

// "/:name" changes into a directory, "/:name,xxxx,c" creates one.
int partition_command(unsigned int unit, const command_parts &ascii)
{
    if (!ascii.has_argument || ascii.argument.empty()) {
        return FSDEVICE_SYNTAX_ERROR;
    }
    const size_t comma = ascii.argument.find(',');
    if (comma == std::string::npos) {
        return change_directory(unit, ascii.argument);
    }
    const std::string options = ascii.argument.substr(comma + 1);
    // The part after the first comma must be four characters, a comma and "c": "games,0100,c"
    // leaves "0100,c", six long with the comma at index 4. The four characters themselves are not
    // checked.
    if (options.size() != 6 || options[4] != ',' || options[5] != 'c') {
        return FSDEVICE_SYNTAX_ERROR;
    }
    return make_directory(unit, ascii.argument.substr(0, comma));
}

// Removed: 1. Nothing removed: 81 when the host refused a removal, else 62.
int scratch(unsigned int unit, const std::string &name)
{
    if (name.empty()) {
        return FSDEVICE_SYNTAX_ERROR;
    }
    const std::string &directory = fsdevice_unit_at(unit).current;
    const int formats = formats_for(unit, name, nullptr);
    bool refused = false;
    if ((formats & CBM_HOST_FILE_P00) != 0) {
        // The CBM name is in the P00 header, so the host name has to be found first and the file
        // removed under that.
        const std::string host_name = p00_find(name.c_str(), directory.c_str());
        if (!host_name.empty()) {
            fs_errno_clear();
            if (rawfile_remove(host_name.c_str(), directory.c_str()) == CBM_HOST_FILE_REMOVED) {
                return FSDEVICE_FILES_SCRATCHED;
            }
            // The refusal is remembered rather than returned, because a raw file of the same name
            // may still be removable.
            refused = fsdevice_host_refused();
        }
    }
    if ((formats & CBM_HOST_FILE_RAW) != 0) {
        fs_errno_clear();
        if (raw_host_file_remove(name.c_str(), directory.c_str()) == CBM_HOST_FILE_REMOVED) {
            return FSDEVICE_FILES_SCRATCHED;
        }
        refused = refused || fsdevice_host_refused();
    }
    return refused ? FSDEVICE_PERMISSION_DENIED : FSDEVICE_FILE_NOT_FOUND;
}

// "R:new=old".
int rename_file(unsigned int unit, const std::string &argument)
{
    const size_t equals = argument.find('=');
    // Both names must be present. In "NEW=OLD" the sign is at 3, giving "NEW" and "OLD"; the split
    // is at the first "=", so the old name may contain another.
    if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) {
        return FSDEVICE_SYNTAX_ERROR;
    }
    const std::string new_name = argument.substr(0, equals);
    const std::string old_name = argument.substr(equals + 1);
    const int formats = formats_for(unit, old_name, &new_name);
    switch (cbm_host_file_rename(old_name.c_str(), new_name.c_str(),
                                 fsdevice_unit_at(unit).current.c_str(), formats)) {
    case CBM_HOST_FILE_DONE:
        return FSDEVICE_OK;
    case CBM_HOST_FILE_EXISTS:
        return FSDEVICE_FILE_EXISTS;
    case CBM_HOST_FILE_NO_PERMISSION:
        return FSDEVICE_PERMISSION_DENIED;
    default:
        return FSDEVICE_FILE_NOT_FOUND;
    }
}

}  // namespace

// Returns a code and leaves reporting it to the flush. The tests run in order, exact words before
// single letters.
int fsdevice_execute_command(vdrive *drive)
{
    const unsigned int unit = drive->unit;
    const fsdevice_unit &u = fsdevice_unit_at(unit);
    int length = u.command_length;
    while (length > 0 && u.command[length - 1] == '\r') {
        --length;
    }
    const std::string petscii(reinterpret_cast<const char *>(u.command),
                              static_cast<size_t>(length));
    std::string ascii = fsdevice_to_ascii(petscii);
    // Leading spaces are dropped from the ASCII form only; text made up of spaces alone becomes
    // empty and ends as a syntax error.
    ascii.erase(0, ascii.find_first_not_of(' '));
    // Both forms are split because command words and host paths are taken from the ASCII one,
    // while scratch and rename need the CBM names unconverted.
    const command_parts pet = split(petscii);
    const command_parts asc = split(ascii);

    // Tested on the unconverted bytes, since an address and a count follow the letters and
    // conversion could change them.
    if (starts_with(petscii, "M-R")) {
        const auto byte = [&](size_t i) {
            return i < petscii.size() ? static_cast<uint8_t>(petscii[i]) : 0u;
        };
        // The address comes low byte first: $00 $C0 $02 after "M-R" asks for 2 bytes from $C000.
        // Bytes that were not sent count as 0.
        vdrive_memory_read(drive, byte(3) | (byte(4) << 8), static_cast<int>(byte(5)));
        return FSDEVICE_MEMORY_READ;
    }
    if (asc.word == "cd") {
        return change_directory(unit, asc.argument);
    }
    // $5F is the left arrow in PETSCII; it goes up one directory, and the join still holds the
    // unit at its root.
    if (pet.word == "CD\x5F") {
        return change_directory(unit, "..");
    }
    if (starts_with(ascii, "/")) {
        return partition_command(unit, asc);
    }
    if (asc.word == "md") {
        return make_directory(unit, asc.argument);
    }
    // Has to come before the test for "r" below, which would take "rd" for a rename.
    if (asc.word == "rd") {
        return remove_directory(unit, asc.argument);
    }
    if (asc.word == "ui") {
        return FSDEVICE_DOS_VERSION;
    }
    // The first letter is enough, so "S0:NAME" and "SCRATCH:NAME" both get here, provided there is
    // a colon.
    if (starts_with(asc.word, "s") && pet.has_argument) {
        return scratch(unit, pet.argument);
    }
    if (starts_with(asc.word, "r") && pet.has_argument) {
        return rename_file(unit, pet.argument);
    }
    return FSDEVICE_SYNTAX_ERROR;
}
