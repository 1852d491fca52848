// The modules of a snapshot file as tests see them: split into named
// pieces (header and body), and a file put together again from pieces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/snapshot.h"

struct module_bytes {
    std::string name;
    std::vector<uint8_t> bytes;  // header and body
};

// The modules of a snapshot file, in file order.
inline std::vector<module_bytes> split_modules(const std::vector<uint8_t> &file)
{
    std::vector<module_bytes> modules;
    size_t at = SNAPSHOT_HEADER_LENGTH;
    while (at + SNAPSHOT_MODULE_HEADER_LENGTH <= file.size()) {
        const char *name = reinterpret_cast<const char *>(&file[at]);
        const size_t size = file[at + 18] | file[at + 19] << 8 | file[at + 20] << 16 |
                            static_cast<size_t>(file[at + 21]) << 24;
        if (size < SNAPSHOT_MODULE_HEADER_LENGTH || at + size > file.size()) {
            ADD_FAILURE() << "module at " << at << " has the size " << size;
            break;
        }
        modules.push_back({std::string(name, strnlen(name, SNAPSHOT_NAME_LENGTH)),
                           std::vector<uint8_t>(file.begin() + static_cast<long>(at),
                                                file.begin() + static_cast<long>(at + size))});
        at += size;
    }
    return modules;
}

inline std::vector<std::string> module_names(const std::vector<uint8_t> &file)
{
    std::vector<std::string> names;
    for (const module_bytes &m : split_modules(file)) {
        names.push_back(m.name);
    }
    return names;
}

// The file's header followed by the modules.
inline std::vector<uint8_t> join_modules(const std::vector<uint8_t> &file,
                                         const std::vector<module_bytes> &modules)
{
    std::vector<uint8_t> joined(file.begin(), file.begin() + SNAPSHOT_HEADER_LENGTH);
    for (const module_bytes &m : modules) {
        joined.insert(joined.end(), m.bytes.begin(), m.bytes.end());
    }
    return joined;
}
