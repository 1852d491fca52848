/*
 * Keeps CBM files in host files that start with a header holding a magic and the CBM name, while
 * the host name carries a shortened form, a type letter and a number. As shortening loses
 * information, files are looked up by their headers: p00_find walks the directory and returns a
 * host name, which opening, removing and renaming then act on, unless p00_open is handed a host
 * name directly. Creating and renaming also derive a new host name and count its number up until
 * it is free.
 */
#include "storage/fsdevice/p00.h"

#include <cstdio>
#include <cstring>

#include "core/util.h"
#include "storage/fsdevice/cbmhostfile.h"

namespace {

constexpr char MAGIC[8] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0};
constexpr int NAME_OFFSET = 8;
constexpr int NAME_BYTES = 16;
// The position of a letter is its file type number: "P" is at 2, so type 2 gives ".P00". Both
// directions of the conversion rest on this order.
constexpr char TYPE_LETTERS[] = "DSPUR";
// .P00 and 98 more numbers for files of the same DOS name.
constexpr int LAST_NUMBER = 98;

using header_bytes = uint8_t[P00_HEADER_SIZE];

void build_header(header_bytes header, const char *name)
{
    std::memset(header, 0, P00_HEADER_SIZE);
    std::memcpy(header, MAGIC, sizeof MAGIC);
    // strncpy fills a short name up to 16 bytes with 0 but adds no terminator to one of 16 or
    // more, so the field must be read with a length limit.
    std::strncpy(reinterpret_cast<char *>(header + NAME_OFFSET), name, NAME_BYTES);
}

bool has_magic(const header_bytes header) { return std::memcmp(header, MAGIC, sizeof MAGIC) == 0; }

// The header's CBM name up to its first 0 byte.
std::string header_name(const header_bytes header)
{
    const auto *name = reinterpret_cast<const char *>(header + NAME_OFFSET);
    return std::string(name, strnlen(name, NAME_BYTES));
}

bool read_header(raw_file *stream, header_bytes header)
{
    return rawfile_seek(stream, 0) == 0 &&
           rawfile_read(stream, header, P00_HEADER_SIZE) == P00_HEADER_SIZE && has_magic(header);
}

// The first free host name from `first` on, counting its last two
// characters up from 00 to 98; empty when every one is taken.
std::string free_host_name(std::string name, const char *directory)
{
    // The name must end in "00" on entry. Once "98" is found taken, n is 99 and the search gives
    // up, so at most 99 names are tried.
    for (int n = 1; cbm_host_name_exists(name, directory); ++n) {
        if (n > LAST_NUMBER) {
            return {};
        }
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02i", n);
        name.replace(name.size() - 2, 2, digits);
    }
    return name;
}

bool is_vowel(char c) { return std::strchr("AEIOU", c) != nullptr && c != 0; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Removes, from the end down to position `first`, each character the test
// accepts, until the name has 8 characters; true when it has.
template <typename Test>
bool remove_from_end(std::string &name, size_t first, Test test)
{
    // i is lowered right after the comparison, so the character at `first` is tested too. Erasing
    // at i moves just characters already tested, so none is skipped.
    for (size_t i = name.size(); i-- > first && name.size() > 8;) {
        if (test(name[i])) {
            name.erase(i, 1);
        }
    }
    return name.size() <= 8;
}

}  // namespace

int p00_type_of_host_name(const std::string &host_name)
{
    const size_t dot = host_name.rfind('.');
    if (dot == std::string::npos || host_name.size() - dot != 4) {
        return -1;
    }
    // Clearing bit 5 makes lower case letters upper case. It also turns a space into 0, which
    // strchr would find at the end of TYPE_LETTERS and report as type 5; the test for 0 prevents
    // that.
    const char letter = static_cast<char>(host_name[dot + 1] & 0xDF);
    const char *found = letter != 0 ? std::strchr(TYPE_LETTERS, letter) : nullptr;
    const char d1 = host_name[dot + 2], d2 = host_name[dot + 3];
    if (found == nullptr || d1 < '0' || d1 > '9' || d2 < '0' || d2 > '9') {
        return -1;
    }
    return static_cast<int>(found - TYPE_LETTERS);
}

