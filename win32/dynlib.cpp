// Run-time libraries of the Windows program: DLLs found along the system's
// library search order.

#include "services/dynlib.h"

#include <cstdio>

#include <windows.h>

namespace {

// The module handle itself travels as the dynlib pointer, so it must not be dereferenced; a failed
// load gives null.
dynlib *open_library(const char *name) { return reinterpret_cast<dynlib *>(LoadLibraryA(name)); }

dynlib_entry find_symbol(dynlib *library, const char *name)
{
    return reinterpret_cast<dynlib_entry>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

int close_library(dynlib *library)
{
    // FreeLibrary reports success as non-zero, the reverse of this table's convention: 0 for
    // success, -1 for failure.
    return FreeLibrary(reinterpret_cast<HMODULE>(library)) ? 0 : -1;
}

const dynlib_calls host_calls = {open_library, find_symbol, close_library};

}  // namespace

const dynlib_calls &dynlib_host_calls() { return host_calls; }

const char *dynlib_versioned_name(char *buffer, unsigned long size, const char *base, int major)
{
    // Base "name" with major 2 gives "name-2.dll"; a longer result is cut to size.
    std::snprintf(buffer, size, "%s-%d.dll", base, major);
    return buffer;
}
