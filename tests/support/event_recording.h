// The machine's own event history, recording what a test does: a recording
// that starts from a snapshot in a folder of the scratch directory, and
// whose end snapshot is read back as one text per event: "event T b0 b1 ..."
// for input and reset events, "attach U name R" for an image attach (the
// name without its folder). Needs the whole machine set up, as
// MachineFixture does. Its requests run their traps by hand, outside the
// CPU: for tests that move the clock themselves and never run the CPU on
// from a snapshot the traps restored.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"

class EventRecording {
public:
    explicit EventRecording(std::string dir) : dir_(std::move(dir)) {}

    // After the machine init: registers and sets the event keys, opens
    // the module and starts recording.
    void start()
    {
        std::filesystem::create_directories(dir_);
        ASSERT_EQ(event_resources_init(), 0);
        ASSERT_EQ(resource_set_value("EventSnapshotDir", dir_.c_str()), 0);
        ASSERT_EQ(resource_set_value("EventStartSnapshot", "start.tsf"), 0);
        ASSERT_EQ(resource_set_value("EventEndSnapshot", "end.tsf"), 0);
        ASSERT_EQ(resource_set_value("EventStartMode", EVENT_START_MODE_FILE_SAVE), 0);
        event_init();
        ASSERT_NO_FATAL_FAILURE(record());
    }
    void shutdown() { event_shutdown(); }

    // The events recorded since the start or the last take; recording goes
    // on afresh.
    std::vector<std::string> take()
    {
        std::vector<std::string> events = stop();
        record();
        return events;
    }

    // Ends the recording and starts its playback, which runs until the
    // caller stops it.
    void play_back()
    {
        stop();
        EXPECT_EQ(event_playback_start(), 0);
        run_traps();
        EXPECT_TRUE(event_is_playing_back());
    }

private:
    // What the CPU would do at its next instruction boundary.
    static void run_traps()
    {
        while (maincpu_int_status->num_traps > 0) {
            interrupt_run_trap(maincpu_int_status, maincpu_registers.pc);
        }
    }

    void record()
    {
        ASSERT_EQ(event_record_start(), 0);
        run_traps();
        ASSERT_TRUE(event_is_recording());
    }

    std::vector<std::string> stop()
    {
        std::vector<std::string> events;
        EXPECT_EQ(event_record_stop(), 0);
        run_traps();
        EXPECT_FALSE(event_is_recording());
        uint8_t major = 0, minor = 0;
        const std::string end = (std::filesystem::path(dir_) / "end.tsf").string();
        snapshot *s = snapshot_open(end.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            ADD_FAILURE() << "no end snapshot";
            return events;
        }
        snapshot_module *m = snapshot_module_open(s, "EVENT", &major, &minor);
        uint32_t type, clock, size;
        while (m != nullptr && snapshot_module_read_dword(m, &type) == 0 &&
               snapshot_module_read_dword(m, &clock) == 0 &&
               snapshot_module_read_dword(m, &size) == 0) {
            std::vector<uint8_t> data(size);
            if (snapshot_module_read_byte_array(m, data.data(), size) < 0) {
                ADD_FAILURE() << "short record";
                break;
            }
            // The start marker and the end; the tail after the end.
            if (type == 5) {
                continue;
            }
            if (type == 0) {
                break;
            }
            events.push_back(text(type, data));
        }
        if (m != nullptr) {
            snapshot_module_close(m);
        }
        snapshot_close(s);
        return events;
    }

    static std::string text(uint32_t type, const std::vector<uint8_t> &data)
    {
        char part[32];
        std::string t;
        if (type == 10 && data.size() > 2) {
            const std::string name(reinterpret_cast<const char *>(data.data()) + 2);
            std::snprintf(part, sizeof part, "attach %u ", data[0]);
            t.append(part).append(std::filesystem::path(name).filename().string());
            std::snprintf(part, sizeof part, " %u", data[1]);
            return t.append(part);
        }
        std::snprintf(part, sizeof part, "event %u", type);
        t.append(part);
        for (uint8_t b : data) {
            std::snprintf(part, sizeof part, " %u", b);
            t.append(part);
        }
        return t;
    }

    std::string dir_;
};
