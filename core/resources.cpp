// Configuration-key registry and the configuration file.

#include "core/resources.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <string>
#include <utility>
#include <vector>

#include "core/lib.h"
#include "core/log.h"
#include "core/util.h"
#include "services/platform.h"

namespace {

// Keeps named values that live in other modules' variables and carries them to and from one
// section of a text file. Entries sit in a vector in order of registration; a bucket array and
// index links find them by name. Sets, toggles, resets and loaded lines all end in call_int_setter
// or call_string_setter, which run the module's setter first and the key's callbacks only after it
// returned 0. Loading applies one line at a time, while saving rebuilds the whole file in memory.
// All state is in the single object reg, so a table must be registered before its keys can be
// used.
constexpr int bucket_count = 1024;
// The longest line of the configuration file. A longer one (made by hand
// or by another program) is still read whole, so that its tail is never
// taken for a line of its own, and its value is refused.
constexpr size_t max_line_length = 1023;

// The data pointer is handed back to func unchanged; the registry does not free it, so it must
// stay valid as long as the callback is registered.
struct callback_node {
    resource_callback func;
    void *data;
};

// Entries refer to each other by index, not by pointer, because the vector moves them when it
// grows.
struct resource_entry {
    std::string name;
    resource_declaration row;  // as declared, except that the name is the copy above
    std::forward_list<callback_node> callbacks;
    // Index of the next older entry in the same bucket, or -1 at the end of the chain.
    int next_in_bucket;
};

struct registry {
    std::vector<resource_entry> entries;
    std::array<int, bucket_count> buckets;
    std::forward_list<callback_node> global_callbacks;
    std::string machine_name;

    // Index 0 is a real entry, so an empty bucket has to be marked with -1.
    registry() { buckets.fill(-1); }
};

registry reg;

// Each lower-cased byte is rotated left within a 10-bit window by its position modulo 10, and the
// results are combined with XOR. For "ab" that is 97 ^ (98 << 1) = 97 ^ 196 = 165, and "AB" lands
// in the same bucket. Case must be folded here just as in names_equal, or equal names could end up
// in different chains.
unsigned resource_hash_name(const char *name)
{
    unsigned h = 0;
    for (int i = 0; name[i] != '\0'; i++) {
        unsigned c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[i])));
        int k = i % 10;
        h ^= c << k;
        // A byte shifted by up to 2 still fits in 10 bits (255 << 2 is 1020). From 3 on its top
        // bits leave the window, and this brings them back in at the bottom.
        if (k >= 3) {
            h ^= c >> (10 - k);
        }
    }
    // The mask works as a modulo because bucket_count is a power of two; it also drops the bits
    // shifted beyond the 10-bit window.
    return h & (bucket_count - 1);
}

// Compares byte by byte with case folded. The terminating zeros take part in the comparison, so a
// name never equals its own prefix.
bool names_equal(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) {
            return false;
        }
        if (ca == 0) {
            return true;
        }
    }
}

// Index of the visible entry of that name, or -1. The newest registration
// heads its bucket's chain, so it hides older ones of the same name.
int resource_lookup(const char *name)
{
    if (name == nullptr) {
        return -1;
    }
    for (int i = reg.buckets[resource_hash_name(name)]; i >= 0; i = reg.entries[i].next_in_bucket) {
        if (names_equal(reg.entries[i].name.c_str(), name)) {
            return i;
        }
    }
    return -1;
}

// Callbacks are added at the front of their list, so the newest one runs first.
void run_callbacks(const std::forward_list<callback_node> &list, const char *name)
{
    for (const callback_node &node : list) {
        node.func(name, node.data);
    }
}

// Bulk operations (factory defaults, reading a file) tell the global
// callbacks once at the end, with no key name, instead of once per key.
enum class notify { key_and_global, key_only };

// A setter may register further keys, so the entry is found again by index
// after it returned.
void after_successful_set(int index, notify who)
{
    // A copy, because a callback that registers keys can make the vector move its entries while
    // the name is still in use.
    const std::string name = reg.entries[index].name;
    run_callbacks(reg.entries[index].callbacks, name.c_str());
    if (who == notify::key_and_global) {
        run_callbacks(reg.global_callbacks, name.c_str());
    }
}

// The row reference must not be used once the setter has been called, since a setter that
// registers keys can move the entries; from there on only the index counts. Any result other than
// 0 goes back to the caller without callbacks.
int call_int_setter(int index, int value, notify who = notify::key_and_global)
{
    const resource_declaration &row = reg.entries[index].row;
    int result = row.int_setter(value, row.param);
    if (result == 0) {
        after_successful_set(index, who);
    }
    return result;
}

