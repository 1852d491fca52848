// Renders full PAL frames (384 x 272) of a random draw buffer into a 32-bit
// surface and prints frames per second: plain 1 x 1, and 2 x 2 with full PAL
// emulation.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_setup.h"
#include "core/resources.h"
#include "video/canvas/canvas.h"
#include "video/canvas/render.h"
#include "video/color.h"
#include "video/palette.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int width = 384;
// Width and height are those of one rendered frame, which leaves out the extra border on the left
// of each buffer line.
constexpr int height = 272;
constexpr int border = 104;  // extra left border, as the VIC-II keeps
// Bytes from one buffer line to the next, one byte a pixel: 104 + 384 + 8 = 496.
constexpr int pitch = border + width + 8;

double frames_per_second(bench_run &run, video_canvas *canvas, int scale,
                         std::vector<uint32_t> &surface)
{
    // The count is taken as milliseconds, so 1000 asks for one second of rendering.
    const double seconds = static_cast<double>(run.count(1000)) / 1000.0;
    run.timed_begin();
    // Bytes per surface line at four bytes a pixel: 1536 at scale 1, 3072 at scale 2.
    const int target_pitch = width * scale * 4;
    int frames = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
        // The clock is read once per 50 frames, which keeps its cost out of the result; the run
        // overshoots by at most one batch, and the division uses the time really spent.
        for (int i = 0; i < 50; i++) {
            video_render_canvas_area(canvas, reinterpret_cast<uint8_t *>(surface.data()),
                                     width * scale, height * scale, border, 1, 0, 0, target_pitch,
                                     32);
        }
        frames += 50;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < seconds);
    run.timed_end();
    return frames / elapsed;
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("render", argc, argv);
    resource_init_registry("C64");
    video_register_color_resources();
    resource_set_factory_defaults();
    video_install_renderers();
    video_install_alt_renderer();

    video_canvas *canvas = video_allocate_canvas();
    // A guard line above and below: the renderers read neighbouring lines.
    std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * (height + 3));
    // The fixed seed gives every run the same picture, so results can be compared.
    std::mt19937 rng(64);
    for (auto &b : buffer) {
        b = static_cast<uint8_t>(rng() % 16);
    }
    canvas->draw_buffer.memory = buffer.data();
    canvas->draw_buffer.pitch = pitch;
    canvas->draw_buffer.line_length = pitch;
    for (unsigned int l = 0; l < 256; l++) {
        video_store_rgb_levels(l, l << 16, l << 8, l);
    }
    for (unsigned int i = 0; i < 256; i++) {
        video_store_physical_color(canvas->render_config.physical_colors, i, rng(), 32);
    }
    video_set_color_definition(canvas, &vicii_old_luminance_definition);
    // Sized for the 2 x 2 run, 768 x 544 pixels; the 1 x 1 run fills only the first quarter.
    std::vector<uint32_t> surface(static_cast<size_t>(width) * 2 * height * 2);

    canvas->render_config.render_type = 1;
    double plain = frames_per_second(run, canvas, 1, surface);
    run.report("384x272 32-bit plain 1x1: %.0f frames/s", plain);

    // The colours are rebuilt after both keys are set and before the timed run, so that this work
    // is not measured.
    resource_set_value("PALEmulation", 1);
    resource_set_value("PALMode", 1);
    video_update_colors(canvas);
    canvas->render_config.render_type = 2;
    canvas->render_config.double_scan = 1;
    double pal = frames_per_second(run, canvas, 2, surface);
    run.report("384x272 32-bit 2x2 full PAL: %.0f frames/s", pal);

    palette_dispose(canvas->palette);
    // The vector owns these pixels, so the canvas lets go of them before it is disposed of.
    canvas->draw_buffer.memory = nullptr;
    video_dispose_canvas(canvas);
    resource_free_registry();
    return run.exit_status();
}
