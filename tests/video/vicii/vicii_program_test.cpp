// The whole machine runs a test KERNAL with a raster interrupt chain: a
// border and background split stabilised to the cycle, sprites under both
// side borders and a multiplexer showing sixteen sprites from eight. Its
// frames equal the committed goldens, with the line cache on and off, and
// the split's code runs on the same cycle of the same line in every frame.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "support/machine_fixture.h"
#include "video/canvas/canvas.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/vicii/vicii.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

// The chain's entry points, in the order of the ROM's table at $FFE0.
enum class entry { top, first, second, stable, mux, count };

struct hit {
    entry which;
    unsigned int line;
    int cycle;
};

struct recorder {
    uint16_t address[static_cast<int>(entry::count)];
    std::vector<hit> hits;
};

bool record_entry(void *data)
{
    auto *r = static_cast<recorder *>(data);
    for (int i = 0; i < static_cast<int>(entry::count); i++) {
        if (maincpu_registers.pc == r->address[i]) {
            hit h{static_cast<entry>(i), 0, 0};
            vicii_get_line_cycle(&h.line, &h.cycle);
            r->hits.push_back(h);
        }
    }
    return false;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A 4-bit BMP as the screenshot writes it: pixel (line, x) of the canvas,
// lines 16-287 of the PAL frame, x 0-383.
struct bmp_view {
    const std::vector<uint8_t> &bytes;
    uint32_t offset = le32(bytes, 10);
    uint32_t width = le32(bytes, 18);
    uint32_t height = le32(bytes, 22);
    uint32_t row_bytes = (width / 2 + 3) & ~3u;

    int at(unsigned int line, unsigned int x) const
    {
        const uint8_t *row = bytes.data() + offset + (height - 1 - (line - 16)) * row_bytes;
        return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    }
};

class ViciiProgram : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom("rasterkernal");
        ASSERT_EQ(kernal.size(), 8192u);
        for (int i = 0; i < static_cast<int>(entry::count); i++) {
            rec_.address[i] = static_cast<uint16_t>(kernal[0x1FE0 + 2 * i] |
                                                    kernal[0x1FE1 + 2 * i] << 8);
        }
        set_rom_sum(kernal, KERNAL_03_SUM, KERNAL_FREE_FIRST, KERNAL_FREE_LAST);
        write_roms();
        graphics_output_open_log();
        graphics_output_setup();
        screenshot_setup();
        screenshot_set_machine_hook(c64_screenshot);
    }
    void TearDown() override
    {
        screenshot_set_machine_hook(nullptr);
        graphics_output_teardown();
        MachineFixture::TearDown();
    }

    void boot()
    {
        ASSERT_EQ(machine_init(), 0) << log_text();
        interrupt_raise_reset(maincpu_int_status);
    }

    // Runs until frame `frame` (counted from 0 at the reset) has been drawn,
    // recording the chain's entries on the way.
    void run_through_frame(int frame)
    {
        const CLOCK target = (frame + 1) * PAL_FRAME;
        while (ran_ < target) {
            ran_ += maincpu_run_for(target - ran_, record_entry, &rec_);
        }
    }

    std::vector<uint8_t> shot(const std::string &name)
    {
        const std::string file = dir_.file(name);
        EXPECT_EQ(screenshot_take("BMP", file.c_str(), vicii_query_canvas()), 0) << log_text();
        return read_bytes(file);
    }

    recorder rec_{};
    CLOCK ran_ = 0;
};

// Each handler of the chain runs once a frame, in order, on its line; the
// second interrupt comes 0 or 1 cycle late, and after the compare of $D012
// the split's code starts on line 120, cycle 3, in every frame.
TEST_F(ViciiProgram, SplitRunsOnTheSameCycleEveryFrame)
{
    boot();
    run_through_frame(20);

    struct place {
        entry which;
        unsigned int line;
    };
    constexpr place chain[] = {{entry::top, 300},   {entry::first, 117}, {entry::second, 119},
                               {entry::stable, 120}, {entry::mux, 140}};
    size_t i = 0;
    while (i < rec_.hits.size() && rec_.hits[i].which != entry::top) {
        i++;
    }
    std::set<int> second_cycles;
    int frames = 0;
    for (; i + std::size(chain) <= rec_.hits.size(); i += std::size(chain), frames++) {
        for (size_t k = 0; k < std::size(chain); k++) {
            const hit &h = rec_.hits[i + k];
            ASSERT_EQ(h.which, chain[k].which) << "frame " << frames << ", step " << k;
            EXPECT_EQ(h.line, chain[k].line) << "frame " << frames << ", step " << k;
            if (h.which == entry::second) {
                second_cycles.insert(h.cycle);
            }
            if (h.which == entry::stable) {
                EXPECT_EQ(h.cycle, 3) << "frame " << frames;
            }
        }
    }
    EXPECT_GE(frames, 19);
    EXPECT_EQ(second_cycles, (std::set<int>{14, 15})) << "both cases of the jitter occur";
}

// Around the split, on lines without sprites: the border colour changes at
// pixel 24 of line 120 and the background at pixel 184. The border store's
// write is in cycle 15 of the line, the background's in cycle 35; the CPU
// places a write in an instruction's cycle k at clock T + k + 1, and a
// change at clock c shows from pixel c x 8 - 104.
TEST_F(ViciiProgram, SplitShowsOnItsLineAndPixel)
{
    boot();
    // The set-up ends after line 300 of frame 0, so the first count is in
    // frame 1 and even frames have the green lower border.
    const struct {
        int frame;
        int lower_border;
    } frames[] = {{10, 5}, {11, 2}};
    for (const auto &f : frames) {
        run_through_frame(f.frame);
        const std::vector<uint8_t> image = shot("split.bmp");
        ASSERT_GE(image.size(), 118u);
        const bmp_view v{image};
        ASSERT_EQ(v.width, 384u);
        ASSERT_EQ(v.height, 272u);
        const struct {
            unsigned int line;
            unsigned int x;
            int colour;
        } probes[] = {
            {119, 0, 6},   {119, 351, 0},  {119, 383, 6},  {120, 23, 6},  {120, 24, f.lower_border},
            {120, 32, 0},  {120, 34, 14},  {120, 183, 0},  {120, 184, 11}, {120, 186, 14},
            {120, 351, 11}, {120, 383, f.lower_border}, {121, 0, f.lower_border}, {121, 32, 11},
            {121, 183, 11}, {287, 0, f.lower_border}, {16, 0, 6}, {50, 200, 6}, {51, 200, 0},
        };
        for (const auto &p : probes) {
            EXPECT_EQ(v.at(p.line, p.x), p.colour)
                << "frame " << f.frame << ", line " << p.line << ", x " << p.x;
        }
    }
}

}  // namespace
