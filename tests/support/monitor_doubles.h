// The monitor over test CPUs: flat 64 KB units with their register records
// and interrupt status, and doubles of everything outside the monitor (the
// console, files, snapshots, the keyboard buffer, the process's streams).
// Usable without GoogleTest (the fuzz target takes it too).
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "c64/cpu/cpu6502core.h"
#include "core/interrupt.h"
#include "monitor/monitor.h"
#include "services/monitor.h"

struct vdrive;

// A CPU whose every bank is one flat 64 KB memory; reads, peeks and
// stores are counted.
struct flat_unit {
    uint8_t ram[65536] = {};
    cpu_registers regs = {};
    interrupt_status *status = nullptr;
    uint32_t opinfo = 0;
    CLOCK clk = 0;
    mon_interface iface = {};
    int reads = 0;
    int peeks = 0;
    int stores = 0;
    int pc_changes = 0;
    int watching = 0;  // the watch handlers are on

    // The computer has a raster position and no PC hook; a drive the reverse.
    explicit flat_unit(bool computer)
    {
        status = interrupt_status_create();
        interrupt_status_init(status, &opinfo);
        regs.z = 1;
        iface.cpu_regs = &regs;
        iface.int_status = status;
        iface.clk = &clk;
        iface.read = [](int, uint16_t a, void *c) {
            flat_unit *u = static_cast<flat_unit *>(c);
            u->reads++;
            return u->ram[a];
        };
        iface.peek = [](int, uint16_t a, void *c) {
            flat_unit *u = static_cast<flat_unit *>(c);
            u->peeks++;
            return u->ram[a];
        };
        iface.store = [](int, uint16_t a, uint8_t v, void *c) {
            flat_unit *u = static_cast<flat_unit *>(c);
            u->stores++;
            u->ram[a] = v;
        };
        iface.toggle_watchpoints = [](int on, void *c) {
            static_cast<flat_unit *>(c)->watching = on;
        };
        if (computer) {
            iface.get_line_cycle = [](unsigned int *line, int *cycle) {
                *line = raster_line;
                *cycle = raster_cycle;
            };
        } else {
            iface.pc_changed = [](void *c) { static_cast<flat_unit *>(c)->pc_changes++; };
        }
        iface.context = this;
    }
    ~flat_unit() { interrupt_status_destroy(status); }
    flat_unit(const flat_unit &) = delete;
    flat_unit &operator=(const flat_unit &) = delete;

    bool monitor_pending() const { return (interrupt_pending(status) & IK_MONITOR) != 0; }

    static inline unsigned int raster_line = 17;
    static inline int raster_cycle = 42;
};

// What the monitor did outside itself, and the input it is given.
struct monitor_doubles {
    std::string output;             // the console
    std::deque<std::string> input;  // lines typed; when none is left, "x"
    std::string standard_output;
    std::string standard_error;
    std::vector<std::string> typed;  // keyboard buffer texts
    std::vector<std::string> snapshots_written;
    std::vector<std::string> snapshots_read;
    int snapshot_result = 0;
    // The directories files and system files are opened in (with a
    // separator at the end); empty opens nothing.
    std::string directory;
    std::string system_directory;
    // Called with each console text after it was taken.
    std::function<void(const std::string &)> on_print;
    // A line posted while the next line is read.
    std::string post_while_reading;
    // The computer's text screen and BASIC program bounds.
    uint16_t screen_base = 0x0400;
    uint8_t screen_rows = 25;
    uint8_t screen_columns = 40;
    uint16_t basic_start = 0x0801;
    uint16_t basic_end = 0x0803;
    // The virtual drives of units 8-11.
    vdrive *drives[4] = {};
    // The folders `cd` changed to, and what the change answers.
    std::vector<std::string> directories;
    int change_dir_result = 0;

    static inline monitor_doubles *active = nullptr;

    static FILE *open_in(const std::string &dir, const char *name, const char *mode)
    {
        return dir.empty() ? nullptr : std::fopen((dir + name).c_str(), mode);
    }

    // Doubles of every outside effect, reporting to `active`.
    static const mon_outside outside;
};

inline monitor_doubles &active_doubles() { return *monitor_doubles::active; }

