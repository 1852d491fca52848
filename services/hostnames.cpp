/*
 * Derives answers about host names from their characters alone, without touching the file system.
 * The path style selects the separator set for the two path functions; the other functions apply
 * one rule on every host. Case folding covers ASCII letters only, and every string result is a new
 * string that does not refer to the argument.
 */
#include "services/hostnames.h"

#include <cstring>

namespace {

// Windows accepts "/" as well as "\" between directories.
const char *separators(path_style style) { return style == path_style::windows ? "\\/" : "/"; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the name is folded, so the suffix must be given in lower case.
bool ends_with_nocase(std::string_view name, std::string_view suffix)
{
    if (name.size() < suffix.size()) {
        return false;
    }
    name.remove_prefix(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); i++) {
        if (lower(name[i]) != suffix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string hostname_program_name(const char *first_argument, path_style style)
{
    std::string_view name = first_argument != nullptr ? first_argument : "";
    // Without a separator the whole name is kept. With the Windows style "C:\emu/x64.exe" is cut
    // after the "/", then at the dot, giving "x64".
    size_t separator = name.find_last_of(separators(style));
    if (separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    return std::string(name.substr(0, name.find('.')));
}

int hostname_path_is_relative(const char *path, path_style style)
{
    if (path == nullptr) {
        return 0;
    }
    // strchr also finds the terminating zero, so without the first test an empty path would count
    // as absolute.
    if (path[0] != '\0' && std::strchr(separators(style), path[0]) != nullptr) {
        return 0;
    }
    // Reading the second character is within bounds because the first is a letter, not the
    // terminator.
    if (style == path_style::windows && is_ascii_letter(path[0]) && path[1] == ':') {
        return 0;
    }
    return 1;
}

int hostname_is_compressed(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    std::string_view n = name;
    if (n.size() > 3 && ends_with_nocase(n, ".gz")) {
        return 1;
    }
    if (n.size() > 2 && ends_with_nocase(n, ".z")) {
        return 1;
    }
    // Matches "disk.tgz" and also a bare ".tgz", whereas the two tests above demand a character
    // before the dot.
    if (n.size() >= 4 && n[n.size() - 4] == '.' && lower(n.back()) == 'z') {
        return 1;
    }
    return 0;
}

std::string hostname_backup(const char *name)
{
    std::string backup = name != nullptr ? name : "";
    if (!backup.empty()) {
        backup.back() = '~';
    }
    return backup;
}

std::string hostname_quote_windows_arg(std::string_view argument)
{
    // An empty argument goes on to be quoted, because unquoted it would vanish from the command
    // line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    // Backslashes are literal except in a run that ends at a quote: there
    // the parser halves them, so they are doubled before an escaped quote
    // and before the closing quote.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        if (c == '"') {
            // Two backslashes before a quote become five: four for the pair, one to escape the
            // quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}
