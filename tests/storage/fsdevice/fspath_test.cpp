// Host paths of the file-system device on the text alone, in both hosts'
// syntax: what a plain host name is, absolute forms, and directory
// arguments joined below a root.
#include "storage/fsdevice/fspath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The syntax is an argument of each function, so both hosts' rules are tested on whichever host
// runs the tests, and no path here has to exist. Each test walks a table or a list of paths and
// compares the outcome with the one written beside it. The last test combines the ideas of the
// others: an argument is resolved against a directory, and the result has to stay within a root.
constexpr path_syntax POSIX = path_syntax::posix;
constexpr path_syntax WINDOWS = path_syntax::windows;

// One name is judged under both syntaxes; 1 means plain and 0 means not.
struct plain_case {
    const char *name;
    int posix, windows;
};

TEST(FsPath, PlainNamesAreOneFileOfTheDirectory)
{
    // Backslashes, colons, device names and trailing dots or spaces matter under Windows only. A
    // device name counts in either case and with an extension, as in "Aux.P00", but has to match
    // whole: "console" and "com10" stay plain.
    const plain_case cases[] = {
        {"hello", 1, 1},   {"game.t64", 1, 1},    {"*", 1, 1},     {"a b", 1, 1},
        {"", 0, 0},        {".", 0, 0},           {"..", 0, 0},    {"../x", 0, 0},
        {"sub/x", 0, 0},   {"/etc/passwd", 0, 0}, {"a\\b", 1, 0},  {"..\\x", 1, 0},
        {"c:x", 1, 0},     {"x:stream", 1, 0},    {"con", 1, 0},   {"CON", 1, 0},
        {"nul.txt", 1, 0}, {"Aux.P00", 1, 0},     {"prn ", 1, 0},  {"com1", 1, 0},
        {"LPT9.x", 1, 0},  {"com0", 1, 1},        {"com10", 1, 1}, {"conin$", 1, 0},
        {"console", 1, 1}, {"...", 1, 0},         {".. ", 1, 0},   {"name.", 1, 0},
        {"name ", 1, 0},   {".profile", 1, 1},
    };
    for (const plain_case &c : cases) {
        EXPECT_EQ(fspath_is_plain_name(c.name, POSIX), c.posix) << c.name;
        EXPECT_EQ(fspath_is_plain_name(c.name, WINDOWS), c.windows) << c.name;
    }
    // The explicit length keeps the NUL inside the string. A check that stopped there would see
    // only "a" and accept it.
    EXPECT_EQ(fspath_is_plain_name(std::string("a\0/b", 4), POSIX), 0);
}

// The current directory is part of the case, so the result does not depend on where the test runs.
struct absolute_case {
    path_syntax syntax;
    const char *path, *current, *expected;
};

TEST(FsPath, AbsoluteFormsResolveDotsOnTheText)
{
    const absolute_case cases[] = {
        {POSIX, ".", "/home/u", "/home/u"},
        {POSIX, "", "/home/u", "/home/u"},
        {POSIX, "games/", "/home/u", "/home/u/games"},
        {POSIX, "../x/./y//", "/home/u", "/home/x/y"},
        {POSIX, "/a/../../b", "/home/u", "/b"},
        {POSIX, "/", "/home/u", "/"},
        {WINDOWS, ".", "C:\\Users\\u", "C:\\Users\\u"},
        {WINDOWS, "games\\", "C:\\Users\\u", "C:\\Users\\u\\games"},
        {WINDOWS, "..\\x/y", "C:\\Users\\u", "C:\\Users\\x\\y"},
        {WINDOWS, "D:\\c64\\..\\..", "C:\\Users\\u", "D:\\"},
        {WINDOWS, "\\c64", "C:\\Users\\u", "C:\\c64"},
        {WINDOWS, "c:games", "C:\\Users\\u", "C:\\Users\\u\\games"},
        {WINDOWS, "D:games", "C:\\Users\\u", "D:\\games"},
        {WINDOWS, "\\\\server\\share\\..\\x", "C:\\", "\\\\server\\share\\x"},
    };
    for (const absolute_case &c : cases) {
        EXPECT_EQ(fspath_absolute(c.path, c.current, c.syntax), c.expected) << c.path;
    }
}