// Removes underscores, then vowels, then letters of either kind, from the end and no further than
// needed. "INTERNATIONAL" loses A, O, I, A and E and becomes "INTRNTNL". What still exceeds 8
// characters, such as a long run of digits, is cut off.
void p00_shorten(std::string &name)
{
    if (name.size() <= 8 || remove_from_end(name, 0, [](char c) { return c == '_'; })) {
        return;
    }
    size_t first_vowel = 0;
    while (first_vowel < name.size() && !is_vowel(name[first_vowel])) {
        ++first_vowel;
    }
    if (remove_from_end(name, first_vowel, is_vowel) || remove_from_end(name, 0, is_letter)) {
        return;
    }
    name.resize(8);
}

// Letters become upper case, digits stay, a space or "-" becomes "_" and other characters vanish,
// "_" itself included. "MY GAME-2!" turns into "MY_GAME_2" and is shortened to "MY_GAME2".
// Different CBM names can thus meet in one host name; the number at its end keeps them apart.
std::string p00_dos_name(const char *name, int length)
{
    std::string dos;
    for (int i = 0; i < length && name[i] != 0; ++i) {
        const char c = name[i];
        if (c == ' ' || c == '-') {
            dos += '_';
        } else if (c >= 'a' && c <= 'z') {
            dos += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            dos += c;
        }
    }
    if (dos.empty()) {
        dos += '_';
    }
    p00_shorten(dos);
    return dos;
}

std::string p00_host_name(const char *name, int type)
{
    std::string host = p00_dos_name(name, static_cast<int>(strnlen(name, NAME_BYTES)));
    host += '.';
    // A type outside 0 to 4 gets no letter; the resulting ".00" is no P00 name, so p00_open
    // refuses it before creating a file.
    if (type >= 0 && type <= 4) {
        host += TYPE_LETTERS[type];
    }
    host += "00";
    return host;
}

// Gives the host name of the first file, in directory order, whose header name matches, or an
// empty string. The test of the host name comes first and spares opening files of other kinds.
std::string p00_find(const char *pattern, const char *directory)
{
    if (pattern == nullptr) {
        return {};
    }
    hostdir_listing *listing = fs_dir_open(directory != nullptr ? directory : ".");
    if (listing == nullptr) {
        return {};
    }
    std::string found;
    while (const char *entry = fs_dir_next_name(listing)) {
        const std::string host_name = entry;
        if (p00_type_of_host_name(host_name) < 0) {
            continue;
        }
        raw_file *stream = rawfile_open(host_name.c_str(), directory, CBM_HOST_FILE_READ);
        if (stream == nullptr) {
            continue;
        }
        header_bytes header;
        const bool valid = read_header(stream, header);
        rawfile_close(stream);
        if (!valid) {
            continue;
        }
        // The header pads with 0 bytes, the compare with $A0.
        std::string name(reinterpret_cast<const char *>(header + NAME_OFFSET), NAME_BYTES);
        for (char &c : name) {
            if (c == 0) {
                c = static_cast<char>(0xA0);
            }
        }
        if (cbm_host_name_matches(pattern, name)) {
            found = host_name;
            break;
        }
    }
    fs_dir_close(listing);
    return found;
}

