// The Windows host layer: process start-up and exit, paths below the
// executable's directory, files, spawning and the debugger output of the log.

#include "services/platform.h"
#include "win32/host.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "services/hostcommon.h"
#include "services/hostnames.h"

namespace {

HINSTANCE instance_handle;
HINSTANCE previous_instance_handle;
int show_command_value;

void debug_line(const std::string &text) { OutputDebugStringA((text + "\n").c_str()); }

template <typename F>
F find_entry(HMODULE library, const char *name)
{
    debug_line(std::string("DLL: getting address for ") + name);
    FARPROC entry = library != nullptr ? GetProcAddress(library, name) : nullptr;
    // Through a generic function pointer: GCC warns on a direct cast.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

HMODULE load_library(const char *name)
{
    HMODULE library = LoadLibraryA(name);
    if (library != nullptr) {
        debug_line(std::string("DLL: ") + name + " loaded");
    }
    return library;
}

// The executable's file name by the first method the system offers: the
// process-status library, then the tool-help snapshot, then the main
// module's name.
std::string executable_file_name()
{
    using snapshot_fn = HANDLE(WINAPI *)(DWORD, DWORD);
    using module_first_fn = BOOL(WINAPI *)(HANDLE, MODULEENTRY32 *);
    using enum_modules_fn = BOOL(WINAPI *)(HANDLE, HMODULE *, DWORD, DWORD *);
    using module_name_fn = DWORD(WINAPI *)(HANDLE, HMODULE, char *, DWORD);

    HMODULE kernel = load_library("kernel32.dll");
    auto create_snapshot = find_entry<snapshot_fn>(kernel, "CreateToolhelp32Snapshot");
    auto module_first = find_entry<module_first_fn>(kernel, "Module32First");
    HMODULE psapi = load_library("psapi.dll");
    auto enum_modules = find_entry<enum_modules_fn>(psapi, "EnumProcessModules");
    auto module_name = find_entry<module_name_fn>(psapi, "GetModuleFileNameExA");

    char name[MAX_PATH + 1] = "";
    if (enum_modules != nullptr && module_name != nullptr) {
        debug_line("BOOT path NT method");
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
        if (process != nullptr) {
            HMODULE first_module;
            DWORD needed;
            if (enum_modules(process, &first_module, sizeof first_module, &needed)) {
                debug_line("EnumProcessModules success");
                if (module_name(process, first_module, name, MAX_PATH) == 0) {
                    name[0] = '\0';
                }
            }
            CloseHandle(process);
        }
    } else if (create_snapshot != nullptr && module_first != nullptr) {
        debug_line("BOOT path Win9x method");
        HANDLE snapshot = create_snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
        if (snapshot != INVALID_HANDLE_VALUE) {
            MODULEENTRY32 entry;
            entry.dwSize = sizeof entry;
            if (module_first(snapshot, &entry)) {
                std::strncpy(name, entry.szExePath, MAX_PATH);
                name[MAX_PATH] = '\0';
            }
            CloseHandle(snapshot);
        }
    } else {
        debug_line("BOOT path NT4 without PSAPI");
        if (GetModuleFileNameA(nullptr, name, MAX_PATH) == 0) {
            debug_line("Module file name could not be obtained");
            name[0] = '\0';
        }
    }
    if (psapi != nullptr) {
        FreeLibrary(psapi);
    }
    if (kernel != nullptr) {
        FreeLibrary(kernel);
    }
    return name;
}

}  // namespace

std::string host_find_boot_path()
{
    std::string name = executable_file_name();
    size_t separator = name.find_last_of("\\/");
    std::string path = separator != std::string::npos ? name.substr(0, separator) : ".\\";
    debug_line("boot path: " + path);
    return path;
}

namespace {

// Moves a descriptor onto 1 or 2 for the spawn and back afterwards.
struct redirection {
    int target;
    int file = -1;
    int saved = -1;

    explicit redirection(int target_fd) : target(target_fd) {}

    int open(const char *name)
    {
        file = _open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (file < 0) {
            log_print_message(LOG_DEFAULT, "open(\"%s\") failed: %s.", name, std::strerror(errno));
            return -1;
        }
        saved = _dup(target);
        _dup2(file, target);
        return 0;
    }

