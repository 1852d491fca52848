/*
 * Opens, removes and renames host files by their CBM name. Each entry point turns PETSCII names
 * into ASCII with to_ascii and leaves the host work to the rawfile functions. Only opening
 * resolves wildcards, through first_matching_file, and it alone accepts a name already in host
 * form. The opened stream ends up in a new cbm_host_file, marked raw, that the caller receives;
 * null names are turned away before conversion.
 */
#include "storage/fsdevice/rawhostfile.h"

#include <string>

#include "core/util.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/petscii.h"

namespace {

std::string to_ascii(const char *name)
{
    // The conversion works in place, byte for byte, so the copy keeps its length. The name must
    // not be null.
    std::string ascii = name;
    petscii_convert_string(ascii.data(), PETSCII_TO_ASCII);
    return ascii;
}

bool has_wildcards(const std::string &name)
{
    return name.find_first_of("*?") != std::string::npos;
}

// The first regular file of the directory whose name matches the pattern;
// "." and "..", which every host lists first and "*" matches, and other
// directories are no candidates. Empty when nothing matches.
std::string first_matching_file(const std::string &pattern, const char *directory)
{
    hostdir_listing *listing = fs_dir_open(directory != nullptr ? directory : ".");
    if (listing == nullptr) {
        return {};
    }
    std::string found;
    while (const char *entry = fs_dir_next_name(listing)) {
        const std::string name = entry;
        if (!cbm_host_name_matches(pattern, name)) {
            continue;
        }
        long length = 0;
        int is_directory = 1;
        if (fs_stat(cbm_host_path(name, directory).c_str(), &length, &is_directory) == 0 &&
            !is_directory) {
            found = name;
            break;
        }
    }
    fs_dir_close(listing);
    return found;
}

}  // namespace

cbm_host_file *raw_host_file_open(const char *name, const char *directory, int mode, int type)
{
    if (name == nullptr) {
        return nullptr;
    }
    const bool host_name = (mode & CBM_HOST_FILE_HOST_NAME) != 0;
    std::string ascii = host_name ? std::string(name) : to_ascii(name);
    if (has_wildcards(ascii)) {
        ascii = first_matching_file(ascii, directory);
        if (ascii.empty()) {
            return nullptr;
        }
    }
    // Only the low four bits of mode go on to the raw file; the host-name flag has been read
    // above.
    raw_file *stream = rawfile_open(ascii.c_str(), directory, mode & 0x0F);
    if (stream == nullptr) {
        return nullptr;
    }
    auto *file = new cbm_host_file;
    // The record keeps the name asked for, so after a wildcard open it holds the pattern. Names
    // stored here are PETSCII, hence the conversion back of a host name.
    file->name = name;
    if (host_name) {
        petscii_convert_string(file->name.data(), PETSCII_FROM_ASCII);
    }
    file->type = type;
    file->format = CBM_HOST_FILE_RAW;
    file->stream = stream;
    return file;
}

int raw_host_file_remove(const char *name, const char *directory)
{
    if (name == nullptr) {
        return CBM_HOST_FILE_FAILED;
    }
    return rawfile_remove(to_ascii(name).c_str(), directory);
}

int raw_host_file_rename(const char *old_name, const char *new_name, const char *directory)
{
    if (old_name == nullptr || new_name == nullptr) {
        return CBM_HOST_FILE_FAILED;
    }
    const std::string new_ascii = to_ascii(new_name);
    // A host rename replaces a file of the new name on some hosts: the other
    // file would be lost.
    if (cbm_host_name_exists(new_ascii, directory)) {
        return CBM_HOST_FILE_EXISTS;
    }
    return rawfile_rename(to_ascii(old_name).c_str(), new_ascii.c_str(), directory);
}
