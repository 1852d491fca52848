// The whole machine runs a test KERNAL with a raster interrupt chain: a
// border and background split stabilised to the cycle, side borders opened
// on a few lines, sprites under and inside both side borders, and a
// multiplexer showing sixteen sprites with eight. Its frames equal the
// picture built from the program's tables and the committed goldens, with
// the line cache on and off, and its timed code runs on the same cycles in
// every frame.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "support/screenshot_machine_fixture.h"
#include "video/vicii/vicii.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

// The chain's entry points, in the order of the ROM's table at $FFE0.
enum class entry { top, first, second, stable, mux, open, count };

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

// The picture the program describes, built from its own sprite tables:
// blue border and black background above the split, the lower border colour
// and dark grey below it; the character bars ($3C, pixels 2-5 of each cell)
// in light blue; sprite group A up to line 150, group B from there.
class program_picture {
public:
    program_picture(const std::vector<uint8_t> &rom, int lower_border) : lower_border_(lower_border)
    {
        auto word = [&rom](size_t at) { return rom[at] | rom[at + 1] << 8; };
        const size_t groups = word(0x1FEC) - 0xE000;
        const size_t shapes = word(0x1FEE) - 0xE000;
        for (int g = 0; g < 2; g++) {
            const uint8_t *rec = rom.data() + groups + g * 39;
            for (int n = 0; n < 8; n++) {
                sprite &s = groups_[g][n];
                const int x = rec[2 * n] + ((rec[16] >> n & 1) << 8);
                // X 24 is pixel 32; from X 392 on the position wraps to the
                // left of pixel 0, a line being 504 pixels.
                s.left = x + 8 >= 400 ? x + 8 - 504 : x + 8;
                s.top = rec[2 * n + 1] + 1;
                s.y_expanded = rec[17] >> n & 1;
                s.behind = rec[18] >> n & 1;
                s.multicolour = rec[19] >> n & 1;
                s.x_expanded = rec[20] >> n & 1;
                s.colours[1] = rec[21] & 15;
                s.colours[2] = rec[23 + n] & 15;
                s.colours[3] = rec[22] & 15;
                s.shape = rom.data() + shapes + (rec[31 + n] - 0x80) * 64;
            }
        }
    }

    int at(unsigned int line, int x) const
    {
        const bool lower_border = line > 120 || (line == 120 && x >= 24);
        const bool lower_background = line > 120 || (line == 120 && x >= 184);
        // Right border open on lines 124-130, left border on 125-131: the
        // background colour and the sprites show there.
        const bool opened =
            (line >= 124 && line <= 130 && x >= 352) || (line >= 125 && line <= 131 && x < 32);
        if (!opened && (line < 51 || line > 250 || x < 32 || x >= 352)) {
            return lower_border ? lower_border_ : 6;
        }
        const bool foreground = !opened && (x - 32) % 8 >= 2 && (x - 32) % 8 <= 5;
        const int graphics = foreground ? 14 : lower_background ? 11 : 0;
        for (const sprite &s : groups_[line < 150 ? 0 : 1]) {
            const int c = s.colour_at(line, x);
            if (c >= 0) {
                // The lowest-numbered sprite's pixel wins, also where it is
                // itself hidden behind the characters.
                return s.behind && foreground ? graphics : c;
            }
        }
        return graphics;
    }

private:
    struct sprite {
        int left = 0;
        int top = 0;
        bool x_expanded = false;
        bool y_expanded = false;
        bool multicolour = false;
        bool behind = false;
        int colours[4] = {-1, 0, 0, 0};  // by bit pair; hires uses [2]
        const uint8_t *shape = nullptr;

        int colour_at(unsigned int line, int x) const
        {
            const int row = (static_cast<int>(line) - top) / (y_expanded ? 2 : 1);
            int p = (x - left) / (x_expanded ? 2 : 1);
            if (static_cast<int>(line) < top || row >= 21 || x < left || p >= 24) {
                return -1;
            }
            const uint32_t bits =
                shape[row * 3] << 16 | shape[row * 3 + 1] << 8 | shape[row * 3 + 2];
            if (multicolour) {
                return colours[bits >> (22 - p / 2 * 2) & 3];
            }
            return bits >> (23 - p) & 1 ? colours[2] : -1;
        }
    };
    sprite groups_[2][8];
    int lower_border_;
};

class ViciiProgram : public ScreenshotMachineFixture {
protected:
    ViciiProgram() : ScreenshotMachineFixture("rasterkernal") {}

