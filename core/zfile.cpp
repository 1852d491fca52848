#include "core/zfile.h"

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crc32.h"
#include "core/log.h"
#include "core/util.h"
#include "services/platform.h"

namespace {

enum class zfile_type : int {
    plain = 0,
    gzip = 1,
    bzip2 = 2,
    archive = 3,
    zipcode = 4,
    lynx = 5,
    tzx = 6,
};

struct zfile_entry {
    std::string temporary_name;  // empty: the source file was opened directly
    std::string source_name;
    bool writable;
    FILE *stream;
    zfile_type type;
    int close_action;
    std::string request;
    // The unpacked copy as it was opened: only a changed copy is packed back.
    uint32_t crc;
    long long length;
};

// How an archive program takes the names of members after the archive's.
// A name from an archive listing is outside input: it must reach the
// program as that one member's name, never as an option or a pattern.
enum class member_naming {
    // Taken literally after the end-of-options marker.
    literal,
    // Patterns whose wildcard characters (and a leading '-', as options are
    // read after the archive name too) are escaped with a backslash.
    escaped,
    // Patterns without an escape: a member holding a wildcard character
    // cannot be named and is passed over.
    unescapable,
};

struct archive_program {
    const char *program;
    const char *list_option;
    const char *extract_option;
    const char *suffix;
    const char *header;  // column header of the member names, or none
    member_naming naming;
    const char *wildcards;  // characters the program matches in member names
};

constexpr archive_program archive_programs[] = {
    {"unzip", "-l", "-p", ".zip", "Name", member_naming::escaped, "*?[]\\"},
    {"lha", "lv", "pq", ".lzh", nullptr, member_naming::unescapable, "*?"},
    {"lha", "lv", "pq", ".lha", nullptr, member_naming::unescapable, "*?"},
    {"gtar", "-tf", "-xOf", ".tar", nullptr, member_naming::literal, ""},
    {"tar", "-tf", "-xOf", ".tar", nullptr, member_naming::literal, ""},
    {"gtar", "-ztf", "-zxOf", ".tar.gz", nullptr, member_naming::literal, ""},
    {"tar", "-ztf", "-zxOf", ".tar.gz", nullptr, member_naming::literal, ""},
    {"gtar", "-ztf", "-zxOf", ".tgz", nullptr, member_naming::literal, ""},
    {"tar", "-ztf", "-zxOf", ".tgz", nullptr, member_naming::literal, ""},
    {"zoo", "lf1q", "xpq", ".zoo", nullptr, member_naming::unescapable, "*?[]\\"},
};

constexpr const char *member_suffixes[] = {
    ".d64", ".d71", ".d80", ".d81", ".d82", ".g64", ".g41",
    ".qdi", ".dsk", ".t64", ".p00", ".prg", ".lnx", ".tap",
};

constexpr size_t listing_line_max = 1023;
constexpr size_t copy_block = 256;

// No disk image, tape or snapshot the emulator reads comes near this; a
// packed file that unpacks past it (a compression bomb) is refused before
// its copy fills the disk.
constexpr long long unpacked_size_limit = 64ll << 20;
constexpr int unpacked_size_limit_mb = int(unpacked_size_limit >> 20);

bool initialized = false;
log_channel zfile_log = LOG_DEFAULT;
std::list<zfile_entry> entries;

// What an unpacker made of a name.
enum class unpack_result { not_applied, applied, refused, too_large };

struct unpacked {
    unpack_result result = unpack_result::not_applied;
    std::string temporary_name;
    zfile_type type = zfile_type::plain;
};

unpacked applied(std::string temporary_name, zfile_type type)
{
    return {unpack_result::applied, std::move(temporary_name), type};
}

const unpacked not_applied{};
const unpacked refused{unpack_result::refused, {}, zfile_type::plain};

unpacked too_large(const std::string &name)
{
    log_print_error(zfile_log, "Unpacking `%s' stopped past %d MB: not opened.", name.c_str(),
                    unpacked_size_limit_mb);
    return {unpack_result::too_large, {}, zfile_type::plain};
}

long long size_of(const std::string &name)
{
    long length = 0;
    int is_directory = 0;
    return fs_stat(name.c_str(), &length, &is_directory) == 0 ? length : -1;
}

bool ends_with_nocase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    std::string_view tail = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); i++) {
        if (tolower(static_cast<unsigned char>(tail[i])) !=
            tolower(static_cast<unsigned char>(suffix[i]))) {
            return false;
        }
    }
    return true;
}

