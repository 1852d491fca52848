// A scratch directory for tests that make files, made the host's directory
// of temporary files so that temporary files left behind show up, and a
// log file whose text the test can read back. The directory's name holds
// the test's and the process's, so test programs of several build trees
// may run at once.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"

// The variable naming the directory of temporary files on this host.
#ifdef _WIN32
#include <process.h>
inline constexpr const char *temp_dir_variable = "TEMP";
inline int process_id() { return _getpid(); }
inline void set_env(const char *name, const char *value) { _putenv_s(name, value); }
inline void unset_env(const char *name) { _putenv_s(name, ""); }
#else
#include <unistd.h>
inline constexpr const char *temp_dir_variable = "TMPDIR";
inline int process_id() { return static_cast<int>(getpid()); }
inline void set_env(const char *name, const char *value) { setenv(name, value, 1); }
inline void unset_env(const char *name) { unsetenv(name); }
#endif

class ScratchDir {
public:
    ScratchDir()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tavo_") + info->test_suite_name() + "_" + info->name() +
                           "_" + std::to_string(process_id());
        for (char &c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        const char *old = std::getenv(temp_dir_variable);
        had_tmpdir_ = old != nullptr;
        if (had_tmpdir_) {
            old_tmpdir_ = old;
        }
        set_env(temp_dir_variable, path_.string().c_str());
    }
    ~ScratchDir()
    {
        if (had_tmpdir_) {
            set_env(temp_dir_variable, old_tmpdir_.c_str());
        } else {
            unset_env(temp_dir_variable);
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string file(const std::string &name) const { return (path_ / name).string(); }
    const std::filesystem::path &path() const { return path_; }

    // Names in the directory, without the directory.
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto &e : std::filesystem::directory_iterator(path_)) {
            result.push_back(e.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    std::filesystem::path path_;
    bool had_tmpdir_ = false;
    std::string old_tmpdir_;
};

inline void write_bytes(const std::string &name, const std::vector<uint8_t> &data)
{
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Routes the log into a file for the life of the object.
class LogCapture {
public:
    explicit LogCapture(const std::string &name) : name_(name)
    {
        file_ = fopen(name.c_str(), "w");
        log_set_file(file_);
    }
    ~LogCapture()
    {
        log_close_file();
        if (file_ != nullptr) {
            fclose(file_);
        }
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text()
    {
        fflush(file_);
        std::ifstream in(name_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string name_;
    FILE *file_ = nullptr;
};
