/*
 * Creates, frees, reads and writes colour palettes. A palette file has one entry a line, four
 * hexadecimal numbers for red, green, blue and dither; blank lines and lines starting with # are
 * skipped. Reading collects the parsed lines in a scratch list and copies them only when the file
 * holds exactly as many entries as the palette. The caller therefore allocates the palette first,
 * as its size sets the expected count.
 */
#include "video/palette.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "core/sysfile.h"

namespace {

log_channel palette_log = LOG_DEFAULT;

constexpr const char *palette_extension = ".tpl";
constexpr size_t max_line_length = 1024;

bool ends_with_ignoring_case(const std::string &text, const char *suffix)
{
    size_t n = std::strlen(suffix);
    // Also keeps the subtraction in the index below from wrapping.
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i]))) {
            return false;
        }
    }
    return true;
}

// One line without its line end; false at the end of the file. Characters
// beyond the line limit are dropped.
bool read_line(FILE *f, std::string &line)
{
    line.clear();
    int c = std::fgetc(f);
    // Only an end of file before the first character counts, so an empty line gives true and a
    // last line without a line end is still returned.
    if (c == EOF) {
        return false;
    }
    while (c != EOF && c != '\n') {
        // An overlong line is still read to its end, or the rest would be taken for the next line.
        if (line.size() < max_line_length) {
            line.push_back(static_cast<char>(c));
        }
        c = std::fgetc(f);
    }
    return true;
}

// The white space removed includes a carriage return, so files with CR LF line ends parse too.
void trim(std::string &s)
{
    size_t b = 0;
    while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) {
        b++;
    }
    size_t e = s.size();
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        e--;
    }
    s = s.substr(b, e - b);
}

// One entry in file order, red, green, blue, dither, wide enough to hold what strtol returns until
// it is range-checked.
struct rgbd {
    long value[4];
};

// 0 with the entry, -1 after logging what is wrong with the line.
int parse_entry(const char *file_name, int line_num, const std::string &line, rgbd *out)
{
    const char *p = line.c_str();
    for (int i = 0; i < 4; i++) {
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        char *end;
        // Checked beforehand because strtol would skip other white space by itself. Signs pass, so
        // that -5 is reported as an invalid value and not as a missing number.
        if (!std::isxdigit(static_cast<unsigned char>(*p)) && *p != '-' && *p != '+') {
            log_print_error(palette_log, "%s, %d: number expected.", file_name, line_num);
            return -1;
        }
        long v = std::strtol(p, &end, 16);
        // A lone sign gets past the test above but gives strtol no digits.
        if (end == p) {
            log_print_error(palette_log, "%s, %d: number expected.", file_name, line_num);
            return -1;
        }
        // Colours reach ff, dither only f: "FF 80 00 F" is accepted, "FF 80 00 10" is not.
        if (v < 0 || v > 0xff || (i == 3 && v > 0xf)) {
            log_print_error(palette_log, "%s, %d: invalid value %lx.", file_name, line_num,
                            static_cast<unsigned long>(v));
            return -1;
        }
        out->value[i] = v;
        p = end;
    }
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    if (*p != '\0') {
        log_print_error(palette_log, "%s, %d: garbage at end of line.", file_name, line_num);
        return -1;
    }
    return 0;
}

}  // namespace

// The caller owns the result and releases it with palette_dispose. When given, names must hold
// num_entries strings.
color_palette *palette_allocate(unsigned int num_entries, const char *const *names)
{
    auto *p = static_cast<color_palette *>(mem_alloc(sizeof(color_palette)));
    p->num_entries = num_entries;
    p->entries = static_cast<palette_entry *>(
        mem_alloc_zeroed(num_entries ? num_entries : 1, sizeof(palette_entry)));
    if (names != nullptr) {
        for (unsigned int i = 0; i < num_entries; i++) {
            p->entries[i].name = mem_strdup(names[i]);
        }
    }
    return p;
}

void palette_dispose(color_palette *palette)
{
    if (palette == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        mem_free(palette->entries[i].name);
    }
    mem_free(palette->entries);
    mem_free(palette);
}

int palette_read_file(const char *file_name, color_palette *palette)
{
    std::string full_path;
    FILE *f = sysfile_open(file_name, &full_path, "r");
    if (f == nullptr) {
        std::string name = file_name;
        // A name that already has the extension is not tried with a second one.
        if (ends_with_ignoring_case(name, palette_extension)) {
            return -1;
        }
        name += palette_extension;
        f = sysfile_open(name.c_str(), &full_path, "r");
        if (f == nullptr) {
            return -1;
        }
    }
    log_print_message(palette_log, "Loading palette `%s'.", full_path.c_str());

    std::vector<rgbd> scratch(palette->num_entries);
    unsigned int filled = 0;
    int line_num = 0;
    std::string line;
    int result = 0;
    for (;;) {
        if (!read_line(f, line)) {
            // No line at all means an empty or unreadable file; one with only comments falls to
            // the count test below.
            if (line_num == 0) {
                log_print_error(palette_log, "Could not read from palette file.");
                result = -1;
            } else if (filled < palette->num_entries) {
                log_print_error(palette_log, "%s: too few entries, %d found, %d expected.",
                                file_name, static_cast<int>(filled),
                                static_cast<int>(palette->num_entries));
                result = -1;
            }
            break;
        }
        line_num++;
        trim(line);
        // Skipped before the count is tested, so comments and blank lines may follow the last
        // entry.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Also keeps scratch[filled] within the list.
        if (filled == palette->num_entries) {
            log_print_error(palette_log, "%s: too many entries, %d expected.", file_name,
                            static_cast<int>(palette->num_entries));
            result = -1;
            break;
        }
        if (parse_entry(file_name, line_num, line, &scratch[filled]) < 0) {
            result = -1;
            break;
        }
        filled++;
    }
    std::fclose(f);
    if (result < 0) {
        return -1;
    }
    // Narrowing loses nothing, since parse_entry has limited the values. The entries' names stay
    // as they were.
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        palette->entries[i].red = static_cast<uint8_t>(scratch[i].value[0]);
        palette->entries[i].green = static_cast<uint8_t>(scratch[i].value[1]);
        palette->entries[i].blue = static_cast<uint8_t>(scratch[i].value[2]);
        palette->entries[i].dither = static_cast<uint8_t>(scratch[i].value[3]);
    }
    return 0;
}

int palette_write_file(const char *path, const color_palette *palette)
{
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) {
        return -1;
    }
    std::fputs("#\n# TAVO Palette file\n#\n# Syntax:\n# Red Green Blue Dither\n#\n\n", f);
    for (unsigned int i = 0; i < palette->num_entries; i++) {
        const palette_entry &e = palette->entries[i];
        // The name goes out as a comment, so reading the file back does not restore it.
        std::fprintf(f, "# %s\n", e.name != nullptr ? e.name : "");
        // Red 255, green 128, blue 0 and dither 4 give "FF 80 00 4".
        std::fprintf(f, "%02X %02X %02X %01X\n\n", e.red, e.green, e.blue, e.dither);
    }
    int failed = std::ferror(f);
    // fclose stands first so that it runs even after an earlier write error; it also reports data
    // that could not be flushed.
    if (std::fclose(f) != 0 || failed) {
        return -1;
    }
    return 0;
}

void palette_open_log() { palette_log = log_open_channel("Palette"); }