// A file name as an argument of an external program: a relative name gets
// "./" in front, so that one beginning with '-' is not read as an option
// and one with a ':' is not taken for a remote host's file.
std::string file_argument(const std::string &name)
{
    if (host_path_is_relative(name.c_str())) {
        return std::string(".") + path_separator() + name;
    }
    return name;
}

// The arguments that name exactly this member to the row's program, or
// nothing when the program cannot be told the name.
std::optional<std::vector<std::string>> member_arguments(const archive_program &row,
                                                         const std::string &member)
{
    switch (row.naming) {
    case member_naming::literal:
        return std::vector<std::string>{"--no-wildcards", "--", member};
    case member_naming::escaped: {
        std::string escaped;
        for (size_t i = 0; i < member.size(); i++) {
            if (strchr(row.wildcards, member[i]) != nullptr || (i == 0 && member[i] == '-')) {
                escaped += '\\';
            }
            escaped += member[i];
        }
        return std::vector<std::string>{escaped};
    }
    case member_naming::unescapable:
        if (member.find_first_of(row.wildcards) != std::string::npos) {
            return std::nullopt;
        }
        return std::vector<std::string>{member};
    }
    return std::nullopt;
}

// Runs a program on the host, never through a shell, with its standard
// output into the file when one is given; every output file it writes
// stops growing at the size limit. The exit status.
int run(const char *program, const std::vector<std::string> &arguments, const char *stdout_file)
{
    std::vector<const char *> argv;
    argv.push_back(program);
    for (const std::string &argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return host_spawn_redirected(program, argv.data(), stdout_file, nullptr, unpacked_size_limit);
}

// What a program's exit status makes of the unpacked file it wrote to
// `temporary` (as its standard output or by name): a failure deletes the
// file and tells whether it had reached the size limit.
unpacked finish_run(int status, const std::string &temporary, const std::string &name,
                    zfile_type type)
{
    if (status == 0) {
        return applied(temporary, type);
    }
    bool full = size_of(temporary) >= unpacked_size_limit;
    fs_unlink(temporary.c_str());
    return full ? too_large(name) : not_applied;
}

// Runs a program with standard output into a new temporary file.
unpacked run_into_temporary(const char *program, const std::vector<std::string> &arguments,
                            const std::string &name, zfile_type type)
{
    std::string temporary = host_temp_file_name();
    if (temporary.empty()) {
        return not_applied;
    }
    return finish_run(run(program, arguments, temporary.c_str()), temporary, name, type);
}

// Appends the file `from` to the stream; 0 or -1.
int append_file(FILE *to, const char *from)
{
    FILE *f = fopen(from, "rb");
    if (f == nullptr) {
        return -1;
    }
    char block[4096];
    size_t got;
    int result = 0;
    while ((got = fread(block, 1, sizeof block, f)) > 0) {
        if (fwrite(block, 1, got, to) != got) {
            result = -1;
            break;
        }
    }
    if (ferror(f)) {
        result = -1;
    }
    fclose(f);
    return result;
}

// Reads a listing line without its line end; false at the end of the file.
// Leading blanks stay: they place the member names under their header.
bool read_listing_line(FILE *f, std::string &line)
{
    char buffer[listing_line_max + 2];
    if (fgets(buffer, sizeof buffer, f) == nullptr) {
        return false;
    }
    line = buffer;
    if (line.size() > listing_line_max) {
        // The rest of an over-long line is dropped.
        while (line.back() != '\n') {
            int c = fgetc(f);
            if (c == EOF || c == '\n') {
                break;
            }
        }
        line.resize(listing_line_max);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return true;
}

bool is_zipcode_part_at(std::string_view line, size_t column)
{
    return line.size() > column + 2 && line[column] >= '1' && line[column] <= '4' &&
           line[column + 1] == '!';
}

bool has_member_suffix(std::string_view line, size_t column)
{
    for (const char *suffix : member_suffixes) {
        if (line.size() >= column + strlen(suffix) && ends_with_nocase(line, suffix)) {
            return true;
        }
    }
    return false;
}

// The first usable member name of an archive listing that the program can
// be told exactly. Each line is tried at every length from its end down,
// so trailing columns (sizes, dates) after a name do not hide it.
std::optional<std::string> find_member(FILE *listing, const archive_program &row)
{
    const char *header = row.header;
    std::optional<size_t> column;
    if (header == nullptr) {
        column = 0;
    }
    std::string line;
    while (read_listing_line(listing, line)) {
        for (size_t length = line.size(); length > 0; length--) {
            std::string_view part(line.data(), length);
            if (!column) {
                size_t header_length = strlen(header);
                if (length >= header_length && part.substr(length - header_length) == header) {
                    column = length - header_length;
                }
                continue;
            }
            if (is_zipcode_part_at(part, *column) || has_member_suffix(part, *column)) {
                std::string member(part.substr(*column));
                if (member_arguments(row, member)) {
                    return member;
                }
                break;
            }
        }
    }
    return std::nullopt;
}

unpacked try_archive(const archive_program &row, const std::string &name, bool writable)
{
    size_t suffix_length = strlen(row.suffix);
    if (name.size() <= suffix_length || !ends_with_nocase(name, row.suffix)) {
        return not_applied;
    }
    const std::string archive = file_argument(name);

    std::string listing_name = host_temp_file_name();
    if (listing_name.empty()) {
        return not_applied;
    }
    std::optional<std::string> member;
    if (run(row.program, {row.list_option, archive}, listing_name.c_str()) == 0) {
        FILE *listing = fopen(listing_name.c_str(), "r");
        if (listing != nullptr) {
            member = find_member(listing, row);
            fclose(listing);
        }
    }
    fs_unlink(listing_name.c_str());
    if (!member) {
        return not_applied;
    }
    if (writable) {
        return refused;
    }

    auto extract_arguments = [&](const std::string &m) {
        std::vector<std::string> arguments = {row.extract_option, archive};
        std::optional<std::vector<std::string>> naming = member_arguments(row, m);
        if (naming) {
            arguments.insert(arguments.end(), naming->begin(), naming->end());
        }
        return arguments;
    };
    if (!is_zipcode_part_at(*member, 0)) {
        return run_into_temporary(row.program, extract_arguments(*member), name,
                                  zfile_type::archive);
    }

    // A zipcode set: its four parts, joined in order.
    std::string temporary = host_temp_file_name();
    if (temporary.empty()) {
        return not_applied;
    }
    FILE *joined = fopen(temporary.c_str(), "wb");
    if (joined == nullptr) {
        fs_unlink(temporary.c_str());
        return not_applied;
    }
    unpacked result = applied(temporary, zfile_type::archive);
    for (char part = '1'; result.result == unpack_result::applied && part <= '4'; part++) {
        std::string part_member = *member;
        part_member[0] = part;
        unpacked part_file = run_into_temporary(row.program, extract_arguments(part_member), name,
                                                zfile_type::archive);
        if (part_file.result != unpack_result::applied) {
            result = part_file;
            break;
        }
        if (append_file(joined, part_file.temporary_name.c_str()) != 0) {
            result = not_applied;
        }
        fs_unlink(part_file.temporary_name.c_str());
        if (ftell(joined) > unpacked_size_limit) {
            result = too_large(name);
        }
    }
    if (fclose(joined) != 0 && result.result == unpack_result::applied) {
        result = not_applied;
    }
    if (result.result != unpack_result::applied) {
        fs_unlink(temporary.c_str());
    }
    return result;
}

unpacked try_gzip(const std::string &name)
{
    if (!host_is_compressed_name(name.c_str())) {
        return not_applied;
    }
    gzFile in = gzopen(name.c_str(), "rb");
    if (in == nullptr) {
        return not_applied;
    }
    // zlib reads a file that is not gzip-packed as it is: such a file (an
    // image merely named like a packed one, or an empty file) is opened
    // directly and never packed when written.
    if (gzdirect(in)) {
        gzclose(in);
        return not_applied;
    }
    std::string temporary = host_temp_file_name();
    FILE *out = temporary.empty() ? nullptr : fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        gzclose(in);
        if (!temporary.empty()) {
            fs_unlink(temporary.c_str());
        }
        return not_applied;
    }
    unpacked result = applied(temporary, zfile_type::gzip);
    char block[copy_block];
    long long total = 0;
    int got;
    while ((got = gzread(in, block, sizeof block)) > 0) {
        total += got;
        if (total > unpacked_size_limit) {
            result = too_large(name);
            break;
        }
        if (fwrite(block, 1, size_t(got), out) != size_t(got)) {
            result = not_applied;
            break;
        }
    }
    // A damaged or cut-off stream would otherwise pass as a shortened image.
    int error = Z_OK;
    gzerror(in, &error);
    if (result.result == unpack_result::applied && (got < 0 || error != Z_OK)) {
        result = not_applied;
    }
    gzclose(in);
    if (fclose(out) != 0 && result.result == unpack_result::applied) {
        result = not_applied;
    }
    if (result.result != unpack_result::applied) {
        fs_unlink(temporary.c_str());
    }
    return result;
}

unpacked try_bzip2(const std::string &name)
{
    if (name.size() <= 4 || !ends_with_nocase(name, ".bz2")) {
        return not_applied;
    }
    return run_into_temporary("bzip2", {"-cd", "--", name}, name, zfile_type::bzip2);
}

// One sector record of a zipcode file, checked for form; false when the
// record is cut short or would expand past its 256-byte sector.
bool read_zipcode_record(FILE *f, int *track, int *sector)
{
    int t = fgetc(f);
    int s = fgetc(f);
    if (t == EOF || s == EOF) {
        return false;
    }
    *track = t & 0x3f;
    *sector = s;
    if (t & 0x80) {
        int length = fgetc(f);
        int escape = fgetc(f);
        if (length == EOF || escape == EOF) {
            return false;
        }
        int expanded = 0;
        for (int i = 0; i < length; i++) {
            int c = fgetc(f);
            if (c == EOF) {
                return false;
            }
            if (c != escape) {
                expanded++;
            } else {
                int count = fgetc(f);
                int value = fgetc(f);
                if (count == EOF || value == EOF) {
                    return false;
                }
                i += 2;
                expanded += count;
            }
            if (expanded > 256) {
                return false;
            }
        }
        return true;
    }
    if (t & 0x40) {
        return fgetc(f) != EOF;
    }
    uint8_t data[256];
    return fread(data, 1, sizeof data, f) == sizeof data;
}

bool is_zipcode_file(const std::string &name)
{
    std::string directory, file_part;
    bool has_directory;
    path_split(name.c_str(), &directory, &has_directory, &file_part);
    if (file_part.size() <= 2 || file_part[1] != '!') {
        return false;
    }
    FILE *f = fopen(name.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fseek(f, 4, SEEK_SET) == 0;
    bool seen[21] = {};
    // The first file of a set begins with track 1, whose sectors are
    // checked here; its 21st record is not needed to tell the format.
    for (int record = 0; ok && record < 20; record++) {
        int track, sector;
        ok = read_zipcode_record(f, &track, &sector) && track == 1 && sector <= 20 && !seen[sector];
        if (ok) {
            seen[sector] = true;
        }
    }
    fclose(f);
    return ok;
}

unpacked try_zipcode(const std::string &name, bool writable)
{
    if (!is_zipcode_file(name)) {
        return not_applied;
    }
    if (writable) {
        return refused;
    }
    std::string temporary = host_temp_file_name();
    if (temporary.empty()) {
        return not_applied;
    }
    return finish_run(
        run("dskconv", {"-zcreate", file_argument(temporary), file_argument(name)}, nullptr),
        temporary, name, zfile_type::zipcode);
}

// A lynx archive starts with a BASIC line (load address $0801) and, after
// the program's end marker, the directory's block count.
bool is_lynx_file(const std::string &name)
{
    FILE *f = fopen(name.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fgetc(f) == 0x01 && fgetc(f) == 0x08;
    for (int zeros = 0; ok && zeros < 3;) {
        int c = fgetc(f);
        if (c == EOF) {
            ok = false;
        }
        zeros = c == 0 ? zeros + 1 : 0;
    }
    if (ok) {
        ok = fgetc(f) == 0x0d;
    }
    if (ok) {
        std::string text;
        int c = EOF;
        for (int i = 0; i < 254; i++) {
            c = fgetc(f);
            if (c == EOF || c == 0x0d) {
                break;
            }
            text += char(c);
        }
        size_t pos = text.find_first_not_of(' ');
        long count = 0;
        bool digits = false;
        for (; pos < text.size() && isdigit(static_cast<unsigned char>(text[pos])); pos++) {
            digits = true;
            count = count * 10 + (text[pos] - '0');
            if (count > 0xffff) {
                break;
            }
        }
        ok = c == 0x0d && digits && count != 0;
    }
    fclose(f);
    return ok;
}

unpacked try_lynx(const std::string &name, bool writable)
{
    if (!is_lynx_file(name)) {
        return not_applied;
    }
    if (writable) {
        return refused;
    }
    std::string temporary = host_temp_file_name();
    if (temporary.empty()) {
        return not_applied;
    }
    return finish_run(run("dskconv",
                          {"-format", "lynximage,00", "qdi", file_argument(temporary), "-unlynx",
                           file_argument(name)},
                          nullptr),
                      temporary, name, zfile_type::lynx);
}

unpacked try_tzx(const std::string &name)
{
    if (name.size() <= 3 || !ends_with_nocase(name, ".tzx")) {
        return not_applied;
    }
    return run_into_temporary("64tzxtap", {file_argument(name)}, name, zfile_type::tzx);
}

unpacked try_unpackers(const std::string &name, bool writable)
{
    for (const archive_program &row : archive_programs) {
        unpacked u = try_archive(row, name, writable);
        if (u.result != unpack_result::not_applied) {
            return u;
        }
    }
    unpacked u = try_gzip(name);
    if (u.result == unpack_result::not_applied) {
        u = try_bzip2(name);
    }
    if (u.result == unpack_result::not_applied) {
        u = try_zipcode(name, writable);
    }
    if (u.result == unpack_result::not_applied) {
        u = try_lynx(name, writable);
    }
    if (u.result == unpack_result::not_applied) {
        u = try_tzx(name);
    }
    return u;
}

void zfile_init()
{
    zfile_log = log_open_channel("ZFile");
    entries.clear();
    initialized = true;
}

int gzip_into(const char *source, const char *copy)
{
    FILE *in = fopen(copy, "rb");
    if (in == nullptr) {
        return -1;
    }
    gzFile out = gzopen(source, "wb9");
    if (out == nullptr) {
        fclose(in);
        return -1;
    }
    int result = 0;
    char block[copy_block];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) {
        if (gzwrite(out, block, unsigned(got)) != int(got)) {
            result = -1;
            break;
        }
    }
    if (ferror(in)) {
        result = -1;
    }
    fclose(in);
    if (gzclose(out) != Z_OK) {
        result = -1;
    }
    return result;
}

// Packs a written copy back into its source file. The old source stays as
// a backup until the packing succeeded, so a failure loses nothing.
int compress_back(const zfile_entry &e)
{
    switch (e.type) {
    case zfile_type::gzip:
    case zfile_type::bzip2:
        break;
    case zfile_type::archive:
        log_print_error(zfile_log, "compress: trying to compress archive-file.");
        return -1;
    case zfile_type::zipcode:
        log_print_error(zfile_log, "compress: trying to compress zipcode-file.");
        return -1;
    case zfile_type::lynx:
        log_print_error(zfile_log, "compress: trying to compress lynx-file.");
        return -1;
    case zfile_type::tzx:
        log_print_error(zfile_log, "compress: trying to compress tzx-file.");
        return -1;
    default:
        log_print_error(zfile_log, "compress: unknown compression type");
        return -1;
    }

    const char *source = e.source_name.c_str();
    if (fs_access(source, FS_ACCESS_WRITE) != 0) {
        return -1;
    }
    std::string backup;
    if (fs_access(source, FS_ACCESS_EXISTS) == 0) {
        backup = host_backup_file_name(source);
        fs_unlink(backup.c_str());
        if (fs_rename(source, backup.c_str()) != 0) {
            log_print_error(zfile_log, "Could not make pre-compression backup.");
            return -1;
        }
    }

    int result;
    if (e.type == zfile_type::gzip) {
        result = gzip_into(source, e.temporary_name.c_str());
    } else {
        result = run("bzip2", {"-c", "--", e.temporary_name}, source) == 0 ? 0 : -1;
    }

    if (result != 0) {
        fs_unlink(source);
        if (!backup.empty() && fs_rename(backup.c_str(), source) != 0) {
            log_print_error(zfile_log, "Could not restore backup file after failed compression.");
        }
        return -1;
    }
    if (!backup.empty() && fs_unlink(backup.c_str()) != 0) {
        log_print_error(zfile_log, "Warning: could not remove backup file.");
    }
    return 0;
}

bool copy_changed(const zfile_entry &e)
{
    return size_of(e.temporary_name) != e.length || crc32_file(e.temporary_name.c_str()) != e.crc;
}

void unlink_logged(const std::string &name)
{
    if (fs_unlink(name.c_str()) != 0) {
        log_print_error(zfile_log, "Cannot unlink `%s': %s", name.c_str(), strerror(errno));
    }
}

std::string expanded_name(const char *name)
{
    std::string expanded;
    if (host_expand_path(&expanded, name) < 0 || expanded.empty()) {
        expanded = name;
    }
    return expanded;
}

}  // namespace

FILE *zfile_open(const char *name, const char *mode)
{
    if (!initialized) {
        zfile_init();
    }
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }

    std::string source = expanded_name(name);
    bool writable = strchr(mode, 'w') != nullptr || strchr(mode, '+') != nullptr;
    // fopen would create a missing file; a packed one must exist to be
    // written back.
    if (writable && fs_access(source.c_str(), FS_ACCESS_WRITE) != 0) {
        return nullptr;
    }

    unpacked u = try_unpackers(source, writable);
    if (u.result == unpack_result::refused) {
        errno = EACCES;
        return nullptr;
    }
    if (u.result == unpack_result::too_large) {
        errno = EFBIG;
        return nullptr;
    }
    if (u.result == unpack_result::not_applied) {
        FILE *f = fopen(source.c_str(), mode);
        if (f != nullptr) {
            entries.push_front({{}, source, writable, f, zfile_type::plain, 0, {}, 0, 0});
        }
        return f;
    }

    const uint32_t crc = writable ? crc32_file(u.temporary_name.c_str()) : 0;
    const long long length = writable ? size_of(u.temporary_name) : 0;
    FILE *f = fopen(u.temporary_name.c_str(), mode);
    if (f == nullptr) {
        fs_unlink(u.temporary_name.c_str());
        return nullptr;
    }
    entries.push_front({u.temporary_name, source, writable, f, u.type, 0, {}, crc, length});
    return f;
}

