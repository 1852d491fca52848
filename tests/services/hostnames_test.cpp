/*
 * Checks the text rules for program names, paths, compressed files, backups and Windows command
 * lines. Where the rules differ by system the style is an argument, so both sets run on any host.
 */
#include "services/hostnames.h"

#include <gtest/gtest.h>

namespace {

constexpr path_style win = path_style::windows;
constexpr path_style posix = path_style::posix;

// The directory is removed before the cut at the dot; otherwise C:\my.dir\tavo would end at "my".
// A path ending in a separator, an empty one and a null one all give an empty name.
TEST(HostnamesTest, ProgramNameIsBaseNameCutAtFirstDot)
{
    struct row {
        const char *first_argument;
        path_style style;
        const char *expected;
    };
    const row rows[] = {
        {"C:\\emu\\emu.exe", win, "emu"},
        {"C:/emu/x64.exe", win, "x64"},
        {"C:\\my.dir\\tavo", win, "tavo"},
        {"a.b.c", win, "a"},
        {"tavo", win, "tavo"},
        {"C:\\emu\\", win, ""},
        {"/usr/local/bin/tavo", posix, "tavo"},
        {"./build/tavo.bin", posix, "tavo"},
        {"/opt/my.emu/tavo", posix, "tavo"},
        // A backslash is an ordinary name character on POSIX hosts.
        {"dir\\name.exe", posix, "dir\\name"},
        {"", posix, ""},
        {nullptr, win, ""},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostname_program_name(r.first_argument, r.style), r.expected)
            << (r.first_argument ? r.first_argument : "NULL");
    }
}

// On Windows a single letter and a colon make a path count as not relative, even without a
// separator, as in c:kernal; 1:x and ab:c do not qualify. Null is not relative in either style,
// but an empty path is.
TEST(HostnamesTest, PathIsRelative)
{
    struct row {
        const char *path;
        int windows;
        int posix;
    };
    const row rows[] = {
        {nullptr, 0, 0},      {"C:\\tavo\\C64", 0, 1}, {"c:kernal", 0, 1}, {"\\tavo", 0, 1},
        {"/usr/share", 0, 0}, {"C64/kernal", 1, 1},    {"kernal", 1, 1},   {"", 1, 1},
        {"1:x", 1, 1},        {"ab:c", 1, 1},
    };
    for (const row &r : rows) {
        const char *shown = r.path ? r.path : "NULL";
        EXPECT_EQ(hostname_path_is_relative(r.path, win), r.windows) << shown;
        EXPECT_EQ(hostname_path_is_relative(r.path, posix), r.posix) << shown;
    }
}

// Case is ignored, and the suffix needs its dot and at least one character before it, so .gz and
// abcZ are both turned down.
TEST(HostnamesTest, CompressedNames)
{
    struct row {
        const char *name;
        int expected;
    };
    const row rows[] = {
        {"game.D6Z", 1}, {"game.d6z", 1}, {"game.tgz", 1}, {"x.gz", 1}, {"X.GZ", 1},
        {"file.Z", 1},   {"a.z", 1},      {".z", 0},       {".gz", 0},  {"t.tar", 0},
        {"abcZ", 0},     {"game.d64", 0}, {"gz", 0},       {"", 0},     {nullptr, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostname_is_compressed(r.name), r.expected) << (r.name ? r.name : "NULL");
    }
}

// The name keeps its length because the mark replaces a character and is not appended. An empty
// name has none to replace and stays empty.
TEST(HostnamesTest, BackupReplacesLastCharacter)
{
    EXPECT_EQ(hostname_backup("tavo.ini"), "tavo.in~");
    EXPECT_EQ(hostname_backup("a"), "~");
    EXPECT_EQ(hostname_backup(""), "");
    EXPECT_EQ(hostname_backup(nullptr), "");
}

// Quotes are added only for an empty argument or one with a space, tab or quote. Backslashes count
// as escapes only before a quote: in a\"b the one backslash becomes two and the quote gets its
// own, three in a row, while those in \\server\share x stay as they are.
TEST(HostnamesTest, WindowsArgumentQuoting)
{
    struct row {
        const char *argument;
        const char *expected;
    };
    const row rows[] = {
        {"plain", "plain"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"a\\\\b", "a\\\\b"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        // Backslashes before a quote are doubled, one more escapes the quote.
        {"a\\\"b", "\"a\\\\\\\"b\""},
        // A trailing backslash would escape the closing quote.
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"\\\\server\\share x", "\"\\\\server\\share x\""},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostname_quote_windows_arg(r.argument), r.expected) << r.argument;
    }
}

}  // namespace
