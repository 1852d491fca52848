// The fast SID engine rendering at 44100 Hz through the "dummy" device, with
// busy register traffic: every frame each voice gets new frequency, pulse
// width and control bytes and the filter moves, spread over the frame as a
// tune's player would. Prints the emulated seconds per host second.
#include <chrono>
#include <cstdio>

#include "c64/cpu/maincpu.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/vsync.h"
#include "sound/sid/brisksid.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"

namespace {

constexpr CLOCK PAL_CYCLES_PER_SECOND = 985248;
constexpr CLOCK PAL_CYCLES_PER_FRAME = 19656;

double run(int filters, int oversample, int stereo, int emulated_seconds)
{
    resource_set_value("SidFilters", filters);
    resource_set_value("SoundOversample", oversample);
    resource_set_value("SidStereo", stereo);
    sound_close_devices();
    const int frames = emulated_seconds * 50;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; frame++) {
        CLOCK frame_start = maincpu_clk;
        for (int voice = 0; voice < 3; voice++) {
            const uint16_t base = uint16_t(0xD400 + 7 * voice);
            const uint8_t writes[][2] = {
                {0, next()},
                {1, uint8_t(next() & 0x3F)},
                {2, next()},
                {3, uint8_t(next() & 0x0F)},
                {5, 0x09},
                {6, 0xA9},
                {4, uint8_t(0x11 << (frame + voice) % 4 | 1)},
            };
            for (const auto &w : writes) {
                maincpu_clk += 40;
                sid_write_register(uint16_t(base + w[0]), w[1]);
                if (stereo) {
                    sid_write_register(uint16_t(0xDE00 + w[0] + 7 * voice), w[1]);
                }
            }
        }
        maincpu_clk += 40;
        sid_write_register(0xD416, next());
        sid_write_register(0xD417, 0xF7);
        sid_write_register(0xD418, uint8_t(0x1F | (frame & 0x60)));
        sid_read_register(0xD41B);
        maincpu_clk = frame_start + PAL_CYCLES_PER_FRAME;
        sound_flush_buffer(100);
    }
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

void report(const char *what, int filters, int oversample, int stereo)
{
    const int seconds = 120;
    double host = run(filters, oversample, stereo, seconds);
    std::printf("%-40s %4d emulated s  %7.3f host s  %7.1f x real time\n", what, seconds, host,
                seconds / host);
}

}  // namespace

int main()
{
    main_set_console_mode(1);
    log_set_file(nullptr);
    resource_init_registry("C64");
    static const resource_declaration machine_keys[] = {
        resource_int("SidStereoAddressStart", 0xDE00, &sid_stereo_address_start,
                     sid_set_stereo_address_start),
        RESOURCE_END,
    };
    resource_register_table(machine_keys);
    vsync_register_resources();
    sound_register_resources();
    sid_register_resources();
    resource_set_factory_defaults();
    maincpu_clk = 1000;
    brisksid_set_machine(
        {.clk = &maincpu_clk, .filters = &sid_filters_enabled, .model = &sid_model});
    sound_setup(PAL_CYCLES_PER_SECOND, PAL_CYCLES_PER_FRAME);
    resource_set_value("SidEngine", 0);
    resource_set_value("SoundDeviceName", "dummy");
    resource_set_value("SoundSampleRate", 44100);

    std::printf("Fast SID engine at 44100 Hz into \"dummy\", busy register traffic (PAL)\n");
    report("filters on", 1, 0, 0);
    report("filters off", 0, 0, 0);
    report("filters on, two chips", 1, 0, 1);
    report("filters on, 2x oversampling", 1, 1, 0);
    sound_close();
    return 0;
}
