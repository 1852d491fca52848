// Plays back arbitrary "EVENT" modules: the input is the module's body in an
// end snapshot, which the playback reads and then replays against the input
// modules for a few thousand alarms. The machine snapshot is a stand-in that
// only checks its file is there and inside the snapshot directory; nothing
// may be written outside that directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "fuzz/fuzz_scratch.h"
#include "services/machine_control.h"

namespace {

std::string scratch;
std::string events_dir;

bool inside_events_dir(const char *name)
{
    const std::filesystem::path p = std::filesystem::weakly_canonical(name);
    const std::string s = p.string();
    return s.compare(0, events_dir.size(), events_dir) == 0 &&
           s.find('/', events_dir.size() + 1) == std::string::npos;
}

void run_traps()
{
    while (maincpu_int_status->num_traps > 0) {
        interrupt_run_trap(maincpu_int_status, 0);
    }
}

// The CPU's part: due alarms at their clocks, a raised reset taken as the
// machine would, the clock guard's pull-back near the limit.
void run_alarms(int count)
{
    for (int i = 0; i < count && event_is_playing_back(); ++i) {
        if (interrupt_pending(maincpu_int_status) & IK_RESET) {
            interrupt_clear_reset(maincpu_int_status);
            maincpu_clk = 6;
            event_reset_hook();
            continue;
        }
        const CLOCK at = alarm_context_next_pending_clk(maincpu_alarm_context);
        if (at == ALARM_NONE_PENDING) {
            return;
        }
        maincpu_clk = at;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        if (maincpu_clk >= 0xFFF00000u) {
            clock_guard_check(maincpu_clock_guard);
        }
    }
}

}  // namespace

int c64snapshot_write(const char *, int, int, int) { return -1; }

int c64snapshot_read(const char *name, int)
{
    if (!inside_events_dir(name)) {
        std::fprintf(stderr, "snapshot read outside the directory: %s\n", name);
        abort();
    }
    return std::filesystem::exists(name) ? 0 : -1;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("event");
    std::filesystem::create_directories(scratch + "/a/events");
    events_dir = std::filesystem::canonical(scratch + "/a/events").string();
    // Before the scratch directory itself goes.
    atexit([] { std::filesystem::remove_all(scratch + "/a"); });
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    resource_init_registry("C64");
    event_resources_init();
    keyboard_resources_init();
    resource_set_factory_defaults();
    resource_set_value("EventSnapshotDir", events_dir.c_str());
    event_init();
    keyboard_init();
    joystick_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    maincpu_clk = 1000;
    const std::string end = events_dir + "/end.tsf";
    snapshot *s = snapshot_create(end.c_str(), 1, 0, "C64");
    snapshot_module *m = snapshot_module_create(s, "EVENT", 0, 0);
    snapshot_module_write_byte_array(m, data, size);
    snapshot_module_close(m);
    snapshot_close(s);
    std::FILE *f = std::fopen((events_dir + "/start.tsf").c_str(), "wb");
    std::fclose(f);

    if (event_playback_start() == 0) {
        run_traps();
        run_alarms(3000);
        event_playback_stop();
    }
    while (maincpu_int_status->num_traps > 0 ||
           (interrupt_pending(maincpu_int_status) & IK_RESET)) {
        interrupt_clear_reset(maincpu_int_status);
        run_traps();
    }

    for (const std::string &d : {scratch, scratch + "/a"}) {
        for (const auto &entry : std::filesystem::directory_iterator(d)) {
            const std::string name = entry.path().filename().string();
            if (name != "a" && name != "events") {
                std::fprintf(stderr, "written outside the directory: %s\n",
                             entry.path().string().c_str());
                abort();
            }
        }
    }
    for (const auto &entry : std::filesystem::directory_iterator(events_dir)) {
        std::filesystem::remove(entry.path());
    }
    return 0;
}