cbm_host_file *p00_open(const char *name, const char *directory, int mode, int type)
{
    if (name == nullptr) {
        return nullptr;
    }
    const int stream_mode = mode & 0x0F;
    if (stream_mode > CBM_HOST_FILE_APPEND) {
        return nullptr;
    }
    std::string host_name;
    if ((mode & CBM_HOST_FILE_HOST_NAME) != 0) {
        host_name = name;
    } else if (stream_mode == CBM_HOST_FILE_WRITE) {
        // Writing does not look for a file of the same CBM name but takes a fresh host name. When
        // every number is taken the name is empty and is refused below.
        host_name = free_host_name(p00_host_name(name, type), directory);
    } else {
        host_name = p00_find(name, directory);
    }
    // A name that is no P00 name has no type: such a file is never taken
    // for a P00 file, and none is written under such a name.
    const int host_type = host_name.empty() ? -1 : p00_type_of_host_name(host_name);
    if (host_type < 0) {
        return nullptr;
    }
    raw_file *stream = rawfile_open(host_name.c_str(), directory, stream_mode);
    if (stream == nullptr) {
        return nullptr;
    }
    header_bytes header;
    bool valid;
    if (stream_mode == CBM_HOST_FILE_WRITE) {
        build_header(header, name);
        valid = rawfile_seek(stream, 0) == 0 &&
                rawfile_write(stream, header, P00_HEADER_SIZE) == P00_HEADER_SIZE;
    } else {
        // The seek after the header lets a write follow the read.
        valid = read_header(stream, header) && rawfile_seek(stream, P00_HEADER_SIZE) == 0;
    }
    if (!valid) {
        rawfile_close(stream);
        return nullptr;
    }
    auto *file = new cbm_host_file;
    file->name = header_name(header);
    file->type = host_type;
    file->format = CBM_HOST_FILE_P00;
    file->stream = stream;
    return file;
}

int p00_remove(const char *name, const char *directory)
{
    const std::string host_name = p00_find(name, directory);
    if (host_name.empty()) {
        return CBM_HOST_FILE_FAILED;
    }
    return rawfile_remove(host_name.c_str(), directory);
}

namespace {

// Writes the 26 header bytes over the start of the file, keeping the rest.
bool rewrite_header(const std::string &path, const header_bytes header)
{
    // "r+b" opens an existing file without emptying it, so the data behind the header survives;
    // "wb" would lose it.
    FILE *f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) {
        return false;
    }
    bool written = std::fseek(f, 0, SEEK_SET) == 0 &&
                   std::fwrite(header, 1, P00_HEADER_SIZE, f) == P00_HEADER_SIZE;
    // Buffered bytes may reach the file only at the close, so its result counts. fclose stands
    // first so that a failed write still closes the file.
    written = std::fclose(f) == 0 && written;
    return written;
}

bool read_header_of(const std::string &host_name, const char *directory, header_bytes header)
{
    raw_file *stream = rawfile_open(host_name.c_str(), directory, CBM_HOST_FILE_READ);
    if (stream == nullptr) {
        return false;
    }
    const bool valid = read_header(stream, header);
    rawfile_close(stream);
    return valid;
}

}  // namespace

int p00_rename(const char *old_name, const char *new_name, const char *directory)
{
    if (old_name == nullptr || new_name == nullptr) {
        return CBM_HOST_FILE_FAILED;
    }
    // A match stops the rename even when it is the file being renamed, so giving a file its own
    // name answers that it exists.
    if (!p00_find(new_name, directory).empty()) {
        return CBM_HOST_FILE_EXISTS;
    }
    const std::string old_host = p00_find(old_name, directory);
    const int type = old_host.empty() ? -1 : p00_type_of_host_name(old_host);
    if (type < 0) {
        return CBM_HOST_FILE_FAILED;
    }
    // The new host name is found before anything changes, and the old
    // header goes back when the host rename fails: a failed rename leaves
    // the file as it was.
    const std::string new_host = free_host_name(p00_host_name(new_name, type), directory);
    header_bytes old_header;
    if (new_host.empty() || !read_header_of(old_host, directory, old_header)) {
        return CBM_HOST_FILE_FAILED;
    }
    const std::string old_path = cbm_host_path(old_host, directory);
    header_bytes new_header;
    build_header(new_header, new_name);
    // A failed write may have changed part of the header, so the old bytes are put back here too.
    if (!rewrite_header(old_path, new_header)) {
        rewrite_header(old_path, old_header);
        return CBM_HOST_FILE_FAILED;
    }
    const int renamed = rawfile_rename(old_host.c_str(), new_host.c_str(), directory);
    if (renamed != CBM_HOST_FILE_DONE) {
        rewrite_header(old_path, old_header);
    }
    return renamed;
}