    void SetUp() override
    {
        ScreenshotMachineFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        for (int i = 0; i < static_cast<int>(entry::count); i++) {
            rec_.address[i] =
                static_cast<uint16_t>(kernal[0x1FE0 + 2 * i] | kernal[0x1FE1 + 2 * i] << 8);
        }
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

    // A screenshot of the whole PAL picture, 384 x 272 at 4 bits a pixel.
    void shot(std::vector<uint8_t> &image)
    {
        ASSERT_NO_FATAL_FAILURE(take_shot(image));
        ASSERT_GE(image.size(), 118u);
        const bmp_view v{image};
        ASSERT_EQ(v.width, 384u);
        ASSERT_EQ(v.height, 272u);
        ASSERT_EQ(image.size(), v.offset + v.row_bytes * v.height);
    }

    recorder rec_{};
    CLOCK ran_ = 0;
};

// Each handler of the chain runs once a frame, in order, on its line; the
// second handler starts 0 or 1 cycle late (in cycle 27 or 28: the NOP under
// way, the interrupt's 7 cycles, the ROM's 18 of saving registers and
// jumping), and after the compare of $D012
// the split's code starts on line 120, cycle 3, in every frame. The loop
// that opens the border starts on cycle 52 of lines 124-130, so that the
// write of its first store reaches the chip in cycle 56.
TEST_F(ViciiProgram, ChainRunsOnTheSameCyclesEveryFrame)
{
    boot();
    run_through_frame(20);

    struct step {
        entry which;
        unsigned int line;
        int cycle;  // -1: any
    };
    std::vector<step> chain = {{entry::top, 300, -1},
                               {entry::first, 117, -1},
                               {entry::second, 119, -1},
                               {entry::stable, 120, 3}};
    for (unsigned int line = 124; line <= 130; line++) {
        chain.push_back({entry::open, line, 52});
    }
    chain.push_back({entry::mux, 150, -1});

    size_t i = 0;
    while (i < rec_.hits.size() && rec_.hits[i].which != entry::top) {
        i++;
    }
    std::set<int> second_cycles;
    int frames = 0;
    for (; i + chain.size() <= rec_.hits.size(); i += chain.size(), frames++) {
        for (size_t k = 0; k < chain.size(); k++) {
            const hit &h = rec_.hits[i + k];
            ASSERT_EQ(h.which, chain[k].which) << "frame " << frames << ", step " << k;
            EXPECT_EQ(h.line, chain[k].line) << "frame " << frames << ", step " << k;
            if (chain[k].cycle >= 0) {
                EXPECT_EQ(h.cycle, chain[k].cycle) << "frame " << frames << ", step " << k;
            }
            if (h.which == entry::second) {
                second_cycles.insert(h.cycle);
            }
        }
    }
    EXPECT_GE(frames, 19);
    EXPECT_EQ(second_cycles, (std::set<int>{27, 28})) << "both cases of the jitter occur";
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
        std::vector<uint8_t> image;
        ASSERT_NO_FATAL_FAILURE(shot(image));
        const bmp_view v{image};
        const struct {
            unsigned int line;
            unsigned int x;
            int colour;
        } probes[] = {
            {119, 0, 6},
            {119, 351, 0},
            {119, 383, 6},
            {120, 23, 6},
            {120, 24, f.lower_border},
            {120, 32, 0},
            {120, 34, 14},
            {120, 183, 0},
            {120, 184, 11},
            {120, 186, 14},
            {120, 351, 11},
            {120, 383, f.lower_border},
            {121, 0, f.lower_border},
            {121, 32, 11},
            {121, 183, 11},
            {287, 0, f.lower_border},
            {16, 0, 6},
            {50, 200, 6},
            {51, 200, 0},
        };
        for (const auto &p : probes) {
            EXPECT_EQ(v.at(p.line, p.x), p.colour)
                << "frame " << f.frame << ", line " << p.line << ", x " << p.x;
        }
    }
}

// Frames 60-62 against the picture built from the program's tables and
// against the committed goldens, with the line cache on and off: the split
// and the multiplexer are the same every frame, only the lower border
// alternates.
class ViciiProgramFrames : public ViciiProgram, public ::testing::WithParamInterface<int> {};

TEST_P(ViciiProgramFrames, FramesMatchTheGoldens)
{
    ASSERT_EQ(resource_set_value("VICIIVideoCache", GetParam()), 0);
    boot();
    const struct {
        int frame;
        int lower_border;
        const char *golden;
    } frames[] = {
        {60, 5, "program_frame60.bmp"},
        {61, 2, "program_frame61.bmp"},
        {62, 5, "program_frame60.bmp"},
    };
    for (const auto &f : frames) {
        run_through_frame(f.frame);
        std::vector<uint8_t> image;
        ASSERT_NO_FATAL_FAILURE(shot(image));
        const bmp_view v{image};

        const program_picture expected(kernal, f.lower_border);
        int mismatches = 0;
        for (unsigned int line = 16; line < 288; line++) {
            for (int x = 0; x < 384; x++) {
                const int got = v.at(line, static_cast<unsigned int>(x));
                if (got != expected.at(line, x) && mismatches++ < 5) {
                    ADD_FAILURE() << "frame " << f.frame << ", line " << line << ", x " << x << ": "
                                  << got << ", expected " << expected.at(line, x);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "frame " << f.frame;

        const std::vector<uint8_t> golden =
            read_bytes(std::string(TAVO_SOURCE_DIR "/tests/video/vicii/") + f.golden);
        if (image != golden) {
            // Left for a look at what differs.
            write_bytes(std::string(TAVO_BINARY_DIR "/") + f.golden, image);
            ADD_FAILURE() << "frame " << f.frame << " differs from " << f.golden
                          << "; written to the build directory";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LineCache, ViciiProgramFrames, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param ? "CacheOn" : "CacheOff");
                         });

}  // namespace