int zfile_close(FILE *stream)
{
    if (!initialized) {
        errno = EBADF;
        return -1;
    }
    auto it = entries.begin();
    while (it != entries.end() && it->stream != stream) {
        ++it;
    }
    if (it == entries.end()) {
        return fclose(stream);
    }

    // Whatever the result, the stream is gone: an entry kept after a
    // failure must not match a later stream that reuses the address.
    int closed = fclose(stream);
    it->stream = nullptr;
    if (closed != 0) {
        return -1;
    }

    if (!it->temporary_name.empty()) {
        if (it->writable && !it->source_name.empty() && copy_changed(*it) &&
            compress_back(*it) != 0) {
            // The copy holds the only version of what was written: it stays,
            // and the user learns where.
            ui_error_box("Cannot write `%s' back; its new contents are kept in `%s'.",
                         it->source_name.c_str(), it->temporary_name.c_str());
            errno = EBADF;
            return -1;
        }
        unlink_logged(it->temporary_name);
    }
    if (it->close_action == 1 || it->close_action == 2) {
        unlink_logged(it->source_name);
    }
    entries.erase(it);
    return 0;
}

int zfile_close_action(const char *name, int action, const char *request)
{
    if (!initialized || name == nullptr) {
        return -1;
    }
    std::string source = expanded_name(name);
    for (zfile_entry &e : entries) {
        if (e.stream != nullptr && e.source_name == source) {
            e.close_action = action;
            e.request = request != nullptr ? request : "";
            return 0;
        }
    }
    return -1;
}

void zfile_shutdown()
{
    entries.clear();
    if (initialized && zfile_log >= 0) {
        log_close_channel(zfile_log);
    }
    zfile_log = LOG_DEFAULT;
    initialized = false;
}