int call_string_setter(int index, const char *value, notify who = notify::key_and_global)
{
    const resource_declaration &row = reg.entries[index].row;
    int result = row.string_setter(value, row.param);
    if (result == 0) {
        after_successful_set(index, who);
    }
    return result;
}

int lookup_for_set(const char *name)
{
    int index = resource_lookup(name);
    if (index < 0) {
        log_print_warning(LOG_DEFAULT, "Trying to assign value to unknown resource `%s'.", name);
    }
    return index;
}

int lookup_for_read(const char *name)
{
    int index = resource_lookup(name);
    if (index < 0) {
        log_print_warning(LOG_DEFAULT, "Trying to read value from unknown resource `%s'.", name);
    }
    return index;
}

// The C library's decimal conversion; out-of-range values saturate.
int text_to_int(const char *text)
{
    if (text == nullptr) {
        return 0;
    }
    // Parsing stops at the first character that is no decimal digit: "12abc" gives 12, "abc" gives
    // 0 and "0x10" gives 0. Where long is wider than int, the checks below do the saturating, so
    // "4294967296" becomes INT_MAX; elsewhere strtol has already done it.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// The declared type of the key decides how the text is read, not the look of the text: "5" stays a
// string for a string key.
int set_from_text_at(int index, const char *text, notify who = notify::key_and_global)
{
    if (reg.entries[index].row.type == resource_type::integer) {
        return call_int_setter(index, text_to_int(text), who);
    }
    return call_string_setter(index, text, who);
}

// The line is built by concatenation, never through a format, so a "%" in a
// string value is written as it stands.
std::string format_entry_line(const resource_entry &entry, const char *line_end)
{
    std::string line = entry.name + "=";
    switch (entry.row.type) {
    case resource_type::integer:
        line += std::to_string(*entry.row.int_value);
        break;
    case resource_type::string:
        // A NULL string is written as a bare "Name=", an empty one as a pair of quotes after the
        // equals sign. Inner quotes need no escape, because reading strips just the outer pair.
        if (*entry.row.string_value != nullptr) {
            line += '"';
            line += *entry.row.string_value;
            line += '"';
        }
        break;
    default:
        log_print_error(LOG_DEFAULT, "Unknown value type for resource `%s'.", entry.name.c_str());
        return {};
    }
    if (line_end != nullptr) {
        line += line_end;
    }
    return line;
}

// Expects a trimmed line and compares with regard to case. The order of the tests keeps the
// indexing within the text: once strncmp has matched all n characters, line[n + 1] is at worst the
// terminating zero. With the machine name "ABC", "[ABC]" matches and "[ABCD]" fails at the closing
// bracket.
bool is_section_header(const char *line)
{
    size_t n = reg.machine_name.size();
    return line[0] == '[' && std::strncmp(line + 1, reg.machine_name.c_str(), n) == 0 &&
           line[n + 1] == ']' && line[n + 2] == '\0';
}

// One whole line of any length, trimmed like file_read_line; false at the
// end of the stream.
bool read_whole_line(FILE *stream, std::string &line)
{
    line.clear();
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts as a line; the end is reported only when nothing
    // was read before it. An empty line returns true with empty text.
    if (c == EOF && line.empty()) {
        return false;
    }
    // Carriage returns go before the spaces, so that spaces in front of a "\r\n" ending are
    // trimmed too.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
        line.clear();
    } else {
        // The tail is cut first because that leaves the index in first valid.
        line.erase(line.find_last_not_of(' ') + 1);
        line.erase(0, first);
    }
    return true;
}

}  // namespace

// Drops every earlier registration and callback, so it has to come before the modules register
// their tables. The machine name becomes the section header that loading looks for and saving
// writes.
int resource_init_registry(const char *machine_name)
{
    resource_free_registry();
    reg.entries.reserve(100);
    reg.machine_name = machine_name != nullptr ? machine_name : "";
    return 0;
}

// The buckets must be reset together with the entries, or lookups would index into an empty
// vector. The modules' variables and strings are left alone, as the registry does not own them.
void resource_free_registry()
{
    reg.entries.clear();
    reg.entries.shrink_to_fit();
    reg.buckets.fill(-1);
    reg.global_callbacks.clear();
    reg.machine_name.clear();
}