TEST(FsPath, WithinComparesWholeComponents)
{
    EXPECT_EQ(fspath_is_within("/srv/c64", "/srv/c64", POSIX), 1);
    EXPECT_EQ(fspath_is_within("/srv/c64/sub", "/srv/c64", POSIX), 1);
    // The text is a prefix here, but the component "c64x" is not "c64".
    EXPECT_EQ(fspath_is_within("/srv/c64x", "/srv/c64", POSIX), 0);
    EXPECT_EQ(fspath_is_within("/srv", "/srv/c64", POSIX), 0);
    EXPECT_EQ(fspath_is_within("/anything", "/", POSIX), 1);
    EXPECT_EQ(fspath_is_within("/SRV/C64/sub", "/srv/c64", POSIX), 0);
    // Windows paths compare without regard to case, POSIX paths with it.
    EXPECT_EQ(fspath_is_within("C:\\SRV\\C64\\sub", "c:\\srv\\c64", WINDOWS), 1);
    EXPECT_EQ(fspath_is_within("D:\\x", "C:\\", WINDOWS), 0);
}

struct join_case {
    path_syntax syntax;
    const char *directory, *argument;
    const char *expected;  // NULL: refused
};

// Only the resolved path decides for relative arguments: "../r/sub" from /r leaves the root and
// returns, so it is accepted, while "../rx" ends beside it. Absolute arguments are refused even
// when they point below the root. Under POSIX a backslash is an ordinary character, so "sub\..\.."
// is a single name.
TEST(FsPath, ArgumentsStayAtOrBelowTheRoot)
{
    // The root is /r (C:\r); the unit stands in its directory "sub".
    const join_case cases[] = {
        {POSIX, "/r", "sub", "/r/sub"},
        {POSIX, "/r/sub", "..", "/r"},
        {POSIX, "/r/sub", "x/../y", "/r/sub/y"},
        {POSIX, "/r", "", "/r"},
        {POSIX, "/r", "..", nullptr},
        {POSIX, "/r/sub", "../..", nullptr},
        {POSIX, "/r", "../r/sub", "/r/sub"},
        {POSIX, "/r", "../rx", nullptr},
        {POSIX, "/r", "/r/sub", nullptr},
        {POSIX, "/r", "/etc", nullptr},
        {POSIX, "/r", "sub\\..\\..", "/r/sub\\..\\.."},
        {WINDOWS, "C:\\r", "sub", "C:\\r\\sub"},
        {WINDOWS, "C:\\r\\sub", "..", "C:\\r"},
        {WINDOWS, "C:\\r", "..\\x", nullptr},
        {WINDOWS, "C:\\r", "sub/../..", nullptr},
        {WINDOWS, "C:\\r", "\\r\\sub", nullptr},
        {WINDOWS, "C:\\r", "C:\\r\\sub", nullptr},
        {WINDOWS, "C:\\r", "C:sub", nullptr},
        {WINDOWS, "C:\\r", "sub\\con", nullptr},
        {WINDOWS, "C:\\r", ".. ", nullptr},
        {WINDOWS, "C:\\r", "sub\\...", nullptr},
        {WINDOWS, "C:\\r", "\\\\server\\share", nullptr},
    };
    for (const join_case &c : cases) {
        const std::string root = c.syntax == POSIX ? "/r" : "C:\\r";
        // The marker shows that a refused join leaves the caller's string untouched.
        std::string result = "unchanged";
        const int joined = fspath_join_within(root, c.directory, c.argument, &result, c.syntax);
        if (c.expected == nullptr) {
            EXPECT_EQ(joined, -1) << c.argument;
            EXPECT_EQ(result, "unchanged") << c.argument;
        } else {
            EXPECT_EQ(joined, 0) << c.argument;
            EXPECT_EQ(result, c.expected) << c.argument;
        }
    }
    std::string result;
    // All eight bytes reach the function, including the NUL and the two steps up behind it.
    EXPECT_EQ(fspath_join_within("/r", "/r", std::string("a\0/../..", 8), &result, POSIX), -1);
}

}  // namespace
