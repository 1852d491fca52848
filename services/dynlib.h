// Libraries loaded at run time: opened by name, their entry points looked up
// by name, closed again. The Windows program uses LoadLibrary, GetProcAddress
// and FreeLibrary (win32/dynlib.cpp), the native build dlopen, dlsym and
// dlclose (posix/dynlib.cpp). Loaders reach the host only through the calls
// below, so a test can route them to stand-in libraries of its own.
#pragma once

struct dynlib;

// Any entry point; the loader converts it to the entry's own type.
using dynlib_entry = void (*)();

struct dynlib_calls {
    // The library, found the host's usual way; nullptr when it cannot be loaded.
    dynlib *(*open)(const char *name);
    // The entry point; nullptr when the library lacks it.
    dynlib_entry (*symbol)(dynlib *library, const char *name);
    // 0, or -1 when the host refuses to free it.
    int (*close)(dynlib *library);
};

// The host's own calls.
const dynlib_calls &dynlib_host_calls();
// The host's file name of a library by its base name and major version:
// "avcodec-59.dll" on Windows, "libavcodec.so.59" natively.
const char *dynlib_versioned_name(char *buffer, unsigned long size, const char *base, int major);
// Replaces the calls every loader uses; nullptr restores the host's own.
void dynlib_set_calls(const dynlib_calls *calls);

dynlib *dynlib_open(const char *name);
dynlib_entry dynlib_symbol(dynlib *library, const char *name);
int dynlib_close(dynlib *library);

// Looks an entry point up into a slot of its own type; the slot is emptied
// and false returned when the library lacks it.
template <typename F>
bool dynlib_bind(dynlib *library, const char *name, F *slot)
{
    dynlib_entry entry = dynlib_symbol(library, name);
    *slot = reinterpret_cast<F>(entry);
    return entry != nullptr;
}
