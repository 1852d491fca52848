// Host paths of the file-system device, kept inside the directory the user
// gave: absolute, normalised forms built on the text alone (no links are
// followed, nothing need exist), directory arguments joined below a root,
// and the test for a host name that names one file of a directory. Windows
// paths and POSIX paths are both understood, so either host's rules can be
// checked on the other.
#pragma once

#include <string>

enum class path_syntax : int { posix = 0, windows = 1 };

#ifdef _WIN32
inline constexpr path_syntax HOST_PATH_SYNTAX = path_syntax::windows;
#else
inline constexpr path_syntax HOST_PATH_SYNTAX = path_syntax::posix;
#endif

// 1 when the name is one file of a directory: not empty, no NUL byte, no
// separator, not "." or "..". On Windows also no ":" (drive names, streams),
// none of the device names (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9,
// LPT1-9, with or without an extension), and no name the host would shorten
// to another one by dropping trailing dots or spaces.
int fspath_is_plain_name(const std::string &name, path_syntax syntax = HOST_PATH_SYNTAX);

// The absolute form of a path, "." and ".." resolved and separators made the
// host's: a relative path is taken from `current`, the absolute current
// directory. ".." at the top of a file system stays there.
std::string fspath_absolute(const std::string &path, const std::string &current,
                            path_syntax syntax = HOST_PATH_SYNTAX);

// 1 when the normalised absolute path is the root or lies below it.
int fspath_is_within(const std::string &path, const std::string &root,
                     path_syntax syntax = HOST_PATH_SYNTAX);

// Joins a relative argument onto `directory` (absolute, normalised, at or
// below `root`): 0 with the normalised result in *result, or -1 when the
// argument is absolute, names a drive, holds a component that is no plain
// name, or leads above the root. An empty argument gives the directory.
int fspath_join_within(const std::string &root, const std::string &directory,
                       const std::string &argument, std::string *result,
                       path_syntax syntax = HOST_PATH_SYNTAX);
