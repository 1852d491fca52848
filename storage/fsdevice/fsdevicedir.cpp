// The "$" listing of the file-system device: a host directory at or below
// the unit's root delivered as the lines of a BASIC program, one per file
// the host-file layer opens, in the layout of a drive's directory listing.
#include <algorithm>
#include <cctype>

#include "core/util.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/fsdevice/fsdevice.h"
#include "storage/fsdevice/fsdeviceinternal.h"
#include "storage/fsdevice/fspath.h"
#include "storage/petscii.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"

namespace {

constexpr int NAME_WIDTH = 16;
// An entry's line up to its terminating 0, counted from the link.
constexpr size_t ENTRY_LINE_LENGTH = 31;

void append(std::vector<uint8_t> &line, const std::string &text)
{
    line.insert(line.end(), text.begin(), text.end());
}

void pad(std::vector<uint8_t> &line, size_t from, size_t width)
{
    while (line.size() - from < width) {
        line.push_back(' ');
    }
}

std::string to_petscii(std::string text)
{
    for (char &c : text) {
        c = static_cast<char>(petscii_from_ascii_char(static_cast<uint8_t>(c)));
    }
    return text;
}

// The listing's directory: the named one at or below the unit's current
// directory, or the current directory itself for an empty name.
hostdir_listing *open_listing(const fsdevice_unit &u, const std::string &name, std::string *path)
{
    if (fspath_join_within(u.root, u.current, name, path) != 0) {
        return nullptr;
    }
    return fs_dir_open(path->c_str());
}

void header_line(fsdevice_channel &c, const std::string &name)
{
    c.line = {0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12, '"'};
    const size_t start = c.line.size();
    append(c.line, to_petscii(name));
    pad(c.line, start, NAME_WIDTH);
    append(c.line, "\" TAVO ");
    c.line.push_back(0);
    c.line_position = 0;
}

void blocks_free_line(fsdevice_channel &c)
{
    c.line = {0x01, 0x01, 0x00, 0x00};
    append(c.line, "BLOCKS FREE.");
    c.line.insert(c.line.end(), 13, ' ');
    c.line.insert(c.line.end(), 3, 0);
    c.line_position = 0;
    c.end = 1;
}

void entry_line(fsdevice_channel &c, const std::string &cbm_name, long blocks, bool directory,
                bool writable)
{
    c.line = {0x01, 0x01, static_cast<uint8_t>(blocks & 0xFF), static_cast<uint8_t>(blocks >> 8)};
    for (long limit : {10L, 100L, 1000L}) {
        if (blocks < limit) {
            c.line.push_back(' ');
        }
    }
    c.line.push_back('"');
    const size_t start = c.line.size();
    append(c.line, cbm_name);
    c.line.push_back('"');
    pad(c.line, start, NAME_WIDTH + 1);
    if (directory) {
        append(c.line, " DIR");
    } else {
        c.line.push_back(blocks == 0 ? '*' : ' ');
        if (c.type >= DOS_FILE_DEL && c.type <= DOS_FILE_REL) {
            append(c.line, dos_file_type_name(c.type));
        }
    }
    if (!writable) {
        c.line.push_back('<');
    }
    pad(c.line, 0, ENTRY_LINE_LENGTH);
    c.line.push_back(0);
    c.line_position = 0;
}

}  // namespace

int fsdevice_pattern_matches(const std::string &pattern, const std::string &name)
{
    size_t p = 0, n = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '*') {
            if (p + 1 == pattern.size()) {
                return 1;
            }
            // Skip up to the first character equal to the one after "*".
            while (n < name.size() && name[n] != pattern[p + 1]) {
                ++n;
            }
            ++p;
            continue;
        }
        if (n >= name.size() || (pattern[p] != '?' && pattern[p] != name[n])) {
            return 0;
        }
        ++p;
        ++n;
    }
    return n == name.size() ? 1 : 0;
}

int fsdevice_open_directory(vdrive *drive, fsdevice_channel &c, const std::string &petscii,
                            const std::string &ascii, int mode, unsigned int secondary)
{
    if (secondary != 0 || mode != FSDEVICE_MODE_READ) {
        fsdevice_error(drive, FSDEVICE_WRITE_FILE_OPEN);
        return SERIAL_READ_TIMEOUT;
    }
    const fsdevice_unit &u = fsdevice_unit_at(drive->unit);
    // Both copies have one byte per character, so a position in one is the
    // same in the other; the pattern is matched against CBM names (PETSCII),
    // the directory is a host name (ASCII).
    const std::string host = ascii.c_str();
    const size_t slash = host.rfind('/');
    const size_t tail = slash == std::string::npos ? 0 : slash + 1;
    std::string directory = host;
    c.pattern.clear();
    if (host.find_first_of("*?", tail) != std::string::npos) {
        c.pattern = petscii.substr(tail, host.size() - tail);
        directory = slash == std::string::npos ? std::string() : host.substr(0, slash);
    }
    std::string path;
    c.listing = open_listing(u, directory, &path);
    if (c.listing == nullptr) {
        std::transform(directory.begin(), directory.end(), directory.begin(), [](char ch) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        });
        c.listing = open_listing(u, directory, &path);
    }
    if (c.listing == nullptr) {
        fsdevice_error(drive, FSDEVICE_FILE_NOT_FOUND);
        return SERIAL_READ_TIMEOUT;
    }
    c.mode = FSDEVICE_MODE_DIRECTORY;
    c.directory = path;
    c.formats = fsdevice_formats(drive->unit);
    c.end = 0;
    header_line(c, directory.empty() ? fsdevice_get_path(drive->unit) : directory);
    return SERIAL_OK;
}

void fsdevice_directory_next_entry(fsdevice_channel &c)
{
    while (const char *entry = fs_dir_next_name(c.listing)) {
        const std::string name = entry;
        // The served directory's own entries: "." is no file, ".." may lie
        // above the root.
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = fsdevice_host_path(c.directory, name);
        long length = 0;
        int is_directory = 0;
        const bool known = fs_stat(path.c_str(), &length, &is_directory) == 0;
        std::string cbm_name;
        if (known && is_directory) {
            // Listed wherever raw host names are, on every host.
            if ((c.formats & CBM_HOST_FILE_RAW) == 0) {
                continue;
            }
            cbm_name = to_petscii(name);
            length = 0;
        } else {
            cbm_host_file *file =
                cbm_host_file_open(name.c_str(), c.directory.c_str(), c.formats,
                                   CBM_HOST_FILE_READ | CBM_HOST_FILE_HOST_NAME, DOS_FILE_PRG);
            if (file == nullptr) {
                continue;
            }
            cbm_name = file->name;
            c.type = file->type;
            cbm_host_file_close(file);
        }
        if (!c.pattern.empty() && !fsdevice_pattern_matches(c.pattern, cbm_name)) {
            continue;
        }
        const long blocks = known ? std::min((length + 253) / 254, 65535L) : 0;
        entry_line(c, cbm_name, blocks, known && is_directory,
                   fs_access(path.c_str(), FS_ACCESS_WRITE) == 0);
        return;
    }
    blocks_free_line(c);
}

int fsdevice_read_directory(fsdevice_channel &c, uint8_t *byte)
{
    if (c.line_position >= c.line.size()) {
        if (c.end) {
            *byte = 0xC7;
            return SERIAL_EOF;
        }
        fsdevice_directory_next_entry(c);
    }
    *byte = c.line[c.line_position++];
    return c.line_position == c.line.size() && c.end ? SERIAL_EOF : SERIAL_OK;
}
