// The stand-in libraries the build makes (tests/win32/*_standin.cpp), put
// where the run-time loaders find them: copied into a test's scratch
// directory under the name the program asks for; a name opens the file of
// that name in the directory (on Windows the directory also joins the DLL
// search order, for what the stand-ins load themselves). Either way
// the library calls are counted, and a stand-in's call log ("calls.log"
// beside it) can be read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "services/dynlib.h"
#include "support/scratch_files.h"

class StandinLibraries {
public:
    explicit StandinLibraries(const ScratchDir &dir) : dir_(dir.path())
    {
        current_ = this;
#ifdef _WIN32
        SetDllDirectoryA(dir_.string().c_str());
#endif
        dynlib_set_calls(&routed_calls);
    }
    ~StandinLibraries()
    {
        dynlib_set_calls(nullptr);
#ifdef _WIN32
        SetDllDirectoryA(nullptr);
#endif
        current_ = nullptr;
    }
    StandinLibraries(const StandinLibraries &) = delete;
    StandinLibraries &operator=(const StandinLibraries &) = delete;

    // The build's stand-in of that variant, as the file the program loads
    // (named `as` when the build's file has another name).
    void install(const std::string &variant, const std::string &file_name,
                 const std::string &as = "")
    {
        std::filesystem::copy_file(std::filesystem::path(TAVO_STANDIN_DIR) / variant / file_name,
                                   dir_ / (as.empty() ? file_name : as),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void remove(const std::string &file_name) { std::filesystem::remove(dir_ / file_name); }

    // The calls the stand-ins logged, one a line, in order.
    std::vector<std::string> calls() const
    {
        std::ifstream in(dir_ / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    void forget_calls() { std::filesystem::remove(dir_ / "calls.log"); }

    int opens = 0;           // libraries loaded
    int closes = 0;          // libraries freed
    int failing_closes = 0;  // further frees the host is to refuse (after freeing)

private:
    static dynlib *open(const char *name)
    {
        // By path: the program's own folder, searched first on Windows, may
        // hold the real library of that name.
        dynlib *library = dynlib_host_calls().open((current_->dir_ / name).string().c_str());
        current_->opens += library != nullptr;
        return library;
    }
    static dynlib_entry symbol(dynlib *library, const char *name)
    {
        return dynlib_host_calls().symbol(library, name);
    }
    static int close(dynlib *library)
    {
        current_->closes++;
        const int result = dynlib_host_calls().close(library);
        if (current_->failing_closes > 0) {
            current_->failing_closes--;
            return -1;
        }
        return result;
    }

    static inline StandinLibraries *current_ = nullptr;
    static inline const dynlib_calls routed_calls = {open, symbol, close};
    std::filesystem::path dir_;
};
