// Run-time libraries of the native build: shared objects through the dynamic
// linker. No library here carries a Windows library's name, so loading one
// by that name fails as it does on a Windows machine without it.

#include "services/dynlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define DYNLIB_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DYNLIB_LEAK_CHECK 1
#endif
#endif

namespace {

// Under the leak checker a system library, found by bare name, stays mapped
// when closed: unmapped, it would take along the pointers its start-up code
// (and that of the libraries it pulled in) stored, and their blocks would be
// reported as leaks. Libraries opened by path are unloaded as usual.
int open_flags(const char *name)
{
#ifdef DYNLIB_LEAK_CHECK
    if (std::strchr(name, '/') == nullptr) {
        return RTLD_NOW | RTLD_NODELETE;
    }
#endif
    return RTLD_NOW;
}

dynlib *open_library(const char *name)
{
    return static_cast<dynlib *>(dlopen(name, open_flags(name)));
}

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