    ~redirection()
    {
        if (file < 0) {
            return;
        }
        if (saved >= 0) {
            _dup2(saved, target);
            _close(saved);
        } else {
            // The descriptor was not open before (a program without a console).
            _close(target);
        }
        _close(file);
    }
};

// Runs the program and ends it, failing, once its standard output (the
// descriptor `output`) grows past the limit.
int spawn_watching_output(const char *program, const char *const *args, int output, long long limit)
{
    const intptr_t process = _spawnvp(_P_NOWAIT, program, args);
    if (process == -1) {
        return -1;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(process);
    while (WaitForSingleObject(handle, 20) == WAIT_TIMEOUT) {
        if (_filelengthi64(output) > limit) {
            TerminateProcess(handle, 1);
            WaitForSingleObject(handle, INFINITE);
            break;
        }
    }
    DWORD status = 1;
    if (!GetExitCodeProcess(handle, &status)) {
        status = 1;
    }
    CloseHandle(handle);
    return static_cast<int>(status);
}

}  // namespace

void host_set_instance(HINSTANCE instance, HINSTANCE previous_instance, int show_command)
{
    instance_handle = instance;
    previous_instance_handle = previous_instance;
    show_command_value = show_command;
}

HINSTANCE host_instance() { return instance_handle; }
HINSTANCE host_previous_instance() { return previous_instance_handle; }
int host_show_command() { return show_command_value; }

// Process start-up and exit.

int host_startup(int *argc, char **argv)
{
    // Every file is untranslated: images and ROMs are binary.
    _fmode = _O_BINARY;
    if (_fileno(stdin) >= 0) {
        _setmode(_fileno(stdin), _O_BINARY);
    }
    if (_fileno(stdout) >= 0) {
        _setmode(_fileno(stdout), _O_BINARY);
    }
    char cwd[MAX_PATH + 1];
    host_remember_startup((argc != nullptr && *argc > 0) ? argv[0] : nullptr,
                          _getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
    return 0;
}

// "temp" (else "tmp") directly followed by the runtime's name, which begins
// with a backslash. The file is created exclusively before the name is
// handed out, so no other process can take the name in between.
std::string host_temp_file_name()
{
    const char *dir = std::getenv("temp");
    if (dir == nullptr) {
        dir = std::getenv("tmp");
    }
    for (int attempt = 0; attempt < TMP_MAX; attempt++) {
        const char *runtime_name = std::tmpnam(nullptr);
        if (runtime_name == nullptr) {
            return "";
        }
        std::string name = std::string(dir != nullptr ? dir : "") + runtime_name;
        int fd =
            _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            _close(fd);
            return name;
        }
        if (errno != EEXIST) {
            // Nothing can be created there: the caller reports its own error.
            return "";
        }
    }
    return "";
}

// Files and directories.

// Device names (CON, NUL, COM1, ...) and pipes are refused: reading one may
// wait forever.
FILE *host_open_regular_file(const char *path, const char *mode)
{
    struct _stati64 st;
    if (_stati64(path, &st) < 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        return nullptr;
    }
    FILE *f = std::fopen(path, mode);
    if (f == nullptr) {
        return nullptr;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

int host_mkdir(const char *path) { return _mkdir(path); }

int host_stat(const char *path, long *length, int *is_directory)
{
    struct _stati64 st;
    if (_stati64(path, &st) < 0) {
        return -1;
    }
    *length = st.st_size > LONG_MAX ? LONG_MAX : static_cast<long>(st.st_size);
    *is_directory = (st.st_mode & _S_IFMT) == _S_IFDIR ? 1 : 0;
    return 0;
}

struct hostdir_listing {
    WIN32_FIND_DATAA find_data;
    HANDLE handle;
    bool first_returned;
    std::string pattern;
};

namespace {
hostdir_entry shared_entry;
}

hostdir_listing *hostdir_open(const char *directory)
{
    auto listing = new hostdir_listing{};
    listing->pattern = std::string(directory) + "\\*";
    listing->handle = FindFirstFileA(listing->pattern.c_str(), &listing->find_data);
    if (listing->handle == INVALID_HANDLE_VALUE) {
        delete listing;
        return nullptr;
    }
    return listing;
}

const hostdir_entry *hostdir_next(hostdir_listing *listing)
{
    if (listing->first_returned) {
        if (!FindNextFileA(listing->handle, &listing->find_data)) {
            return nullptr;
        }
    }
    listing->first_returned = true;
    shared_entry.name = listing->find_data.cFileName;
    shared_entry.length = std::strlen(listing->find_data.cFileName);
    return &shared_entry;
}

void hostdir_close(hostdir_listing *listing)
{
    if (listing != nullptr) {
        FindClose(listing->handle);
        delete listing;
    }
}

// Running programs. The runtime joins the arguments with blanks, so each is
// quoted here by the rules its command-line parser undoes; callers pass them
// raw.
int host_spawn_redirected(const char *program, const char *const *argv, const char *stdout_file,
                          const char *stderr_file, long long output_limit)
{
    std::fflush(stdout);
    std::fflush(stderr);
    int old_out_mode = _setmode(1, _O_BINARY);
    int old_err_mode = _setmode(2, _O_BINARY);
    int result = -1;
    {
        redirection out(1);
        redirection err(2);
        if ((stdout_file == nullptr || out.open(stdout_file) == 0) &&
            (stderr_file == nullptr || err.open(stderr_file) == 0)) {
            std::vector<std::string> quoted;
            for (const char *const *arg = argv; *arg != nullptr; arg++) {
                quoted.push_back(hostname_quote_windows_arg(*arg));
            }
            std::vector<const char *> args;
            for (const std::string &arg : quoted) {
                args.push_back(arg.c_str());
            }
            args.push_back(nullptr);
            result = output_limit > 0 && stdout_file != nullptr
                         ? spawn_watching_output(program, args.data(), out.file, output_limit)
                         : static_cast<int>(_spawnvp(_P_WAIT, program, args.data()));
        }
    }
    if (old_out_mode != -1) {
        _setmode(1, old_out_mode);
    }
    if (old_err_mode != -1) {
        _setmode(2, old_err_mode);
    }
    return result;
}

// Log output: every log line goes to the debugger output.
int host_log_lines_on_stdout() { return 0; }

int host_debug_log_line(const char *prefix, const char *text)
{
    OutputDebugStringA(str_format("*** %s %s\n", prefix, text).c_str());
    return 0;
}
