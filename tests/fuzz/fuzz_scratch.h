// A scratch directory for a fuzz target's files: made once, the temporary
// files of the code under test go there, and the log goes nowhere.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/log.h"

inline std::string fuzz_scratch_init(const char *name)
{
    std::string pattern = std::string("/tmp/tavo_") + name + "_fuzzXXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        abort();
    }
    static std::string scratch;
    scratch = pattern;
    // Every input removes its files, so the directory is empty at the end.
    atexit([] { remove(scratch.c_str()); });
    setenv("TMPDIR", scratch.c_str(), 1);
    log_set_file(fopen("/dev/null", "w"));
    return scratch;
}
