// What every benchmark shares: its counts, which "--smoke" scales down to a
// brief run that only shows the program still works; its figures, printed
// under its name; its log, watched so that nothing is logged inside a timed
// loop (a benchmark that logs there exits with 1); and the set-up of the
// parts it runs, with every key those parts read registered at its factory
// value.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "c64/c64.h"
#include "c64/c64machine.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "c64/raminit.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/sysfile.h"
#include "core/traps.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "video/color.h"
#include "video/vicii/vicii.h"

class bench_run {
public:
    bench_run(const char *name, int argc, char **argv) : name_(name)
    {
        for (int i = 1; i < argc; i++) {
            if (std::strcmp(argv[i], "--smoke") == 0) {
                scale_ = 0.001;
            }
        }
        log_ = std::tmpfile();
        if (log_ != nullptr) {
            log_set_file(log_);
        }
    }
    ~bench_run()
    {
        log_close_file();
        if (log_ != nullptr) {
            std::fclose(log_);
        }
    }
    bench_run(const bench_run &) = delete;
    bench_run &operator=(const bench_run &) = delete;

    // A count of the full run, scaled for a smoke run (at least 1).
    long count(long full) const { return std::max(1L, static_cast<long>(full * scale_)); }

    // Around each timed loop: the log must not grow in between.
    void timed_begin()
    {
        if (log_ != nullptr) {
            std::fflush(log_);
            mark_ = std::ftell(log_);
        }
    }
    void timed_end()
    {
        if (log_ != nullptr) {
            std::fflush(log_);
            if (std::ftell(log_) != mark_) {
                std::fprintf(stderr, "%s: the timed loop logged\n", name_);
                logged_in_loop_ = true;
            }
        }
    }

    // One line of figures: "<name>: <text>".
    void report(const char *format, ...) const
    {
        std::printf("%s: ", name_);
        va_list args;
        va_start(args, format);
        std::vfprintf(stdout, format, args);
        va_end(args);
        std::printf("\n");
    }

    int fail(const char *what) const
    {
        std::fprintf(stderr, "%s: %s\n", name_, what);
        return 1;
    }
    int exit_status() const { return logged_in_loop_ ? 1 : 0; }
    const char *name() const { return name_; }

private:
    const char *name_;
    double scale_ = 1.0;
    std::FILE *log_ = nullptr;
    long mark_ = 0;
    bool logged_in_loop_ = false;
};

// The main CPU's interrupt status, alarms and clock guard, and with
// `memory_map` the memory configuration tables.
inline void bench_setup_cpu(bool memory_map)
{
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    if (memory_map) {
        mem_build_config_tables();
    }
}

inline void bench_shutdown_cpu()
{
    maincpu_shutdown_timing();
    maincpu_shutdown();
}

// The VIC-II alone in console mode (frames go into the draw buffer and are
// shown nowhere), with the machine's timing keys and the character ROM seen
// at $7000 in its bank.
inline bool bench_setup_vicii(bool memory_map)
{
    main_set_console_mode(1);
    resource_init_registry("C64");
    cmdline_init();
    bench_setup_cpu(false);
    if (c64_machine_register_resources() < 0 || video_register_color_resources() < 0 ||
        vicii_register_resources() < 0 || resource_set_factory_defaults() < 0 ||
        vicii_setup(0, c64_vicii_machine()) == nullptr) {
        return false;
    }
    // After the chip's set-up, so that stores into its bank go through it.
    if (memory_map) {
        mem_build_config_tables();
    }
    vicii_set_char_rom_window(0x7000, 0x1000);
    return true;
}

inline void bench_shutdown_vicii()
{
    vicii_teardown();
    bench_shutdown_cpu();
    cmdline_free();
    c64_machine_free_resources();
    resource_free_registry();
}

// The whole machine in console mode and warp, booted from the given ROM
// images (and other files, such as drive ROMs), which go into a temporary
// folder of the benchmark's own that the system-file search looks in. The
// virtual devices are off, so the serial traps stay out of a KERNAL that
// lacks their routines.
class bench_machine {
public:
    using named_file = std::pair<std::string, std::vector<uint8_t>>;

    bool setup(const std::vector<uint8_t> &kernal, const std::vector<uint8_t> &basic,
               const std::vector<uint8_t> &chargen, const std::vector<named_file> &files = {})
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavo_bench_XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            return false;
        }
        dir_ = name.data();
        write(dir_ / "kernal", kernal);
        write(dir_ / "basic", basic);
        write(dir_ / "chargen", chargen);
        for (const named_file &f : files) {
            write(dir_ / f.first, f.second);
        }

        main_set_console_mode(1);
        bench_setup_cpu(false);
        c64_setup_context();
        drive_create_contexts();
        drive_early_init();
        sysfile_init("C64");
        set_up_ = true;
        return resource_init_registry("C64") >= 0 && sysfile_register_resources() >= 0 &&
               c64_resources_init() >= 0 && raminit_resources_init() >= 0 &&
               resource_set_factory_defaults() >= 0 &&
               resource_set_value("Directory", dir_.string().c_str()) >= 0 &&
               resource_set_value("WarpMode", 1) >= 0 &&
               resource_set_value("VirtualDevices", 0) >= 0 && machine_init() >= 0;
    }
    ~bench_machine()
    {
        if (set_up_) {
            c64_shutdown();
            c64_resources_shutdown();
            resource_free_registry();
            drive_shutdown();
            sysfile_free_resources();
            sysfile_shutdown();
            trap_table_shutdown();
            bench_shutdown_cpu();
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    // A file in the folder; its path.
    std::string file(const std::string &name, const std::vector<uint8_t> &data) const
    {
        write(dir_ / name, data);
        return (dir_ / name).string();
    }

private:
    static void write(const std::filesystem::path &path, const std::vector<uint8_t> &data)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }

    std::filesystem::path dir_;
    bool set_up_ = false;
};
