// VIC-II sprite drawing speed: eight overlapping sprites (hires, multicolour,
// expanded) drawn into one line over a foreground mask, in lines per host
// second; and whole PAL frames drawn by the chip's alarms with the eight
// sprites on every line of a text screen, against the same screen without
// sprites (line cache off, so every line is drawn).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_setup.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/resources.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_sprites.h"
#include "video/vicii/vicii_types.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_chip_until(CLOCK target)
{
    while (maincpu_clk < target) {
        maincpu_clk++;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
    }
}

double frames_per_second(int frames)
{
    constexpr CLOCK pal_frame = 312 * 63;
    const auto start = std::chrono::steady_clock::now();
    run_chip_until(maincpu_clk + static_cast<CLOCK>(frames) * pal_frame);
    return frames / seconds_since(start);
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("vicii_sprites", argc, argv);
    if (!bench_setup_vicii(false)) {
        return run.fail("set-up failed");
    }

    // One line straight from the sprite status.
    raster_sprite_status *s = vicii.raster.sprite_status;
    uint8_t mask[256];
    for (int i = 0; i < 256; i++) {
        mask[i] = static_cast<uint8_t>(i * 37);
    }
    for (int n = 0; n < 8; n++) {
        raster_sprite &sp = s->sprites[n];
        sp.x = 20 + n * 36;
        sp.x_expanded = n & 1;
        sp.multicolor = (n >> 1) & 1;
        sp.in_background = (n >> 2) & 1;
        sp.color = n + 1;
        s->sprite_data[n] = 0xA5F00Fu ^ static_cast<uint32_t>(n * 0x111111);
    }
    s->dma_msk = s->new_dma_msk = 0xFF;
    std::vector<uint8_t> line(static_cast<size_t>(vicii.sprite_wrap_x), 0);
    const int lines = static_cast<int>(run.count(2000000));
    run.timed_begin();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; i++) {
        vicii_sprites_clear_line_buffer();
        vicii_sprites_reset_line();
        vicii_sprites_draw_line(line.data() + vicii_extra_border_left, mask);
    }
    const double line_seconds = seconds_since(start);
    run.timed_end();
    run.report("%d lines of 8 sprites in %.3f s: %.0f lines per second (%.1f ns a line)", lines,
               line_seconds, lines / line_seconds, line_seconds * 1e9 / lines);
    s->dma_msk = s->new_dma_msk = 0;

    // Whole frames: a text screen, then eight sprites repeated down it by
    // Y stores at the start of each frame's sprite rows.
    for (int i = 0; i < 1000; i++) {
        mem_ram[0x0400 + i] = static_cast<uint8_t>(i * 7);
        mem_color_ram[i] = static_cast<uint8_t>(i % 16);
    }
    for (int i = 0x2000; i < 0x4000; i++) {
        mem_ram[i] = static_cast<uint8_t>(i * 13 + (i >> 5));
    }
    for (int n = 0; n < 8; n++) {
        mem_ram[0x07F8 + n] = static_cast<uint8_t>(0xC0 + n);
    }
    vicii_write_register(0xD020, 14);
    vicii_write_register(0xD021, 6);
    vicii_write_register(0xD018, 0x18);
    vicii_write_register(0xD011, 0x1B);
    resource_set_value("VICIIVideoCache", 0);
    const int frames = static_cast<int>(run.count(500));
    frames_per_second(10);
    run.timed_begin();
    const double without = frames_per_second(frames);
    run.timed_end();

    for (int n = 0; n < 8; n++) {
        vicii_write_register(static_cast<uint16_t>(0xD000 + 2 * n),
                             static_cast<uint8_t>(24 + n * 36));
        vicii_write_register(static_cast<uint16_t>(0xD027 + n), static_cast<uint8_t>(n + 1));
    }
    vicii_write_register(0xD01C, 0x0C);
    vicii_write_register(0xD01D, 0x55);
    vicii_write_register(0xD017, 0xFF);
    vicii_write_register(0xD01B, 0xF0);
    vicii_write_register(0xD015, 0xFF);
    // Y-expanded sprites from lines 51, 93, 135, 177 and 219 of every frame.
    constexpr CLOCK pal_frame = 312 * 63;
    auto frames_with_sprites = [&](int count) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < count; f++) {
            const CLOCK frame_start = (maincpu_clk / pal_frame + 1) * pal_frame;
            for (int band = 0; band < 5; band++) {
                run_chip_until(frame_start + static_cast<CLOCK>(50 + band * 42) * 63 - 20);
                for (int n = 0; n < 8; n++) {
                    vicii_write_register(static_cast<uint16_t>(0xD001 + 2 * n),
                                         static_cast<uint8_t>(50 + band * 42));
                }
            }
        }
        run_chip_until((maincpu_clk / pal_frame + 1) * pal_frame);
        return count / seconds_since(t0);
    };
    frames_with_sprites(10);
    run.timed_begin();
    const double with = frames_with_sprites(frames);
    run.timed_end();
    run.report("PAL frames per second, line cache off: %.0f without sprites, %.0f with 8 sprites "
               "on 210 lines",
               without, with);

    bench_shutdown_vicii();
    return run.exit_status();
}
