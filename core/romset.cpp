/*
 * Keeps ROM choices as key=value lines and applies them by setting resources. Single-set files
 * pass directly between the resource layer and the disk. Archives go through one list in memory:
 * loading and adding fill it, saving and text output read it, and activation sets the keys of one
 * of its entries. Entries are looked up by name, so an archive must be loaded or built before an
 * entry can be activated. Messages go to the default log channel until romset_init has run.
 */
#include "core/romset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "core/util.h"

namespace {

// Lines stay unparsed text until romset_archive_activate splits them. Names are unique, since
// loading and adding both look for an existing entry before appending one.
struct romset_entry {
    std::string name;
    std::vector<std::string> lines;  // key=value, as in the configuration file
};

// Counted before trimming, so leading blanks use up part of it: a tab followed by 255 characters
// loses the last one.
constexpr size_t archive_line_max = 255;

log_channel romset_log = LOG_DEFAULT;
// New entries go to the end and a refilled one keeps its place; this order gives the indexes of
// romset_archive_entry_name.
std::vector<romset_entry> archive;

int romset_source_file = 1;
char *romset_archive_name = nullptr;
char *romset_archive_active = nullptr;
char *romset_file_name = nullptr;

int set_romset_source_file(int value, int)
{
    // A refused value leaves the stored one unchanged.
    if (value != 0 && value != 1) {
        return -1;
    }
    romset_source_file = value;
    return 0;
}

int set_string(const char *value, int param)
{
    // The param comes from the resource table below: 0 for RomsetArchiveName, 1 for
    // RomsetFileName.
    char **variable = param == 0 ? &romset_archive_name : &romset_file_name;
    str_assign_copy(variable, value);
    return 0;
}

int set_romset_archive_active(const char *value, int)
{
    // The result of the activation is dropped: a name with no entry in the archive is still stored
    // and the setter still returns 0.
    if (str_assign_copy(&romset_archive_active, value) == 0 && value != nullptr) {
        romset_archive_activate(value);
    }
    return 0;
}

const resource_declaration romset_resources[] = {
    resource_int("RomsetSourceFile", 1, &romset_source_file, set_romset_source_file),
    resource_string("RomsetArchiveName", "default", &romset_archive_name, set_string, 0),
    resource_string("RomsetArchiveActive", "", &romset_archive_active, set_romset_archive_active),
    resource_string("RomsetFileName", "default", &romset_file_name, set_string, 1),
    RESOURCE_END,
};

// Exact, case-sensitive comparison. The pointer goes stale as soon as an entry is added or erased,
// because the vector may move its elements.
romset_entry *find_entry(const char *name)
{
    for (romset_entry &e : archive) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// One archive line without its line end and trailing blanks, with its
// leading blanks and tabs skipped. The part of a line beyond the length
// limit is dropped.
bool read_archive_line(FILE *f, std::string &line)
{
    line.clear();
    int c = fgetc(f);
    // Only an end of file before the first character counts as no line, so a last line without a
    // newline is still delivered.
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = fgetc(f)) {
        // Characters past the limit are read and dropped, otherwise the rest of a long line would
        // come back as the next line.
        if (line.size() < archive_line_max) {
            line += char(c);
        }
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    // A line of blanks is already empty here; the search then gives npos, which min turns into 0.
    line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
    return true;
}

// For the key "Abc" the flag is "RomsetAbc". A flag that cannot be read counts as not selected.
bool key_selected(const char *key)
{
    int flag = 0;
    std::string flag_key = str_format("Romset%s", key);
    return resource_get_value(flag_key.c_str(), &flag) == 0 && flag != 0;
}

// Writes the layout romset_archive_load reads; the tab in front of each line is stripped again by
// read_archive_line.
void write_entry(FILE *f, const romset_entry &e)
{
    fprintf(f, "%s\n{\n", e.name.c_str());
    for (const std::string &line : e.lines) {
        fprintf(f, "\t%s\n", line.c_str());
    }
    fputs("}\n", f);
}

}  // namespace

void romset_init() { romset_log = log_open_channel("Romset"); }

int romset_register_resources() { return resource_register_table(romset_resources); }

void romset_free_resources()
{
    // Iterates over the addresses so that the variables themselves become NULL and none keeps
    // pointing at freed memory.
    for (char **s : {&romset_archive_name, &romset_archive_active, &romset_file_name}) {
        mem_free(*s);
        *s = nullptr;
    }
}

int romset_load_file(const char *name)
{
    if (name == nullptr) {
        log_print_error(romset_log, "ROM set filename is NULL!");
        return -1;
    }
    FILE *f = sysfile_open(name, nullptr, "r");
    if (f == nullptr) {
        log_print_warning(romset_log, "Could not open file '%s' for reading (%s)!", name,
                          strerror(errno));
        return -1;
    }
    log_print_message(romset_log, "Loading ROM set from file '%s'", name);

    int result = 0;
    for (int line = 0;; line++) {
        // 0 ends the loop. Of the failures only -1 changes the result; an unknown resource (-2)
        // gets a warning, and reading goes on after either.
        int applied = resource_apply_line(f);
        if (applied == 0) {
            break;
        }
        if (applied == -1) {
            log_print_error(romset_log, "%s: Invalid resource specification at line %d.", name,
                            line);
            result = 1;
        } else if (applied == -2) {
            log_print_warning(romset_log, "%s: Unknown resource specification at line %d.", name,
                              line);
        }
    }
    fclose(f);
    return result;
}

int romset_save_file(const char *name, const char *const *keys)
{
    std::string file_name = path_with_extension(name, "trm");
    FILE *f = fopen(file_name.c_str(), "w");
    if (f == nullptr) {
        log_print_warning(romset_log, "Could not open file '%s' for writing (%s)!",
                          file_name.c_str(), strerror(errno));
        return -1;
    }
    log_print_message(romset_log, "Saving ROM set to file '%s'", file_name.c_str());
    for (; *keys != nullptr; keys++) {
        // An unselected key leaves no line in the file, so loading the set later does not touch
        // that key.
        if (key_selected(*keys)) {
            resource_write_line(f, *keys);
        }
    }
    // A full disk shows only here; the set must not pass as saved.
    bool failed = ferror(f) != 0;
    // fclose comes first in the condition so the stream is closed even after a failed write;
    // ferror had to be asked while it was still open.
    if (fclose(f) != 0 || failed) {
        log_print_warning(romset_log, "Could not open file '%s' for writing (%s)!",
                          file_name.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

std::string romset_format_keys(const char *const *keys)
{
    std::string text;
    for (; *keys != nullptr; keys++) {
        if (key_selected(*keys)) {
            text += resource_format_line(*keys, "\r\n");
        }
    }
    return text;
}

// Merges into the archive rather than replacing it. On a parse error the entries read so far stay,
// the entry at fault stays without lines, and nothing is activated.
int romset_archive_load(const char *name, int activate)
{
    FILE *f = fopen(name, "r");
    if (f == nullptr) {
        log_print_warning(romset_log, "Could not open file '%s' for reading!", name);
        return -1;
    }
    log_print_message(romset_log, "Loading ROM set archive from file '%s'", name);

    std::string first_entry;
    std::string line;
    int line_number = 0;
    while (read_archive_line(f, line)) {
        line_number++;
        // Blank and '#' lines are skipped only between entries; inside the braces they are stored
        // like other lines.
        if (line.empty() || line[0] == '#') {
            continue;
        }

        romset_entry *entry = find_entry(line.c_str());
        if (entry != nullptr) {
            entry->lines.clear();
        } else {
            archive.push_back({line, {}});
            entry = &archive.back();
        }
        // Remembered by name, not by pointer, since later entries can move the vector; it must be
        // copied before the next read overwrites the line.
        if (activate && first_entry.empty()) {
            first_entry = line;
        }

        bool opened = read_archive_line(f, line);
        if (opened) {
            line_number++;
        }
        // The brace must be on the line directly after the name, with no blank or comment line
        // between; only its first character is tested.
        if (!opened || line.empty() || line[0] != '{') {
            log_print_warning(romset_log, "Parse error at line %d", line_number);
            fclose(f);
            return -1;
        }
        // The end of the file closes the entry just as '}' does.
        while (read_archive_line(f, line)) {
            line_number++;
            if (!line.empty() && line[0] == '}') {
                break;
            }
            entry->lines.push_back(line);
        }
    }
    fclose(f);
    if (!first_entry.empty()) {
        romset_archive_activate(first_entry.c_str());
    }
    return 0;
}

int romset_archive_save(const char *name)
{
    std::string file_name = path_with_extension(name, "tqa");
    FILE *f = fopen(file_name.c_str(), "w");
    if (f == nullptr) {
        log_print_warning(romset_log, "Could not open file '%s' for writing!", file_name.c_str());
        return -1;
    }
    log_print_message(romset_log, "Saving ROM set archive to file '%s'", file_name.c_str());
    for (const romset_entry &e : archive) {
        write_entry(f, e);
    }
    bool failed = ferror(f) != 0;
    if (fclose(f) != 0 || failed) {
        log_print_warning(romset_log, "Could not open file '%s' for writing!", file_name.c_str());
        return -1;
    }
    return 0;
}

// Same layout as write_entry, but with CR LF line ends.
std::string romset_archive_to_text()
{
    std::string text;
    for (const romset_entry &e : archive) {
        text += e.name + "\r\n{\r\n";
        for (const std::string &line : e.lines) {
            text += "\t" + line + "\r\n";
        }
        text += "}\r\n";
    }
    return text;
}

int romset_archive_save_entry(const char *file_name, const char *entry_name)
{
    // Looked up before the file is opened, so an unknown name does not truncate an existing file.
    const romset_entry *e = find_entry(entry_name);
    if (e == nullptr) {
        return -1;
    }
    FILE *f = fopen(file_name, "w");
    if (f == nullptr) {
        log_print_warning(romset_log, "Could not open file '%s' for writing", file_name);
        return -1;
    }
    write_entry(f, *e);
    bool failed = ferror(f) != 0;
    if (fclose(f) != 0 || failed) {
        log_print_warning(romset_log, "Could not open file '%s' for writing", file_name);
        return -1;
    }
    return 0;
}

// Stores the listed keys without asking key_selected, unlike romset_save_file.
int romset_archive_add_entry(const char *entry_name, const char *const *keys)
{
    romset_entry *entry = find_entry(entry_name);
    if (entry != nullptr) {
        entry->lines.clear();
    } else {
        archive.push_back({entry_name, {}});
        entry = &archive.back();
    }
    for (; *keys != nullptr; keys++) {
        std::string line = resource_format_line(*keys, "");
        // A key that formats to nothing gets no line.
        if (!line.empty()) {
            entry->lines.push_back(std::move(line));
        }
    }
    return 0;
}

int romset_archive_activate(const char *entry_name)
{
    const romset_entry *e = find_entry(entry_name);
    if (e == nullptr) {
        return -1;
    }
    // Setting a ROM name key reloads that ROM, which may log; work on a
    // copy so nothing here depends on the archive staying as it is.
    const std::vector<std::string> lines = e->lines;
    for (const std::string &line : lines) {
        // Splits at the first '=', so the value may contain more of them. The line Abc="x=1" gives
        // the key Abc and, without quotes, the value x=1.
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = str_replace_all(std::string_view(line).substr(equals + 1), "\"", "");
        // The type picks the setter: 0 takes a decimal number, 1 takes text, and keys of another
        // type are passed over. Setter results are ignored, so one refused key does not stop the
        // rest.
        switch (resource_get_type(key.c_str())) {
        case 0:
            resource_set_value(key.c_str(), int(strtol(value.c_str(), nullptr, 10)));
            break;
        case 1:
            resource_set_value(key.c_str(), value.c_str());
            break;
        default:
            break;
        }
    }
    return 0;
}

int romset_archive_delete_entry(const char *entry_name)
{
    for (auto it = archive.begin(); it != archive.end(); ++it) {
        if (it->name == entry_name) {
            // Erasing invalidates the iterator, hence the immediate return. Later entries move
            // down one index.
            archive.erase(it);
            return 0;
        }
    }
    return -1;
}

int romset_archive_count() { return int(archive.size()); }

const char *romset_archive_entry_name(int index)
{
    if (index < 0 || index >= romset_archive_count()) {
        return nullptr;
    }
    // The pointer belongs to the entry and holds only until the archive changes.
    return archive[size_t(index)].name.c_str();
}

// Resources set by an earlier activation keep their values.
void romset_archive_clear() { archive.clear(); }
