// Run-time libraries of the native build: shared objects through the dynamic
// linker. No library here carries a Windows library's name, so loading one
// by that name fails as it does on a Windows machine without it.

#include "services/dynlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

dynlib *open_library(const char *name) { return static_cast<dynlib *>(dlopen(name, RTLD_NOW)); }

dynlib_entry find_symbol(dynlib *library, const char *name)
{
    void *address = dlsym(library, name);
    // An object pointer becomes a function pointer bit for bit.
    dynlib_entry entry;
    static_assert(sizeof entry == sizeof address);
    std::memcpy(&entry, &address, sizeof entry);
    return entry;
}

int close_library(dynlib *library) { return dlclose(library) == 0 ? 0 : -1; }

const dynlib_calls host_calls = {open_library, find_symbol, close_library};

}  // namespace

const dynlib_calls &dynlib_host_calls() { return host_calls; }

const char *dynlib_versioned_name(char *buffer, unsigned long size, const char *base, int major)
{
    std::snprintf(buffer, size, "lib%s.so.%d", base, major);
    return buffer;
}