// Copies each row and its name, but factory_string stays a pointer into the caller's data and must
// outlive the registry. No setter is called, so the variables keep their values until a set or
// resource_set_factory_defaults. When a row is refused, the rows before it stay registered.
int resource_register_table(const resource_declaration *table)
{
    for (const resource_declaration *row = table; row->name != nullptr; row++) {
        // Stays false for a type that is neither integer nor string, which refuses the row as
        // well.
        bool consistent = false;
        switch (row->type) {
        case resource_type::integer:
            consistent = row->int_value != nullptr && row->int_setter != nullptr;
            break;
        case resource_type::string:
            consistent = row->factory_string != nullptr && row->string_value != nullptr &&
                         row->string_setter != nullptr;
            break;
        }
        if (!consistent) {
            host_startup_error("Inconsistent resource declaration '%s'.\n", row->name);
            return -1;
        }
        if (reg.entries.size() == reg.entries.capacity()) {
            reg.entries.reserve(reg.entries.empty() ? 100 : reg.entries.size() * 2);
        }
        unsigned bucket = resource_hash_name(row->name);
        // The new entry takes over the old bucket head as its link before the head is replaced
        // below. If entry 5 heads the bucket and entry 9 is added, the bucket holds 9, which links
        // to 5.
        resource_entry entry{row->name, *row, {}, reg.buckets[bucket]};
        entry.row.name = nullptr;
        reg.entries.push_back(std::move(entry));
        reg.buckets[bucket] = static_cast<int>(reg.entries.size() - 1);
    }
    return 0;
}

// A key of the other type gives -1 without a warning; an unknown one is logged by lookup_for_set.
int resource_set_value(const char *name, int value)
{
    int index = lookup_for_set(name);
    if (index < 0 || reg.entries[index].row.type != resource_type::integer) {
        return -1;
    }
    return call_int_setter(index, value);
}

int resource_set_value(const char *name, const char *value)
{
    int index = lookup_for_set(name);
    if (index < 0 || reg.entries[index].row.type != resource_type::string) {
        return -1;
    }
    return call_string_setter(index, value);
}

int resource_set_from_text(const char *name, const char *text)
{
    int index = lookup_for_set(name);
    if (index < 0) {
        return -1;
    }
    return set_from_text_at(index, text);
}

// The value comes before the arguments of the name: format "Key%d" with value 1 and argument 8
// sets "Key8" to 1.
int resource_set_by_format(const char *name_format, int value, ...)
{
    va_list args;
    va_start(args, value);
    std::string name = str_vformat(name_format, args);
    va_end(args);
    return resource_set_value(name.c_str(), value);
}

int resource_set_by_format(const char *name_format, const char *value, ...)
{
    va_list args;
    va_start(args, value);
    std::string name = str_vformat(name_format, args);
    va_end(args);
    return resource_set_value(name.c_str(), value);
}

// Reads the module's variable directly, so a change made there without a setter is seen too. On
// failure the output is left untouched.
int resource_get_value(const char *name, int *out)
{
    int index = lookup_for_read(name);
    if (index < 0 || reg.entries[index].row.type != resource_type::integer) {
        return -1;
    }
    *out = *reg.entries[index].row.int_value;
    return 0;
}

int resource_get_value(const char *name, const char **out)
{
    int index = lookup_for_read(name);
    if (index < 0 || reg.entries[index].row.type != resource_type::string) {
        return -1;
    }
    *out = *reg.entries[index].row.string_value;
    return 0;
}

int resource_get_by_format(const char *name_format, int *out, ...)
{
    va_list args;
    va_start(args, out);
    std::string name = str_vformat(name_format, args);
    va_end(args);
    return resource_get_value(name.c_str(), out);
}

int resource_get_by_format(const char *name_format, const char **out, ...)
{
    va_list args;
    va_start(args, out);
    std::string name = str_vformat(name_format, args);
    va_end(args);
    return resource_get_value(name.c_str(), out);
}

int resource_get_factory_value(const char *name, int *out)
{
    int index = lookup_for_read(name);
    if (index < 0 || reg.entries[index].row.type != resource_type::integer) {
        return -1;
    }
    *out = reg.entries[index].row.factory_int;
    return 0;
}

int resource_get_factory_value(const char *name, const char **out)
{
    int index = lookup_for_read(name);
    if (index < 0 || reg.entries[index].row.type != resource_type::string) {
        return -1;
    }
    *out = reg.entries[index].row.factory_string;
    return 0;
}

