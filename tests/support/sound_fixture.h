// The sound core, SID glue and frame-pacer keys of a PAL machine, set up as
// the machine init does, with the log in a file the test can read. The
// machine's own key for the second SID's base is registered here too.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "c64/cpu/maincpu.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/vsync.h"
#include "sound/sid/brisksid.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"
#include "support/scratch_files.h"

inline constexpr unsigned int PAL_CYCLES_PER_SECOND = 985248;
inline constexpr unsigned int PAL_CYCLES_PER_FRAME = 19656;

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        main_set_console_mode(1);
        resource_init_registry("C64");
        static const resource_declaration machine_keys[] = {
            resource_int("SidStereoAddressStart", 0xDE00, &sid_stereo_address_start,
                         sid_set_stereo_address_start),
            RESOURCE_END,
        };
        ASSERT_EQ(resource_register_table(machine_keys), 0);
        ASSERT_EQ(vsync_register_resources(), 0);
        ASSERT_EQ(sound_register_resources(), 0);
        ASSERT_EQ(sid_register_resources(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        maincpu_clk = 1000;
        maincpu_rmw_flag = 0;
        brisksid_set_machine(
            {.clk = &maincpu_clk, .filters = &sid_filters_enabled, .model = &sid_model});
        sound_setup(PAL_CYCLES_PER_SECOND, PAL_CYCLES_PER_FRAME);
        resource_set_value("SidEngine", 0);
    }

    void TearDown() override
    {
        sound_close();
        sid_shutdown();
        vsync_shutdown();
        sound_release_resources();
        resource_free_registry();
        sound_set_time_source(nullptr);
        main_set_console_mode(0);
        log_.reset();
    }

    // Plays into a file device named by the argument.
    void use_device(const char *name, const std::string &file)
    {
        resource_set_value("SoundDeviceName", name);
        resource_set_value("SoundDeviceArg", file.c_str());
    }

    // Runs the clock on by whole frames, flushing at each as the pacer does.
    void run_frames(int frames, int speed = 100)
    {
        for (int i = 0; i < frames; i++) {
            maincpu_clk += PAL_CYCLES_PER_FRAME;
            sound_flush_buffer(speed);
        }
    }

    std::string log_text() { return log_->text(); }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
};
