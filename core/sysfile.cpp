/*
 * Finds system files along a list of directories and loads ROM images into memory areas of fixed
 * size. Setting the key "Directory" turns its value into expanded_path; sysfile_locate and
 * sysfile_load_rom go through sysfile_open, which hands that path to search_path_find and opens
 * the result. sysfile_init has to run before the key is set, because "$$" is replaced at that
 * moment by default_path. sysfile_shutdown clears the two derived strings, while the raw value of
 * the key is freed by sysfile_free_resources.
 */
#include "core/sysfile.h"

#include <vector>

#include "core/cmdline.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/platform.h"

namespace {

std::string default_path;
// What sysfile_open searches. It changes when the key is set, not when default_path or the current
// directory changes later.
std::string expanded_path;
// The key's value as it was set, with "$$" unexpanded; a heap copy owned through str_assign_copy.
char *directory_value = nullptr;

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers have to deal with them.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // For the last part end is npos, so the count is huge and substr stops at the end of the
        // text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string with_native_separators(std::string path)
{
    const char sep = path_separator();
    for (char &c : path) {
        if (c == '/' || c == '\\') {
            c = sep;
        }
    }
    return path;
}

// Joins a relative path to the current directory and tidies it: repeated
// separators collapse, "." goes, ".." removes the component before it.
std::string tidy_path(const char *name)
{
    const char sep = path_separator();
    std::string path = with_native_separators(name);
    if (host_path_is_relative(path.c_str())) {
        path = fs_current_dir() + sep + path;
    }

    // Keep a drive letter or leading separator as the root.
    std::string root;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        root = path.substr(0, 2);
        pos = 2;
    }
    if (pos < path.size() && path[pos] == sep) {
        root += sep;
        ++pos;
    }
    std::vector<std::string> components;
    for (std::string &component : split(path.substr(pos), sep)) {
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            // At the root there is nothing left to remove, so ".." is dropped: "/../a" becomes
            // "/a".
            if (!components.empty()) {
                components.pop_back();
            }
            continue;
        }
        components.push_back(std::move(component));
    }
    std::string result = root;
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            result += sep;
        }
        result += components[i];
    }
    return result;
}

int set_system_path(const char *value, int)
{
    if (value == nullptr) {
        value = "";
    }
    // The -1 for an unchanged value is ignored: the expansion below still runs, as the current
    // directory may differ from last time.
    str_assign_copy(&directory_value, value);

    const std::string text = str_replace_all(value, "$$", default_path);
    std::string joined;
    for (const std::string &element : split(text, ';')) {
        // Leading empty elements vanish because joined is still empty, while "a;;b" keeps both
        // separators; search_path_find skips the gap.
        if (!joined.empty()) {
            joined += ';';
        }
        // Relative elements are fixed to the directory current now, so a later fs_chdir does not
        // move the search.
        if (!element.empty() && host_path_is_relative(element.c_str())) {
            joined += fs_current_dir() + path_separator() + element;
        } else {
            joined += element;
        }
    }
    expanded_path = joined;
    return 0;
}

const resource_declaration resources[] = {
    resource_string("Directory", "$$", &directory_value, set_system_path),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set_arg("-directory", "Directory", "<path>",
                    "Define search path to locate system files"),
    CMDLINE_END,
};

}  // namespace

int sysfile_init(const char *machine_name)
{
    default_path = host_default_system_path(machine_name);
    return 0;
}

void sysfile_shutdown()
{
    default_path.clear();
    expanded_path.clear();
}

int sysfile_register_resources() { return resource_register_table(resources); }

int sysfile_register_options() { return cmdline_register_table(options); }

void sysfile_free_resources() { str_assign_copy(&directory_value, nullptr); }

std::string search_path_find(const char *name, const char *search_path, int access_mode)
{
    if (name == nullptr) {
        return {};
    }
    const std::string native_name = with_native_separators(name);
    // A name with a directory part is a path and is not searched.
    if (native_name.find(path_separator()) != std::string::npos) {
        // This path is returned without an access test; a missing file shows when the caller opens
        // it.
        std::string path = tidy_path(name);
        return static_cast<int>(path.size()) > fs_max_path() ? std::string() : path;
    }
    for (const std::string &element : split(search_path ? search_path : "", ';')) {
        if (element.empty()) {
            continue;
        }
        std::string candidate = element;
        // Either slash counts as an ending, since the candidate is converted to native separators
        // afterwards.
        if (candidate.back() != '/' && candidate.back() != '\\') {
            candidate += '/';
        }
        candidate = with_native_separators(candidate + native_name);
        // An element that makes the path too long is passed over, and the search goes on with the
        // next one.
        if (static_cast<int>(candidate.size()) > fs_max_path()) {
            continue;
        }
        if (fs_access(candidate.c_str(), access_mode) == 0) {
            return candidate;
        }
    }
    return {};
}

FILE *sysfile_open(const char *name, std::string *full_path, const char *mode)
{
    // Cleared before the first check, so that a failure at whatever step leaves it empty.
    if (full_path) {
        full_path->clear();
    }
    if (name == nullptr || *name == '\0') {
        log_print_error(LOG_DEFAULT, "Missing name for system file.");
        return nullptr;
    }
    const std::string path = search_path_find(name, expanded_path.c_str(), FS_ACCESS_READ);
    if (path.empty()) {
        return nullptr;
    }
    // Only a regular file: a FIFO or a device given as a ROM would block.
    FILE *f = host_open_regular_file(path.c_str(), mode);
    if (f && full_path) {
        *full_path = path;
    }
    return f;
}

// Opens and closes the file, so success means it could be opened for reading, not just that a name
// matched.
int sysfile_locate(const char *name, std::string *full_path)
{
    FILE *f = sysfile_open(name, full_path, "r");
    if (f == nullptr) {
        return -1;
    }
    fclose(f);
    return 0;
}

// The buffer must hold maximum bytes, whatever the file's size. With a maximum of 8192, a file of
// 4096 bytes lands at offset 4096 and the bytes before it stay as they were.
int sysfile_load_rom(const char *name, uint8_t *buffer, int minimum, int maximum)
{
    std::string path;
    FILE *f = sysfile_open(name, &path, "rb");
    if (f == nullptr) {
        return -1;
    }

    log_print_message(LOG_DEFAULT, "Loading system file `%s'.", path.c_str());
    long length = file_length(f);
    int result = -1;
    // A length of -1 from file_length also ends here, provided minimum is not negative.
    if (length < minimum) {
        log_print_error(LOG_DEFAULT, "ROM %s: short file.", path.c_str());
    } else {
        // Exactly two bytes too many means a start address in front: with a maximum of 8192, a
        // file of 8194 bytes loses its first two, one of 8193 its last.
        if (length == static_cast<long>(maximum) + 2) {
            log_print_warning(LOG_DEFAULT,
                              "ROM `%s': two bytes too large - removing assumed start address.",
                              path.c_str());
            fseek(f, 2, SEEK_SET);
            length = maximum;
        } else if (length > maximum) {
            log_print_warning(LOG_DEFAULT, "ROM `%s': long file, discarding end.", path.c_str());
            length = maximum;
        }
        // A short image fills the top of its area.
        const size_t read = fread(buffer + (maximum - length), 1, static_cast<size_t>(length), f);
        // The bytes really read decide, so a read that stops early still succeeds once it reaches
        // minimum.
        if (static_cast<long>(read) >= minimum) {
            result = static_cast<int>(read);
        }
    }
    fclose(f);
    return result;
}
