// Name rules of the host layer. They are pure string functions so that the
// native and the Windows host share one implementation and tests check both
// rule sets on every build.
#pragma once

#include <string>
#include <string_view>

enum class path_style { windows, posix };

// The base name of the program's first argument, cut at its first ".".
std::string hostname_program_name(const char *first_argument, path_style style);
// 0 for NULL and for absolute paths (a leading separator; on Windows also a
// drive letter and ":"), 1 otherwise.
int hostname_path_is_relative(const char *path, path_style style);
// 1 for names ending in ".gz" or ".z", or with a three-letter extension
// ending in "z", in any case.
int hostname_is_compressed(const char *name);
// The name with its last character replaced by "~".
std::string hostname_backup(const char *name);
// One argument quoted so that the Windows C runtime's command-line parser
// hands it to the program unchanged.
std::string hostname_quote_windows_arg(std::string_view argument);