int resource_get_type(const char *name)
{
    int index = resource_lookup(name);
    return index < 0 ? -1 : static_cast<int>(reg.entries[index].row.type);
}

// Any nonzero value becomes 0 and 0 becomes 1, so 5 goes to 0 and then to 1. The new value is
// stored for the caller before the setter runs, so it is the value in force only if the result is
// 0.
int resource_toggle(const char *name, int *new_value)
{
    int index = resource_lookup(name);
    if (index < 0) {
        log_print_warning(LOG_DEFAULT, "Trying to toggle boolean value of unknown resource `%s'.",
                          name);
        return -1;
    }
    if (reg.entries[index].row.type != resource_type::integer) {
        return -1;
    }
    int value = *reg.entries[index].row.int_value ? 0 : 1;
    if (new_value != nullptr) {
        *new_value = value;
    }
    return call_int_setter(index, value);
}

// Runs the setter again with the value already held, so that its effects are applied anew; the
// callbacks run as for any other set.
int resource_reapply(const char *name)
{
    int index = lookup_for_set(name);
    if (index < 0) {
        return -1;
    }
    const resource_declaration &row = reg.entries[index].row;
    if (row.type == resource_type::integer) {
        return call_int_setter(index, *row.int_value);
    }
    // The setter may free its current string before copying the new one, so
    // it gets a copy of its own value.
    if (*row.string_value == nullptr) {
        return call_string_setter(index, nullptr);
    }
    const std::string current = *row.string_value;
    return call_string_setter(index, current.c_str());
}

// Goes by index and reads the size again each round, because a setter may register keys; those are
// then reset too. The first negative result stops the loop: keys already reset stay so, and the
// global callbacks are not told.
int resource_set_factory_defaults()
{
    for (size_t i = 0; i < reg.entries.size(); i++) {
        const resource_declaration &row = reg.entries[i].row;
        int index = static_cast<int>(i);
        int result = row.type == resource_type::integer
                         ? call_int_setter(index, row.factory_int, notify::key_only)
                         : call_string_setter(index, row.factory_string, notify::key_only);
        if (result < 0) {
            return -1;
        }
    }
    run_callbacks(reg.global_callbacks, nullptr);
    return 0;
}

// A NULL name adds a global callback; a NULL callback is accepted and ignored. Adding the same
// callback twice makes it run twice. A key's callbacks belong to the entry visible now, so a later
// registration of the same name starts with none.
int resource_add_callback(const char *name, resource_callback callback, void *data)
{
    if (name == nullptr) {
        if (callback != nullptr) {
            reg.global_callbacks.push_front({callback, data});
        }
        return 0;
    }
    int index = resource_lookup(name);
    if (index < 0) {
        return -1;
    }
    if (callback != nullptr) {
        reg.entries[index].callbacks.push_front({callback, data});
    }
    return 0;
}

std::string resource_format_line(const char *name, const char *line_end)
{
    int index = resource_lookup(name);
    if (index < 0) {
        log_print_warning(LOG_DEFAULT, "Trying to save unknown resource '%s'", name);
        return {};
    }
    return format_entry_line(reg.entries[index], line_end);
}

int resource_write_line(FILE *file, const char *name)
{
    std::string line = resource_format_line(name, "\n");
    // A known key yields at least "Name=", so an empty line can only mean failure.
    if (line.empty()) {
        return -1;
    }
    return std::fputs(line.c_str(), file) < 0 ? -1 : 0;
}

// Reads exactly one line from the stream, so a section header that ends the section is used up.
// Global callbacks are not run here; resource_load_file runs them after the last line.
int resource_apply_line(FILE *stream)
{
    std::string line;
    if (!read_whole_line(stream, line) || (!line.empty() && line[0] == '[')) {
        return 0;
    }
    if (line.empty()) {
        return 1;
    }
    // The first equals sign splits the line, so "Name=a=b" gives the value "a=b". Spaces next to
    // it are kept: "Name = 5" looks for a key whose name ends in a space and returns -2.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return -1;
    }
    const std::string name = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    // The size test keeps a value that is one lone quote from being taken for a pair. Spaces
    // inside the quotes survive, since the line was trimmed outside them.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    int index = resource_lookup(name.c_str());
    if (index < 0) {
        log_print_error(LOG_DEFAULT, "Unknown resource `%s'.", name.c_str());
        return -2;
    }
    // The length is tested first, so the setter never sees a value from an overlong line. It is
    // the trimmed length of the whole line, name included: 1023 passes and 1024 is refused.
    if (line.size() > max_line_length ||
        set_from_text_at(index, value.c_str(), notify::key_only) < 0) {
        log_print_error(LOG_DEFAULT, "Cannot assign value to resource `%s'.", name.c_str());
        return -1;
    }
    return 1;
}

