/*
 * Turns host path text into one normalised form, so that a comparison of characters decides
 * whether a path stays below a root. A path is divided into a prefix, naming the top of its file
 * system, and components; normalise resolves the components and puts both together again.
 * fspath_join_within checks the components of an argument, joins and normalises them, then tests
 * the result against the root. The root must already be normalised, since it is compared as it
 * stands.
 */
#include "storage/fsdevice/fspath.h"

#include <cctype>
#include <vector>

namespace {

bool windows(path_syntax syntax) { return syntax == path_syntax::windows; }

char separator(path_syntax syntax) { return windows(syntax) ? '\\' : '/'; }

bool is_separator(char c, path_syntax syntax) { return c == '/' || (windows(syntax) && c == '\\'); }

bool is_drive_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The part of an absolute path that names the top of its file system,
// ending with a separator ("/", "C:\", "\\server\share\"), and where the
// components start; an empty prefix for a relative path.
std::string prefix_of(const std::string &path, path_syntax syntax, size_t *rest)
{
    *rest = 0;
    if (!windows(syntax)) {
        if (!path.empty() && path[0] == '/') {
            *rest = 1;
            return "/";
        }
        return {};
    }
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' &&
        is_separator(path[2], syntax)) {
        *rest = 3;
        return path.substr(0, 2) + '\\';
    }
    if (path.size() >= 2 && is_separator(path[0], syntax) && is_separator(path[1], syntax)) {
        // A network name: the server and the share belong to the prefix.
        std::string prefix = "\\\\";
        size_t at = 2;
        // "\\srv\pub\x" gives the prefix "\\srv\pub\" and rest 10, the index of "x". With the
        // share inside the prefix, ".." cannot climb from one share to another.
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !is_separator(path[at], syntax)) {
                prefix += path[at++];
            }
            prefix += '\\';
            if (at < path.size()) {
                ++at;
            }
        }
        *rest = at;
        return prefix;
    }
    return {};
}

// Keeps empty parts, so "a//b" gives "a", "" and "b", and an empty text gives one empty part. Both
// callers pass over the empty ones.
std::vector<std::string> split(const std::string &text, size_t from, path_syntax syntax)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = from; i < text.size(); ++i) {
        if (is_separator(text[i], syntax)) {
            parts.push_back(part);
            part.clear();
        } else {
            part += text[i];
        }
    }
    parts.push_back(part);
    return parts;
}

std::string normalise(const std::string &path, path_syntax syntax)
{
    size_t rest = 0;
    const std::string prefix = prefix_of(path, syntax, &rest);
    std::vector<std::string> kept;
    for (const std::string &part : split(path, rest, syntax)) {
        if (part.empty() || part == ".") {
            continue;
        }
        // A ".." takes back the component before it. With nothing left to take back it is dropped
        // under a prefix, so "/a/../../b" becomes "/b", but kept in a relative path, where "../.."
        // must remain two steps up.
        if (part == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
        } else if (part != ".." || prefix.empty()) {
            kept.push_back(part);
        }
    }
    std::string result = prefix;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += separator(syntax);
        }
        result += kept[i];
    }
    return result.empty() ? "." : result;
}

char fold(char c, path_syntax syntax)
{
    return windows(syntax) ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
}

// Compared as the host compares names: without regard to case on Windows.
bool starts_with(const std::string &text, const std::string &start, path_syntax syntax)
{
    if (text.size() < start.size()) {
        return false;
    }
    for (size_t i = 0; i < start.size(); ++i) {
        if (fold(text[i], syntax) != fold(start[i], syntax)) {
            return false;
        }
    }
    return true;
}

// Cuts the name at its first dot and drops the spaces before it, so "nul.txt" and "aux .c" both
// count as devices.
bool is_device_name(const std::string &name)
{
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char &c : base) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const char *device : devices) {
        if (base == device) {
            return true;
        }
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

int fspath_is_plain_name(const std::string &name, path_syntax syntax)
{
    // The explicit length 2 puts the 0 byte into the search set; as a plain C string the set would
    // end after "/".
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        return 0;
    }
    if (windows(syntax)) {
        if (name.find_first_of("\\:") != std::string::npos || name.back() == '.' ||
            name.back() == ' ' || is_device_name(name)) {
            return 0;
        }
    }
    return 1;
}

std::string fspath_absolute(const std::string &path, const std::string &current, path_syntax syntax)
{
    const char sep = separator(syntax);
    size_t rest = 0;
    if (path.empty()) {
        return normalise(current, syntax);
    }
    if (!prefix_of(path, syntax, &rest).empty()) {
        return normalise(path, syntax);
    }
    if (windows(syntax) && path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        // Relative to a drive: its current directory is known only for the
        // current drive; any other drive is taken from its top.
        const std::string drive = path.substr(0, 2);
        const std::string tail = path.substr(2);
        if (starts_with(current, drive, syntax)) {
            return normalise(current + sep + tail, syntax);
        }
        return normalise(drive + sep + tail, syntax);
    }
    // Reached with Windows syntax alone, as a POSIX path with a leading "/" has a prefix and
    // returned above. The path then starts at the top of the current drive or share.
    if (is_separator(path[0], syntax)) {
        return normalise(prefix_of(current, syntax, &rest) + path.substr(1), syntax);
    }
    return normalise(current + sep + path, syntax);
}

int fspath_is_within(const std::string &path, const std::string &root, path_syntax syntax)
{
    if (!starts_with(path, root, syntax)) {
        return 0;
    }
    if (path.size() == root.size() || (!root.empty() && is_separator(root.back(), syntax))) {
        return 1;
    }
    // A matching start is not enough: "/a/bc" begins with "/a/b" but lies beside it, so the next
    // character must be a separator. A root such as "/" already ends with one and was settled
    // above.
    return is_separator(path[root.size()], syntax) ? 1 : 0;
}

int fspath_join_within(const std::string &root, const std::string &directory,
                       const std::string &argument, std::string *result, path_syntax syntax)
{
    if (argument.find('\0') != std::string::npos ||
        (!argument.empty() && is_separator(argument[0], syntax)) ||
        (windows(syntax) && argument.find(':') != std::string::npos)) {
        return -1;
    }
    // Checked before joining, because normalising removes a component followed by ".." and would
    // hide a bad name in it.
    for (const std::string &part : split(argument, 0, syntax)) {
        if (!part.empty() && part != "." && part != ".." && !fspath_is_plain_name(part, syntax)) {
            return -1;
        }
    }
    const std::string joined = argument.empty()
                                   ? normalise(directory, syntax)
                                   : normalise(directory + separator(syntax) + argument, syntax);
    // ".." is judged by where the whole path ends: with root and directory "/r", "../r/x" gives
    // "/r/x" and passes, while "../s" gives "/s" and fails. On failure *result is left unchanged.
    if (!fspath_is_within(joined, root, syntax)) {
        return -1;
    }
    *result = joined;
    return 0;
}