inline const mon_outside monitor_doubles::outside = {
    [](const char *text) {
        active_doubles().output += text;
        if (active_doubles().on_print) {
            active_doubles().on_print(text);
        }
        return static_cast<int>(std::string(text).size());
    },
    [](const char *prompt, std::optional<std::string> *posted) -> std::optional<std::string> {
        active_doubles().output += prompt;
        if (!active_doubles().post_while_reading.empty()) {
            *posted = active_doubles().post_while_reading;
            active_doubles().post_while_reading.clear();
        }
        if (active_doubles().input.empty()) {
            return std::string("x");
        }
        std::string line = active_doubles().input.front();
        active_doubles().input.pop_front();
        return line;
    },
    [](const char *name, const char *mode) {
        return monitor_doubles::open_in(active_doubles().directory, name, mode);
    },
    [](const char *name, const char *mode) {
        return monitor_doubles::open_in(active_doubles().system_directory, name, mode);
    },
    [](const char *name, int save_roms, int save_disks, int event_mode) {
        active_doubles().snapshots_written.push_back(name);
        return save_roms == 0 && save_disks == 0 && event_mode == 0
                   ? active_doubles().snapshot_result
                   : -2;
    },
    [](const char *name, int event_mode) {
        active_doubles().snapshots_read.push_back(name);
        return event_mode == 0 ? active_doubles().snapshot_result : -2;
    },
    [](const char *text) {
        active_doubles().typed.push_back(text);
        return 0;
    },
    [](const char *text) { active_doubles().standard_output += text; },
    [](const char *text) { active_doubles().standard_error += text; },
    [](const char *written, const char *target) {
        const std::string &dir = active_doubles().directory;
        return std::rename((dir + written).c_str(), (dir + target).c_str()) == 0 ? 0 : -1;
    },
    [](const char *name) {
        return std::remove((active_doubles().directory + name).c_str()) == 0 ? 0 : -1;
    },
    [](uint16_t *base, uint8_t *rows, uint8_t *columns) {
        *base = active_doubles().screen_base;
        *rows = active_doubles().screen_rows;
        *columns = active_doubles().screen_columns;
    },
    [](uint16_t *start, uint16_t *end) {
        if (start != nullptr) {
            *start = active_doubles().basic_start;
        }
        if (end != nullptr) {
            *end = active_doubles().basic_end;
        }
    },
    [](uint16_t start, uint16_t end) {
        active_doubles().basic_start = start;
        active_doubles().basic_end = end;
    },
    [](unsigned int unit) {
        return unit >= 8 && unit <= 11 ? active_doubles().drives[unit - 8] : nullptr;
    },
    [](const char *path) {
        active_doubles().directories.push_back(path);
        return active_doubles().change_dir_result;
    },
};

// The monitor set up over a computer and units 8 and 9 (either may be
// left out), with the doubles in place; shut down again at the end.
class monitor_setup {
public:
    explicit monitor_setup(bool unit8 = true, bool unit9 = true)
        : unit8_(unit8 ? new flat_unit(false) : nullptr),
          unit9_(unit9 ? new flat_unit(false) : nullptr)
    {
        monitor_doubles::active = &doubles;
        mon_set_outside(&monitor_doubles::outside);
        mon_cpu_type cpu;
        mon_define_cpu_6502(&cpu);
        mon_cpu_type *const types[] = {&cpu, nullptr};
        mon_interface *const drives[4] = {unit8_ ? &unit8_->iface : nullptr,
                                          unit9_ ? &unit9_->iface : nullptr, nullptr, nullptr};
        mon_init(&computer.iface, drives, types);
    }
    ~monitor_setup()
    {
        mon_shutdown();
        mon_set_outside(nullptr);
        monitor_doubles::active = nullptr;
        delete unit8_;
        delete unit9_;
    }
    monitor_setup(const monitor_setup &) = delete;
    monitor_setup &operator=(const monitor_setup &) = delete;

    flat_unit &unit8() { return *unit8_; }
    flat_unit &unit9() { return *unit9_; }

    // Runs the line and hands back what the console got meanwhile.
    std::string run(const std::string &line)
    {
        doubles.output.clear();
        mon_process_line(line.c_str());
        return doubles.output;
    }

    monitor_doubles doubles;
    flat_unit computer{true};

private:
    flat_unit *unit8_;
    flat_unit *unit9_;
};