// A bad line does not stop the reading: later lines are still applied, the global callbacks still
// run, and -2 is returned at the end.
int resource_load_file(const char *path)
{
    // Declared out here because path points into it until the function returns.
    std::string default_path;
    if (path == nullptr) {
        default_path = host_settings_load_path();
        path = default_path.c_str();
    }
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        return -1;
    }
    log_print_message(LOG_DEFAULT, "Reading configuration file `%s'.", path);

    std::string line;
    int line_number = 0;
    bool found = false;
    while (!found && read_whole_line(file, line)) {
        line_number++;
        found = is_section_header(line.c_str());
    }
    if (!found) {
        std::fclose(file);
        return -3;
    }

    bool any_invalid = false;
    for (;;) {
        line_number++;
        int result = resource_apply_line(file);
        if (result == 0) {
            break;
        }
        if (result == -1) {
            log_print_error(LOG_DEFAULT, "%s: Invalid resource specification at line %d.", path,
                            line_number);
            any_invalid = true;
        } else if (result == -2) {
            log_print_warning(LOG_DEFAULT, "%s: Unknown resource specification at line %d.", path,
                              line_number);
        }
    }
    std::fclose(file);
    run_callbacks(reg.global_callbacks, nullptr);
    return any_invalid ? -2 : 0;
}

int resource_save_file(const char *path)
{
    std::string default_path;
    if (path == nullptr) {
        default_path = host_settings_save_path();
        path = default_path.c_str();
    }

    // The new file is made whole in memory and written completely under a
    // name of its own beside the old one; only then does the old file become
    // the backup and the new one take its name. A failure on the way (a
    // full disk) leaves the old file as it was.
    std::string text;
    // An old file that cannot be read would lose the other machines'
    // sections.
    FILE *old = std::fopen(path, "r");
    // A file that does not exist is no error; one that exists but cannot be opened ends the save
    // before anything is written.
    if (old == nullptr && fs_access(path, FS_ACCESS_EXISTS) == 0) {
        return -3;
    }
    std::string line;
    if (old != nullptr) {
        // Copies what stands before this machine's section and uses up its header. If there is no
        // such section, this runs to the end of the file and the new section is appended.
        while (read_whole_line(old, line) && !is_section_header(line.c_str())) {
            text += line + "\n";
        }
    }
    text += "[" + reg.machine_name + "]\n";
    for (const resource_entry &entry : reg.entries) {
        text += format_entry_line(entry, "\n");
    }
    // This blank line counts as part of the section, so the next save skips it with the old keys
    // and blank lines do not pile up.
    text += "\n";
    if (old != nullptr) {
        bool in_old_section = true;
        while (read_whole_line(old, line)) {
            // Skips the old keys up to the next header; from that line on, everything is copied
            // unchanged apart from the trimming.
            if (in_old_section && (line.empty() || line[0] != '[')) {
                continue;
            }
            in_old_section = false;
            text += line + "\n";
        }
        // A read error looks like the end of the file to read_whole_line, and the sections after
        // it would be lost. The flag has to be fetched before fclose.
        const bool read_failed = std::ferror(old) != 0;
        std::fclose(old);
        if (read_failed) {
            return -3;
        }
    }

    log_print_message(LOG_DEFAULT, "Writing configuration file `%s'.", path);
    const std::string new_file = std::string(path) + ".new";
    if (save_file(new_file.c_str(), text.data(), text.size()) != 0) {
        std::remove(new_file.c_str());
        return -4;
    }
    const bool has_old_file = old != nullptr;
    const std::string backup = host_backup_file_name(path);
    if (has_old_file) {
        // On some platforms rename refuses a target that already exists, so the previous backup is
        // removed first.
        std::remove(backup.c_str());
        if (std::rename(path, backup.c_str()) != 0) {
            std::remove(new_file.c_str());
            return -3;
        }
    }
    if (std::rename(new_file.c_str(), path) != 0) {
        // The old file already bears the backup name here, so it is moved back to leave the path
        // as it was before the save.
        if (has_old_file) {
            std::rename(backup.c_str(), path);
        }
        std::remove(new_file.c_str());
        return -4;
    }
    return 0;
}
