// What the stand-in libraries share: the export marker and a call log, one
// line a call, in "calls.log" beside the library file, so a test finds it in
// the directory it loaded the library from.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static void standin_log_path(char *path, size_t size)
{
    static const int anchor = 0;
    path[0] = '\0';
#ifdef _WIN32
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char *>(&anchor), &self);
    GetModuleFileNameA(self, path, static_cast<DWORD>(size));
    char *slash = std::strrchr(path, '\\');
#else
    Dl_info info{};
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) {
        std::snprintf(path, size, "%s", info.dli_fname);
    }
    char *slash = std::strrchr(path, '/');
#endif
    size_t directory = slash != nullptr ? size_t(slash + 1 - path) : 0;
    std::snprintf(path + directory, size - directory, "calls.log");
}

__attribute__((format(printf, 1, 2))) static void standin_log(const char *format, ...)
{
    char path[1024];
    standin_log_path(path, sizeof path);
    FILE *log = std::fopen(path, "a");
    if (log == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
    std::fclose(log);
}
