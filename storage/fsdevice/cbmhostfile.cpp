/*
 * Finds and handles host files in either form by trying the P00 routines first and the raw ones
 * only if those came back without success. A successful open yields one heap record owning its
 * stream, which the read, write and error calls go through until close frees both. Nothing is kept
 * between calls, so remove and rename work from names alone.
 */
#include "storage/fsdevice/cbmhostfile.h"

#include "core/util.h"
#include "storage/fsdevice/p00.h"
#include "storage/fsdevice/rawhostfile.h"
#include "storage/vdrive/vdrivecommand.h"

std::string cbm_host_path(const std::string &name, const char *directory)
{
    // Only a null directory leaves the name alone; an empty one still puts the separator in front
    // of it.
    if (directory == nullptr) {
        return name;
    }
    std::string path = directory;
    path += path_separator();
    path += name;
    return path;
}

int cbm_host_name_exists(const std::string &name, const char *directory)
{
    return fs_access(cbm_host_path(name, directory).c_str(), FS_ACCESS_EXISTS) == 0 ? 1 : 0;
}

// Both sides are padded to the same fixed length first, because the compare takes no lengths.
int cbm_host_name_matches(const std::string &pattern, const std::string &name)
{
    const std::string p = dos_name_padded(reinterpret_cast<const uint8_t *>(pattern.data()),
                                          static_cast<int>(pattern.size()));
    const std::string n = dos_name_padded(reinterpret_cast<const uint8_t *>(name.data()),
                                          static_cast<int>(name.size()));
    return dos_name_matches(reinterpret_cast<const uint8_t *>(p.data()),
                            reinterpret_cast<const uint8_t *>(n.data()));
}

cbm_host_file *cbm_host_file_open(const char *name, const char *directory, int formats, int mode,
                                  int type)
{
    if (name == nullptr) {
        return nullptr;
    }
    // These strings live for the whole function because name and directory may point into them
    // until the opens below return.
    std::string split_directory;
    std::string split_name;
    if ((mode & CBM_HOST_FILE_HOST_NAME) != 0 && directory == nullptr) {
        bool has_directory = false;
        path_split(name, &split_directory, &has_directory, &split_name);
        name = split_name.c_str();
        // Without a directory part the pointer stays null, so the name alone is used as the path.
        if (has_directory) {
            directory = split_directory.c_str();
        }
    }
    cbm_host_file *file = nullptr;
    if ((formats & CBM_HOST_FILE_P00) != 0) {
        file = p00_open(name, directory, mode, type);
    }
    if (file == nullptr && (formats & CBM_HOST_FILE_RAW) != 0) {
        file = raw_host_file_open(name, directory, mode, type);
    }
    return file;
}

// Ends the record's life together with its stream, so the pointer must not be used afterwards;
// null is accepted.
void cbm_host_file_close(cbm_host_file *file)
{
    if (file == nullptr) {
        return;
    }
    rawfile_close(file->stream);
    delete file;
}

namespace {

bool has_stream(const cbm_host_file *file)
{
    return file != nullptr && file->stream != nullptr &&
           (file->format == CBM_HOST_FILE_RAW || file->format == CBM_HOST_FILE_P00);
}

}  // namespace

size_t cbm_host_file_read(cbm_host_file *file, void *buffer, size_t count)
{
    return has_stream(file) ? rawfile_read(file->stream, buffer, count) : 0;
}

size_t cbm_host_file_write(cbm_host_file *file, const void *bytes, size_t count)
{
    return has_stream(file) ? rawfile_write(file->stream, bytes, count) : 0;
}

int cbm_host_file_error(cbm_host_file *file)
{
    return has_stream(file) ? rawfile_error(file->stream) : 0;
}

int cbm_host_file_remove(const char *name, const char *directory, int formats)
{
    int result = CBM_HOST_FILE_FAILED;
    if ((formats & CBM_HOST_FILE_P00) != 0) {
        result = p00_remove(name, directory);
    }
    // Failure also covers "not found", so only then may a raw file of that name be meant.
    if (result == CBM_HOST_FILE_FAILED && (formats & CBM_HOST_FILE_RAW) != 0) {
        result = raw_host_file_remove(name, directory);
    }
    return result;
}

int cbm_host_file_rename(const char *old_name, const char *new_name, const char *directory,
                         int formats)
{
    int result = CBM_HOST_FILE_FAILED;
    if ((formats & CBM_HOST_FILE_P00) != 0) {
        result = p00_rename(old_name, new_name, directory);
    }
    // An "exists" or "no permission" result from the P00 attempt is final: going on to the raw
    // form could rename a different file and hide the reason.
    if (result == CBM_HOST_FILE_FAILED && (formats & CBM_HOST_FILE_RAW) != 0) {
        result = raw_host_file_rename(old_name, new_name, directory);
    }
    return result;
}
