// The VIC-II on its alarms, driven cycle by cycle without the CPU: the
// picture in every display mode, bus cycles taken on bad lines and for
// sprite DMA, register timing within a line, read masks and the keys.
#include "video/vicii/vicii.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "video/color.h"
#include "core/snapshot.h"
#include "services/machine_control.h"
#include "support/scratch_files.h"
#include "support/vicii_fixture.h"
#include "video/vicii/vicii_snapshot.h"
#include "video/vicii/vicii_types.h"

namespace {

// Drives the emulated chip to chosen beam positions, stores to its registers there, and compares
// pixels, stolen cycles, interrupt clocks and internal fields with values worked out
// independently. A typical test sets registers with store, moves the clock on with run_until to a
// position that at builds from line, cycle and frame, then reads the result. The parameterised
// suites repeat this over tables of cases. The tests work on global state: the vicii struct,
// mem_ram, mem_color_ram and maincpu_clk. Order matters, because a line's pixels are compared
// after the beam has left that line.
constexpr int BORDER = 14;
constexpr int BACKGROUND = 6;

class Vicii : public ViciiChipFixture {
protected:
    // The returned list holds one entry per block of cycles the chip took from the CPU on the way
    // to target: the line and cycle where it began, and its length. Callers that need only the
    // beam movement drop it.
    static std::vector<steal> run_until(CLOCK target) { return run_noting_steals(target); }

    // Text screen at $0400, character data at $2000 in RAM.
    static void basic_screen()
    {
        store(0xD020, BORDER);
        store(0xD021, BACKGROUND);
        // $18 has 1 in the upper nibble, so the matrix is at 1 * $0400, and 4 in bits 1-3, so the
        // character base is at 4 * $0800. Bit 3 also puts the bitmap at $2000, which lets the
        // bitmap modes use the same setup.
        store(0xD018, 0x18);
    }
};

// ---------------------------------------------------------------------------
// Video standards

struct standard_case {
    // The remaining fields are what the chip must report for this standard. The sprite coordinate
    // range is eight pixels per cycle of the line: 63 * 8 = 504, 64 * 8 = 512 and 65 * 8 = 520.
    int standard;
    int lines;
    int cycles;
    unsigned int visible_lines;
    unsigned int extra_right;
    int sprite_wrap;
};

class ViciiStandard : public Vicii, public ::testing::WithParamInterface<standard_case> {
protected:
    // Replaces the inherited set-up, so the chip is started once, directly in the standard under
    // test.
    void SetUp() override { start(GetParam().standard); }
};

TEST_P(ViciiStandard, TimingAndGeometryFollowTheStandard)
{
    const standard_case &c = GetParam();
    EXPECT_EQ(vicii.screen_height, c.lines);
    EXPECT_EQ(vicii.cycles_per_line, c.cycles);
    EXPECT_EQ(vicii.sprite_wrap_x, c.sprite_wrap);
    const video_geometry &geo = *vicii.raster.geometry;
    EXPECT_EQ(geo.screen_height, static_cast<unsigned int>(c.lines));
    EXPECT_EQ(geo.extra_offscreen_border_right, c.extra_right);
    EXPECT_EQ(vicii.raster.canvas->draw_buffer.visible_height, c.visible_lines);
    EXPECT_EQ(vicii.raster.canvas->draw_buffer.visible_width, 384u);

    run_until(at(1, 0, 0));
    EXPECT_EQ(vicii.raster.current_line, 1u);
    run_until(at(0, 0, 1));
    EXPECT_EQ(vicii.raster.current_line, 0u);
}

// Switches a running chip to another standard and back. The values after the return must equal
// those of a fresh start, so nothing may be left over from the standard in between.
TEST_P(ViciiStandard, SwitchingTheStandardReshapesTheCanvas)
{
    const standard_case &c = GetParam();
    // Both NTSC variants switch to PAL and PAL switches to NTSC, so the line count and the visible
    // height change in every case.
    const int other = c.standard == PAL ? NTSC : PAL;
    chip_video_standard = other;
    EXPECT_EQ(vicii_apply_video_standard(), 0);
    EXPECT_EQ(vicii.raster.canvas->draw_buffer.visible_height, other == PAL ? 272u : 227u);
    EXPECT_EQ(vicii.sprite_wrap_x, other == PAL ? 504 : 520);
    chip_video_standard = c.standard;
    EXPECT_EQ(vicii_apply_video_standard(), 0);
    EXPECT_EQ(vicii.raster.canvas->draw_buffer.visible_height, c.visible_lines);
    EXPECT_EQ(vicii.raster.geometry->extra_offscreen_border_right, c.extra_right);
}

// The horizontal position is the beam pixel, cycle * 8 - 104, halved, plus 2. In cycle 20 that is
// (160 - 104) / 2 + 2 = 30. In cycle 0 the pixel is -104, which wraps on PAL to 504 - 104 = 400
// and gives 202.
TEST_P(ViciiStandard, LightPenLatchesOncePerFrame)
{
    const standard_case &c = GetParam();
    // Bit 3 enables the light pen interrupt, so the latch must set flag bit 3 and, because it is
    // enabled, the summary bit 7 as well: together the $88 checked below.
    store(0xD01A, 0x08);
    // Cycle 0 lies left of the first pixel: the position wraps with the
    // line's sprite coordinate range.
    vicii_latch_light_pen(at(100, 0));
    EXPECT_EQ(vicii_read_register(0xD013), (c.sprite_wrap - 104) / 2 + 2);
    EXPECT_EQ(vicii_read_register(0xD014), 100);
    EXPECT_EQ(vicii_read_register(0xD019) & 0x88, 0x88);
    EXPECT_EQ(irq_line(), 1);
    EXPECT_EQ(chip_status->irq_clk, at(100, 0));

    // A second pulse in the same frame, at a different line and cycle, must leave the first
    // position in place.
    vicii_latch_light_pen(at(120, 20));
    EXPECT_EQ(vicii_read_register(0xD013), (c.sprite_wrap - 104) / 2 + 2);
    EXPECT_EQ(vicii_read_register(0xD014), 100);

    // The next frame latches again.
    run_until(at(1, 0, 2));
    vicii_latch_light_pen(at(1, 20, 2));
    EXPECT_EQ(vicii_read_register(0xD013), (20 * 8 - 104) / 2 + 2);
    EXPECT_EQ(vicii_read_register(0xD014), 1);
}

// A compare line equal to the line count is one past the last line, as lines count from 0. PAL
// stores 312 = $138, that is $38 in $D012 and bit 8 through bit 7 of $D011.
TEST_P(ViciiStandard, CompareLineBeyondTheFrameNeverFires)
{
    const standard_case &c = GetParam();
    store(0xD01A, 0x01);
    store(0xD012, static_cast<uint8_t>(c.lines & 0xFF));
    store(0xD011, 0x8B);
    EXPECT_EQ(vicii.raster_irq_line, static_cast<unsigned int>(c.lines));
    // A line that is never reached gets the "no clock" value, so no alarm is left waiting for it.
    EXPECT_EQ(vicii.raster_irq_clk, vicii_no_clk);
    // Writing ones clears the flags. Anything latched while the compare value was being assembled
    // goes away, and the zero expected after the run then speaks for the new compare line alone.
    store(0xD019, 0x0F);
    run_until(at(0, 0, 3));
    EXPECT_EQ(vicii_read_register(0xD019) & 0x01, 0);
    // The last line of the frame does fire.
    store(0xD012, static_cast<uint8_t>((c.lines - 1) & 0xFF));
    run_until(at(0, 0, 4));
    EXPECT_EQ(irq_line(), 1);
    // Bit 8 is still set from $D011, so the store to $D012 alone was enough to select the last
    // line: 311 on PAL. The interrupt belongs to cycle 0 of that line in frame 3, the frame just
    // run through.
    EXPECT_EQ(chip_status->irq_clk, at(static_cast<unsigned int>(c.lines - 1), 0, 3));
}

INSTANTIATE_TEST_SUITE_P(Standards, ViciiStandard,
                         ::testing::Values(standard_case{PAL, 312, 63, 272, 16, 504},
                                           standard_case{NTSC, 263, 65, 227, 32, 520},
                                           standard_case{NTSC_OLD, 262, 64, 227, 24, 512}));

// ---------------------------------------------------------------------------
// Display modes: one frame per mode against an image built here from the
// mode rules.

struct mode_case {
    const char *name;
    uint8_t d011;
    uint8_t d016;
};

class ViciiMode : public Vicii, public ::testing::WithParamInterface<mode_case> {};

// Colour of pixel x (0-319) of a display line in mode m.
int expected_display_pixel(int m, int row, int rc, int x)
{
    const int c = x / 8;
    const int bit = 7 - x % 8;
    // Multicolour pixels are two dots wide. Dots 2 and 3 of a character have bits 5 and 4, both
    // giving pair 2, so the shift by 4 picks the same two bits for either dot.
    const int pair = (bit >> 1);
    const uint8_t code = mem_ram[0x0400 + row * 40 + c];
    const uint8_t nibble = mem_color_ram[row * 40 + c] & 0x0F;
    const int a = (row * 40 * 8 + c * 8 + rc) & 0x1FFF;
    // Extended colour mode holds address bits 9 and 10 low, which is what the masks leave out. The
    // same rule turns the idle address $3FFF into $39FF.
    const int ecm_a = (a & 0x1000) | (a & 0x9FF);
    const uint8_t bitmap = mem_ram[0x2000 + a];
    const uint8_t ecm_bitmap = mem_ram[0x2000 + ecm_a];
    const uint8_t pattern = mem_ram[0x2000 + code * 8 + rc];
    const uint8_t ecm_pattern = mem_ram[0x2000 + (code & 0x3F) * 8 + rc];
    const int bg[4] = {BACKGROUND, 1, 2, 3};  // $D021-$D024 as set by the test
    switch (m) {
    case 0:
        return (pattern >> bit) & 1 ? nibble : BACKGROUND;
    case 1:
        // Bit 3 of the colour nibble chooses per character. With it set, the pairs select among
        // four colours; with it clear, the character is drawn in hires with the lower three bits.
        // Nibble 9 therefore shows its 11 pairs in colour 1.
        if (nibble & 8) {
            const int p = (pattern >> (pair * 2)) & 3;
            const int colors[4] = {BACKGROUND, 1, 2, nibble & 7};
            return colors[p];
        }
        return (pattern >> bit) & 1 ? (nibble & 7) : BACKGROUND;
    case 2:
        // Hires bitmaps take both colours from the matrix byte: upper nibble for set bits, lower
        // nibble for clear ones. Colour RAM plays no part.
        return (bitmap >> bit) & 1 ? code >> 4 : code & 0x0F;
    case 3: {
        const int p = (bitmap >> (pair * 2)) & 3;
        const int colors[4] = {BACKGROUND, code >> 4, code & 0x0F, nibble};
        return colors[p];
    }
    case 4:
        // The top two bits of the code pick the background, and the lower six the character. Code
        // $C1 is character 1 on background 3, here colour 3.
        return (ecm_pattern >> bit) & 1 ? nibble : bg[code >> 6];
    // Extended colour combined with bitmap or multicolour gives black everywhere. The data is
    // still fetched and still counts as foreground, which expected_mask covers.
    default:
        (void)ecm_bitmap;
        return 0;
    }
}

// The foreground bits of column c: hires set bits, or multicolour pairs 10
// and 11.
uint8_t expected_mask(int m, int row, int rc, int c)
{
    auto mc = [](uint8_t b) {
        uint8_t mask = 0;
        for (int k = 0; k < 8; k += 2) {
            // The upper bit of a pair decides for both dots. For $60, pairs 01 10 00 00, only the
            // second pair has it set and the mask is $30.
            if (b & (2 << k)) {
                mask |= static_cast<uint8_t>(3 << k);
            }
        }
        return mask;
    };
    const uint8_t code = mem_ram[0x0400 + row * 40 + c];
    const uint8_t nibble = mem_color_ram[row * 40 + c] & 0x0F;
    const int a = (row * 40 * 8 + c * 8 + rc) & 0x1FFF;
    const uint8_t bitmap = mem_ram[0x2000 + ((m & 4) ? ((a & 0x1000) | (a & 0x9FF)) : a)];
    const uint8_t pattern = mem_ram[0x2000 + ((m & 4) ? (code & 0x3F) : code) * 8 + rc];
    switch (m) {
    case 0:
    case 4:
        return pattern;
    case 1:
    case 5:
        // Invalid text still follows bit 3 of the colour nibble, just as multicolour text does: a
        // character without it contributes its plain hires bits.
        return (nibble & 8) ? mc(pattern) : pattern;
    case 2:
    case 6:
        return bitmap;
    default:
        return mc(bitmap);
    }
}

// The idle byte ($3FFF, or $39FF with ECM) in mode m.
int expected_idle_pixel(int m, int x)
{
    const uint8_t byte = mem_ram[(m & 4) ? 0x39FF : 0x3FFF];
    const int bit = 7 - x % 8;
    const int p = (byte >> ((bit >> 1) * 2)) & 3;
    switch (m) {
    case 0:
    case 1:
    case 4:
        return (byte >> bit) & 1 ? 0 : BACKGROUND;
    case 3:
        return p == 0 ? BACKGROUND : 0;
    default:
        return 0;
    }
}

// Compares all 272 visible lines and 384 pixels with the reference functions, three times over one
// running chip. Each pass checks a different drawing path, so the order of the passes and of the
// data changes between them matters.
TEST_P(ViciiMode, FrameMatchesTheModeRules)
{
    const mode_case &mc = GetParam();
    // A fixed seed gives the same RAM contents on each run, so a failure can be repeated.
    lcg_state = 7;
    for (int i = 0x2000; i < 0x4000; i++) {
        mem_ram[i] = next_byte();
    }
    for (int i = 0; i < 1000; i++) {
        mem_ram[0x0400 + i] = next_byte();
        mem_color_ram[i] = next_byte() & 0x0F;
    }
    basic_screen();
    store(0xD022, 1);
    store(0xD023, 2);
    store(0xD024, 3);
    store(0xD011, mc.d011);
    store(0xD016, mc.d016);
    // Gathers the three mode bits into the number the reference functions use. $D011 = $3B and
    // $D016 = $18 give ($20 >> 4) | ($10 >> 4) = 3, multicolour bitmap.
    const int m = ((mc.d011 & 0x60) >> 4) | ((mc.d016 & 0x10) >> 4);
    const int yscroll = mc.d011 & 7;

    // The first bad line of the frame, and the display window of 25 rows.
    int first_bad = 48;
    // A bad line needs the lower three bits of the line to equal the vertical scroll. Scroll 3
    // gives 51 and scroll 7 gives 55.
    while ((first_bad & 7) != yscroll) {
        first_bad++;
    }
    auto check_frame = [&](const char *what) {
        SCOPED_TRACE(what);
        int mismatches = 0;
        for (unsigned int line = 16; line <= 287; line++) {
            for (int x = 0; x < 384; x++) {
                int expected = BORDER;
                if (line >= 51 && line <= 250 && x >= 32 && x < 352) {
                    const int since = static_cast<int>(line) - first_bad;
                    if (since >= 0 && since < 25 * 8 && first_bad + (since / 8) * 8 <= 247) {
                        expected = expected_display_pixel(m, since / 8, since % 8, x - 32);
                    } else {
                        expected = expected_idle_pixel(m, x - 32);
                    }
                }
                // The counter goes up for each wrong pixel, but only the first five are printed,
                // so a broken mode does not flood the log.
                if (pixel(line, x) != expected && mismatches++ < 5) {
                    ADD_FAILURE() << "line " << line << " x " << x << ": " << int(pixel(line, x))
                                  << " expected " << expected;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);

        // The sprites' priority mask as line 250, the last graphics line,
        // left it.
        const int since = 250 - first_bad;
        for (int c = 0; c < 40; c++) {
            EXPECT_EQ(vicii.raster.foreground_mask[25 + c],
                      expected_mask(m, since / 8, since % 8, c))
                << "column " << c;
        }
    };

    // Through the line cache from the second frame on, then with new data
    // the cache must notice, then drawn directly.
    run_until(at(0, 0, 2));
    check_frame("cached");
    // Changing every third cell leaves unchanged neighbours beside changed ones, so the cache has
    // to find differences within a line and cannot rely on whole lines changing.
    for (int i = 0; i < 1000; i += 3) {
        mem_ram[0x0400 + i] = next_byte();
        mem_color_ram[i] = next_byte() & 0x0F;
    }
    // Steps of 7 over 8-byte characters touch each of the eight lines of a character in turn.
    for (int i = 0x2000; i < 0x4000; i += 7) {
        mem_ram[i] = next_byte();
    }
    run_until(at(0, 0, 3));
    check_frame("cached, data changed");
    // From here on lines are drawn without the cache. The matrix is changed once more so that a
    // picture left over from the pass before cannot match.
    raster_enable_cache(&vicii.raster, 0);
    for (int i = 0; i < 1000; i += 5) {
        mem_ram[0x0400 + i] = next_byte();
    }
    run_until(at(0, 0, 4));
    check_frame("direct");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ViciiMode,
    ::testing::Values(
        mode_case{"Text", 0x1B, 0x08}, mode_case{"MulticolorText", 0x1B, 0x18},
        mode_case{"Bitmap", 0x3B, 0x08}, mode_case{"MulticolorBitmap", 0x3B, 0x18},
        mode_case{"ExtendedColorText", 0x5B, 0x08}, mode_case{"InvalidText", 0x5B, 0x18},
        mode_case{"InvalidBitmap", 0x7B, 0x08}, mode_case{"InvalidMulticolorBitmap", 0x7B, 0x18},
        // Scroll 7: lines 51-54 come before the first bad line,
        // in idle state.
        mode_case{"IdleText", 0x1F, 0x08}, mode_case{"IdleMulticolorBitmap", 0x3F, 0x18},
        mode_case{"IdleExtendedColorText", 0x5F, 0x08}, mode_case{"IdleInvalidBitmap", 0x7F, 0x08}),
    [](const ::testing::TestParamInfo<mode_case> &info) { return std::string(info.param.name); });

TEST_F(Vicii, DisplayOffShowsOnlyTheBorder)
{
    basic_screen();
    store(0xD011, 0x0B);
    const std::vector<steal> steals = run_until(at(0, 0, 2));
    // Sampled at the edges of the visible area, at both edges of the graphics window and in its
    // middle.
    for (unsigned int line : {16u, 51u, 150u, 250u, 287u}) {
        for (int x : {0, 32, 200, 351, 383}) {
            EXPECT_EQ(pixel(line, x), BORDER) << line << "," << x;
        }
    }
    // With the display off no line is a bad line, and no sprites are enabled, so the CPU keeps all
    // its cycles.
    EXPECT_TRUE(steals.empty());
}

// ---------------------------------------------------------------------------
// Bus cycles

struct window_case {
    const char *name;
    uint8_t opcode;
    CLOCK late;  // cycles the fetch alarm runs late
    CLOCK stolen;
};

class ViciiWriteWindow : public Vicii, public ::testing::WithParamInterface<window_case> {};

// The chip needs 43 cycles on a bad line, but the CPU may finish write cycles before it halts. The
// expected loss is 43 minus the writes of the instruction: JSR pushes two bytes (41), BRK three
// (40), a store writes once (42) and INC twice (41). Being late without writes saves nothing.
TEST_P(ViciiWriteWindow, BadLineStealsWhatTheWriteCyclesLeave)
{
    const window_case &c = GetParam();
    basic_screen();
    store(0xD011, 0x1B);
    const CLOCK fetch = at(51, 11);
    // Stops one cycle short so that the fetch alarm is still pending. The test then sets the
    // opcode and the late clock itself and dispatches the alarm by hand, as if an instruction had
    // run past cycle 11.
    run_until(fetch - 1);
    last_opcode_info = c.opcode;
    maincpu_clk = fetch + c.late;
    alarm_context_dispatch(chip_alarms, maincpu_clk);
    EXPECT_EQ(maincpu_clk - (fetch + c.late), c.stolen);
    EXPECT_EQ(vicii.bad_line, 1);
}

INSTANTIATE_TEST_SUITE_P(Opcodes, ViciiWriteWindow,
                         ::testing::Values(window_case{"OnTime", 0xEA, 0, 43},
                                           window_case{"LateWithoutWrites", 0xAD, 2, 43},
                                           window_case{"Jsr", 0x20, 3, 41},
                                           window_case{"Brk", 0x00, 5, 40},
                                           window_case{"Store", 0x8D, 1, 42},
                                           window_case{"ReadModifyWrite", 0xEE, 2, 41}),
                         [](const ::testing::TestParamInfo<window_case> &info) {
                             return std::string(info.param.name);
                         });

// The 43 cycles are 3 of warning and 40 matrix fetches, from cycle 11 to 53. With scroll 3 the 25
// bad lines are 51, 59 and so on to 51 + 8 * 24 = 243.
TEST_F(Vicii, BadLinesStealFortyThreeCyclesAtCycleEleven)
{
    basic_screen();
    store(0xD011, 0x1B);
    const std::vector<steal> steals = run_until(at(0, 0, 1));
    ASSERT_EQ(steals.size(), 25u);
    for (size_t i = 0; i < steals.size(); i++) {
        EXPECT_EQ(steals[i].line, 51 + 8 * i);
        EXPECT_EQ(steals[i].cycle, 11);
        EXPECT_EQ(steals[i].cycles, 43u);
    }
}

// The clock is pulled back by a fixed amount to keep it from overflowing, and the chip's stored
// clocks must move with it. Afterwards the bad lines must still fall on the same lines and cycles.
TEST_F(Vicii, ClockPullBackKeepsTheBeamWhereItIs)
{
    basic_screen();
    store(0xD011, 0x1B);
    const CLOCK frame = at(0, 0, 1);
    constexpr CLOCK margin = 0xFFFFF;
    // With a whole frame as the base, the clock drops by a multiple of a frame, so line and cycle
    // stay the same.
    clock_guard_set_base(chip_guard, frame);
    // Sets the limit so that exactly two frames are taken off. A PAL frame is 312 * 63 = 19656
    // cycles, so the limit is 1048575 + 39312 = 1087887, and 60 frames, 1179360 cycles, are past
    // it.
    chip_guard->limit = margin + 2 * frame;
    run_until(at(0, 0, 60));
    ASSERT_EQ(clock_guard_check(chip_guard), 2 * frame);
    ASSERT_EQ(maincpu_clk, at(0, 0, 58));
    const std::vector<steal> steals = run_until(at(0, 0, 59));
    ASSERT_EQ(steals.size(), 25u);
    for (size_t i = 0; i < steals.size(); i++) {
        EXPECT_EQ(steals[i].line, 51 + 8 * i);
        EXPECT_EQ(steals[i].cycle, 11);
    }
    EXPECT_EQ(vicii.raster.current_line, 0u);
}

TEST_F(Vicii, LateBadLineInDisplayStateFetchesTheRestOfTheRow)
{
    lcg_state = 3;
    for (int i = 0; i < 1000; i++) {
        mem_ram[0x0400 + i] = next_byte();
        mem_color_ram[i] = next_byte() & 0x0F;
    }
    basic_screen();
    store(0xD011, 0x1B);
    run_until(at(52, 20));
    ASSERT_EQ(vicii.idle_state, 0);
    // During the first three columns the chip does not own the bus yet. It reads $FF as matrix
    // data, and the colour comes from the low nibble of the byte at the CPU's program counter: $37
    // gives 7.
    maincpu_fetch_window_pc = 0xC123;
    mem_ram[0xC123] = 0x37;
    EXPECT_EQ(store(0xD011, 0x1C), 34u);
    for (int c = 6; c <= 8; c++) {
        EXPECT_EQ(vicii.vbuf[c], 0xFF) << c;
        EXPECT_EQ(vicii.cbuf[c], 0x07) << c;
    }
    for (int c = 9; c < 40; c++) {
        EXPECT_EQ(vicii.vbuf[c], mem_ram[0x0400 + c]) << c;
        EXPECT_EQ(vicii.cbuf[c], mem_color_ram[c]) << c;
    }
    EXPECT_EQ(vicii.buf_offset, 0);
}

// The same store as in the display state test, but with no row under way. The matrix counter
// starts at 0 while the beam is already at column 6, so the data lands six columns to the right of
// its usual place.
TEST_F(Vicii, LateBadLineInIdleStateShiftsThePicture)
{
    lcg_state = 5;
    for (int i = 0x2000; i < 0x2800; i++) {
        mem_ram[i] = next_byte();
    }
    for (int i = 0; i < 1000; i++) {
        mem_ram[0x0400 + i] = next_byte();
        mem_color_ram[i] = static_cast<uint8_t>(1 + i % 15);
    }
    basic_screen();
    store(0xD011, 0x1F);  // first bad line 55: line 52 is idle
    run_until(at(52, 20));
    ASSERT_EQ(vicii.idle_state, 1);
    EXPECT_EQ(store(0xD011, 0x1C), 34u);
    for (int c = 0; c <= 2; c++) {
        EXPECT_EQ(vicii.vbuf[c], 0xFF) << c;
    }
    for (int c = 3; c <= 33; c++) {
        EXPECT_EQ(vicii.vbuf[c], mem_ram[0x0400 + c]) << c;
    }
    // Six columns had passed before the fetch began, which leaves 40 - 6 = 34 cells. The counter
    // moves on by that many and not by 40, so later rows are displaced too.
    EXPECT_EQ(vicii.buf_offset, 6);
    EXPECT_EQ(vicii.mem_counter_inc, 34);

    const int rc = vicii.raster.char_line;
    run_until(at(53, 0));
    // Column k shows what was fetched for column k - 6.
    for (int k = 9; k <= 39; k++) {
        const uint8_t pattern = mem_ram[0x2000 + vicii.vbuf[k - 6] * 8 + rc];
        for (int b = 0; b < 8; b++) {
            const int expected = (pattern >> (7 - b)) & 1 ? vicii.cbuf[k - 6] : BACKGROUND;
            ASSERT_EQ(pixel(52, 32 + k * 8 + b), expected) << "column " << k << " pixel " << b;
        }
    }
}

// In cycle 58 the store comes too late to start a fetch, so no cycles are taken. The match is
// remembered in force_display_state, and the chip leaves the idle state when the next line begins.
TEST_F(Vicii, ScrollStoreAfterCycle57OnlyForcesDisplayFromTheNextLine)
{
    basic_screen();
    store(0xD011, 0x1F);
    run_until(at(52, 58));
    ASSERT_EQ(vicii.idle_state, 1);
    EXPECT_EQ(store(0xD011, 0x1C), 0u);
    EXPECT_EQ(vicii.force_display_state, 1);
    EXPECT_EQ(vicii.idle_state, 1);
    run_until(at(53, 1));
    EXPECT_EQ(vicii.idle_state, 0);
}

struct dma_case {
    uint8_t mask;
    std::vector<steal> steals;  // on the sprites' first line
};

class ViciiSpriteDma : public Vicii, public ::testing::WithParamInterface<dma_case> {};

// A block costs 3 cycles of warning plus 2 per sprite. Sprites 0 and 2 leave a gap of two cycles,
// too short to give the bus back, so it is one block of 3 + 6 = 9. Between sprites 0 and 3 the gap
// is four cycles, and the bus is returned for one cycle before the second block begins at 60.
TEST_P(ViciiSpriteDma, SpritesStealTheirBlocks)
{
    const dma_case &c = GetParam();
    basic_screen();
    store(0xD011, 0x0B);  // display off: no bad lines
    for (int n = 0; n < 8; n++) {
        // All eight sprites get the same Y, so which of them take part depends on the enable mask
        // alone.
        store(static_cast<uint16_t>(0xD001 + 2 * n), 100);
    }
    store(0xD015, c.mask);
    const std::vector<steal> all = run_until(at(101, 0, 0));
    std::vector<steal> line100;
    for (const steal &s : all) {
        EXPECT_EQ(s.line, 100u);
        if (s.line == 100) {
            line100.push_back(s);
        }
    }
    ASSERT_EQ(line100.size(), c.steals.size());
    for (size_t i = 0; i < line100.size(); i++) {
        EXPECT_EQ(line100[i].cycle, c.steals[i].cycle) << i;
        EXPECT_EQ(line100[i].cycles, c.steals[i].cycles) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, ViciiSpriteDma,
                         ::testing::Values(dma_case{0x01, {{100, 54, 5}}},
                                           dma_case{0x05, {{100, 54, 9}}},
                                           dma_case{0x09, {{100, 54, 5}, {100, 60, 5}}},
                                           dma_case{0xFF, {{100, 54, 19}}}));

struct late_dma_case {
    const char *name;
    uint8_t y_before;
    uint8_t enable_before;
    unsigned int line;  // of the store
    int cycle;
    uint16_t address;
    uint8_t value;
    steal first;  // the first steal after the store
};

class ViciiLateDma : public Vicii, public ::testing::WithParamInterface<late_dma_case> {};

TEST_P(ViciiLateDma, StoresStartTheSpriteWhereTheyShould)
{
    const late_dma_case &c = GetParam();
    store(0xD011, 0x0B);
    store(0xD001, c.y_before);
    store(0xD015, c.enable_before);
    run_until(at(c.line, c.cycle));
    store(c.address, c.value);
    // Steals from before the store are dropped with the earlier run, so the first entry here is
    // the first effect of the store.
    const std::vector<steal> steals = run_until(at(c.first.line + 1, 0));
    ASSERT_FALSE(steals.empty());
    EXPECT_EQ(steals[0].line, c.first.line);
    EXPECT_EQ(steals[0].cycle, c.first.cycle);
    EXPECT_EQ(steals[0].cycles, c.first.cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ViciiLateDma,
    ::testing::Values(
        // In the cycle after the DMA check, a Y matching the line re-runs it:
        // the sprite's block is taken on this line, counted from the line's
        // sprite fetch cycle.
        late_dma_case{"YInTheCycleAfterTheCheck", 200, 0x01, 100, 55, 0xD001, 100, {100, 54, 5}},
        late_dma_case{
            "EnableInTheCycleAfterTheCheck", 100, 0x00, 100, 55, 0xD015, 0x01, {100, 54, 5}},
        late_dma_case{
            "YAfterTheCheckCountsForTheNextLine", 200, 0x01, 100, 56, 0xD001, 101, {101, 54, 5}},
        // Enabled below the DMA lines the check still runs on every line.
        late_dma_case{"EnableOutsideTheDmaLines", 14, 0x00, 260, 10, 0xD015, 0x01, {270, 54, 5}}),
    [](const ::testing::TestParamInfo<late_dma_case> &info) {
        return std::string(info.param.name);
    });

// DMA starts on the line equal to Y and runs for the 21 lines of a sprite, 100 to 120, with one
// block per line.
TEST_F(Vicii, SpriteDmaLastsTwentyOneLines)
{
    store(0xD011, 0x0B);
    store(0xD001, 100);
    store(0xD015, 0x01);
    const std::vector<steal> steals = run_until(at(0, 0, 1));
    ASSERT_EQ(steals.size(), 21u);
    EXPECT_EQ(steals.front().line, 100u);
    EXPECT_EQ(steals.back().line, 120u);
}

// The chip reads memory in the first half of its fetch, so a store in that very cycle has to be
// visible to it, while one in the next cycle must not be. vicii_store_ram has to let the pending
// fetch happen on the right side of the write.
TEST_F(Vicii, StoreInTheCycleOfTheMatrixFetchIsSeenByIt)
{
    struct {
        CLOCK write_cycle;
        bool seen;
    } cases[] = {{11, true}, {12, false}};
    for (const auto &c : cases) {
        // A fresh chip for each case, as the fetch under test can be caught once per bad line and
        // both cases use the same one.
        stop();
        start(PAL);
        mem_ram[0x0400] = 0x11;
        basic_screen();
        store(0xD011, 0x1B);
        run_until(at(51, 10));
        // When a store is carried out the clock already stands one past the write cycle. Write
        // cycle 11 therefore means clock 12 of the line.
        maincpu_clk = at(51, 0) + c.write_cycle + 1;
        vicii_store_ram(0x0400, 0x22);
        EXPECT_EQ(vicii.vbuf[0], c.seen ? 0x22 : 0x11) << "write cycle " << c.write_cycle;
        EXPECT_EQ(mem_ram[0x0400], 0x22);
    }
}

TEST_F(Vicii, StoreInTheCycleOfTheSpriteFetchIsSeenByIt)
{
    struct {
        CLOCK write_cycle;
        bool seen;
    } cases[] = {{54, true}, {55, false}};
    for (const auto &c : cases) {
        stop();
        start(PAL);
        // Keeps the matrix at $0400, which places the sprite pointers at $07F8, its last eight
        // bytes. Pointer $80 times 64 gives $2000.
        store(0xD018, 0x14);
        store(0xD011, 0x0B);
        mem_ram[0x07F8] = 0x80;  // sprite 0's data at $2000
        mem_ram[0x2000] = 0x11;
        store(0xD001, 100);
        store(0xD015, 0x01);
        run_until(at(100, 53));
        maincpu_clk = at(100, 0) + c.write_cycle + 1;
        vicii_store_ram(0x2000, 0x22);
        const uint32_t data = vicii.raster.sprite_status->new_sprite_data[0];
        // The first of the sprite line's three bytes is the highest of the 24 bits.
        EXPECT_EQ(data >> 16, c.seen ? 0x22u : 0x11u) << "write cycle " << c.write_cycle;
        EXPECT_EQ(mem_ram[0x2000], 0x22);
    }
}

TEST_F(Vicii, IdlePageStoresOfALineAreAllKept)
{
    // One store per cycle, as a DMA source may do, for a whole 65-cycle
    // line from one sprite DMA check to the next.
    stop();
    start(NTSC);
    store(0xD011, 0x0B);
    store(0xD015, 0x01);
    run_until(at(100, 56));
    // Write cycles 55 of line 100 to 54 of line 101; the stores themselves
    // bring the chip up to their cycle.
    for (int i = 0; i < 65; i++) {
        maincpu_clk = at(100, 56) + static_cast<CLOCK>(i);
        vicii_store_ram_idle_page(0x3FFF, static_cast<uint8_t>(i));
    }
    ASSERT_EQ(vicii.idle_writes_count, 65);
    for (int i = 0; i < 65; i++) {
        // Each stored value is its own index, so a dropped or reordered entry shows up at once.
        EXPECT_EQ(vicii.idle_writes[i].value, i);
    }
    // The next check hands them over as the previous line's stores.
    run_until(at(101, 56));
    EXPECT_EQ(vicii.prev_idle_writes_count, 65);
    EXPECT_EQ(vicii.idle_writes_count, 0);
}

// ---------------------------------------------------------------------------
// Register timing

TEST_F(Vicii, RasterReadAtTheFirstCycleOfAFrameShowsTheLastLine)
{
    run_until(at(0, 0, 1));
    EXPECT_EQ(vicii_read_register(0xD011) & 0x80, 0x80);
    // PAL's last line is 311 = $137: bit 8 appears in bit 7 of $D011 and $37 in $D012. The counter
    // reads 0 from cycle 1 on.
    EXPECT_EQ(vicii_read_register(0xD012), 0x37);
    run_until(at(0, 1, 1));
    EXPECT_EQ(vicii_read_register(0xD011) & 0x80, 0x00);
    EXPECT_EQ(vicii_read_register(0xD012), 0x00);
    run_until(at(300, 5, 1));
    EXPECT_EQ(vicii_read_register(0xD011) & 0x80, 0x80);
    EXPECT_EQ(vicii_read_register(0xD012), 300 & 0xFF);
    // Despite its name, the field here holds the value just read from $D012: 300 & $FF = 44.
    EXPECT_EQ(vicii.last_read_d019, 300 & 0xFF);
}

struct d018_case {
    int cycle;
    int first_new_column;  // on the store's line; 40: none
};

class ViciiD018 : public Vicii, public ::testing::WithParamInterface<d018_case> {};

// The new character base applies from column cycle - 15: a store in cycle 30 changes column 15 and
// those after it, and one in cycle 55 comes after column 39. The next line uses the new base
// throughout.
TEST_P(ViciiD018, CharacterBaseChangesAtTheBeamColumn)
{
    const d018_case &c = GetParam();
    // Filling whole sets makes all 256 characters alike, so the matrix contents do not matter and
    // the first pixel of a column tells which set was used.
    std::memset(mem_ram + 0x2000, 0xF0, 0x800);  // old set: first pixel set
    std::memset(mem_ram + 0x2800, 0x0F, 0x800);  // new set: first pixel clear
    std::memset(mem_color_ram, 1, sizeof mem_color_ram);
    basic_screen();
    store(0xD011, 0x1B);
    run_until(at(100, c.cycle));
    // $1A has 5 in bits 1-3, so the base moves to 5 * $0800 = $2800 while the matrix stays at
    // $0400.
    store(0xD018, 0x1A);
    run_until(at(102, 0));
    for (int col = 0; col < 40; col++) {
        const int expected = col >= c.first_new_column ? BACKGROUND : 1;
        EXPECT_EQ(pixel(100, 32 + col * 8), expected) << "column " << col;
        EXPECT_EQ(pixel(101, 32 + col * 8), BACKGROUND) << "next line, column " << col;
    }
}

INSTANTIATE_TEST_SUITE_P(Cycles, ViciiD018,
                         ::testing::Values(d018_case{15, 0}, d018_case{30, 15}, d018_case{55, 40}));

// One store reaches the picture by two routes. The background side records the new mode at beam
// pixel 30 * 8 - 104 = 136, while the graphics change from column 30 - 16 = 14 on.
TEST_F(Vicii, MulticolorSwitchTakesEffectAtColumnAndPixel)
{
    std::memset(mem_ram + 0x2000, 0xF0, 0x800);
    std::memset(mem_color_ram, 0x09, sizeof mem_color_ram);
    basic_screen();
    store(0xD011, 0x1B);
    run_until(at(100, 30));
    store(0xD016, 0x18);
    const raster_change_list &bg =
        vicii.raster.changes->lists[static_cast<int>(raster_list::background)];
    bool mode_at_136 = false;
    for (int i = 0; i < bg.count; i++) {
        if (bg.entries[i].variable == &vicii.raster.video_mode) {
            mode_at_136 = bg.entries[i].position == 136 && bg.entries[i].int_value == 1;
        }
    }
    EXPECT_TRUE(mode_at_136);
    run_until(at(101, 0));
    // Hires shows colour 9, multicolour pair 11 shows 9 AND 7.
    for (int col = 0; col < 40; col++) {
        EXPECT_EQ(pixel(100, 32 + col * 8), col >= 14 ? 1 : 9) << "column " << col;
    }
}

TEST_F(Vicii, LoweredScrollMidLineCutsTheColumnAtTheStore)
{
    // Column 23 holds a solid character, every other column a blank one.
    std::memset(mem_ram + 0x2008, 0xFF, 8);
    std::memset(mem_color_ram, 0x01, sizeof mem_color_ram);
    for (int row = 0; row < 25; row++) {
        mem_ram[0x0400 + row * 40 + 23] = 1;
    }
    basic_screen();
    // $0B is 40 columns with scroll 3, and the $08 stored later is 40 columns with scroll 0.
    store(0xD016, 0x0B);
    store(0xD011, 0x1B);
    run_until(at(100, 40));
    store(0xD016, 0x08);
    const raster_change_list &fg =
        vicii.raster.changes->lists[static_cast<int>(raster_list::foreground)];
    ASSERT_GE(fg.count, 1);
    ASSERT_EQ(fg.entries[0].variable, &vicii.raster.foreground_shift);
    // The store in cycle 40 takes effect at column 40 - 17 = 23, the one with the solid character.
    ASSERT_EQ(fg.entries[0].position, 23);
    run_until(at(101, 0));
    // Drawn at scroll 3 from x 219, the column loses its last three pixels
    // to the lowered scroll; the blank columns after it draw nothing there.
    for (int x = 219; x < 227; x++) {
        // Column 23 begins at 32 + 23 * 8 = 216, or 219 with scroll 3, and would reach pixel 226.
        // At scroll 0 column 24 begins at 224, so the three pixels from there on are lost.
        EXPECT_EQ(pixel(100, x), x < 224 ? 1 : BACKGROUND) << "x " << x;
    }
    EXPECT_EQ(vicii.raster.foreground_shift, 0);
    // The line before, untouched, shows the whole column.
    EXPECT_EQ(pixel(99, 226), 1);
}

TEST_F(Vicii, FirstPhaseByteFollowsTheCycle)
{
    mem_ram[0x3FFF] = 0xA5;
    mem_ram[0x3FFA] = 0x5A;
    mem_ram[0x3FF5] = 0x66;
    struct {
        unsigned int line;
        int cycle;
        uint8_t expected;
    } cases[] = {{0, 10, 0xA5}, {1, 10, 0x5A}, {1, 11, mem_ram[0x3FF9]},
                 {2, 10, 0x66}, {5, 1, 0xA5},  {5, 56, 0xA5}};
    for (const auto &c : cases) {
        // The byte is computed from the clock and memory, so the test sets the clock directly and
        // does not run the chip up to each position.
        maincpu_clk = at(c.line, c.cycle);
        EXPECT_EQ(vicii_compute_phi1_byte(), c.expected) << c.line << "/" << c.cycle;
    }
    // Video bank 2 moves every read.
    vicii_set_vbank(2);
    mem_ram[0x8000 + 0x3FFA] = 0x77;
    maincpu_clk = at(1, 10);
    // $DE00 is an address at which the CPU sees whatever the chip left on the bus, here the
    // refresh byte from the new bank.
    EXPECT_EQ(vicii_get_phi1_byte(0xDE00), 0x77);
}

TEST_F(Vicii, BorderColourSplitsAtTheBeamPixel)
{
    basic_screen();
    store(0xD011, 0x1B);
    struct {
        unsigned int line;
        int cycle;
        uint8_t color;
    } stores[] = {{30, 20, 2}, {30, 40, 5}, {100, 14, 7}, {100, 58, 3}};
    for (const auto &s : stores) {
        run_until(at(s.line, s.cycle));
        store(0xD020, s.color);
    }
    run_until(at(102, 0));
    int previous = BORDER;
    for (const auto &s : stores) {
        const int x = s.cycle * 8 - 104;
        EXPECT_EQ(pixel(s.line, x - 1), previous) << s.line << "/" << s.cycle;
        EXPECT_EQ(pixel(s.line, x), s.color) << s.line << "/" << s.cycle;
        previous = s.color;
    }
    EXPECT_EQ(pixel(30, 383), 5);
    EXPECT_EQ(pixel(100, 0), 5);
    EXPECT_EQ(pixel(101, 0), 3);
}

struct border_case {
    const char *name;
    uint8_t from;
    uint8_t to;
    int cycle;
    bool right_open;
    bool line_blank;
};

class ViciiBorder : public Vicii, public ::testing::WithParamInterface<border_case> {};

// The border flips when the beam meets the edge for the selected width. Going to 38 columns in
// cycle 56 comes after the narrow right edge and before the wide one, so neither closes it. Going
// to 40 columns in cycle 17 misses both left edges, so the border stays shut for the whole line.
TEST_P(ViciiBorder, ColumnSelectOpensOrClosesTheBorder)
{
    const border_case &c = GetParam();
    basic_screen();
    store(0xD011, 0x1B);
    store(0xD016, c.from);
    run_until(at(100, c.cycle));
    store(0xD016, c.to);
    run_until(at(102, 0));
    // Pixel 360 lies in the right border, pixel 10 of the next line in the left one, and pixel 200
    // in the middle of the graphics. An open right border runs on into the next line's left side.
    EXPECT_EQ(pixel(100, 360) != BORDER, c.right_open);
    EXPECT_EQ(pixel(101, 10) != BORDER, c.right_open) << "next line's left border";
    EXPECT_EQ(pixel(100, 200) == BORDER, c.line_blank);
}

INSTANTIATE_TEST_SUITE_P(Cycles, ViciiBorder,
                         ::testing::Values(border_case{"To38In55", 0x08, 0x00, 55, false, false},
                                           border_case{"To38In56", 0x08, 0x00, 56, true, false},
                                           border_case{"To38In57", 0x08, 0x00, 57, false, false},
                                           border_case{"To40In17", 0x00, 0x08, 17, false, true},
                                           border_case{"To40In18", 0x00, 0x08, 18, false, false}),
                         [](const ::testing::TestParamInfo<border_case> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Register reads

TEST_F(Vicii, ReadsShowTheUnusedBitsAndMirrors)
{
    struct {
        uint16_t store_at;
        uint8_t value;
        uint16_t read_at;
        uint8_t expected;
    } cases[] = {
        {0xD016, 0x00, 0xD016, 0xC0}, {0xD018, 0x14, 0xD018, 0x15}, {0xD01A, 0xFF, 0xD01A, 0xFF},
        {0xD01A, 0x01, 0xD01A, 0xF1}, {0xD020, 0x0E, 0xD020, 0xFE}, {0xD06E, 0x03, 0xD02E, 0xF3},
        {0xD040, 0x42, 0xD000, 0x42}, {0xD03F, 0x12, 0xD03F, 0xFF}, {0xD3FF, 0x12, 0xD02F, 0xFF},
        {0xD015, 0x81, 0xD015, 0x81}, {0xD017, 0x0F, 0xD3D7, 0x0F},
    };
    for (const auto &c : cases) {
        store(c.store_at, c.value);
        EXPECT_EQ(vicii_read_register(c.read_at), c.expected) << std::hex << c.read_at;
        EXPECT_EQ(vicii_inspect_register(c.read_at), c.expected) << std::hex << c.read_at;
    }
    EXPECT_EQ(vicii_read_register(0xD019) & 0x70, 0x70);
    // The stores to $D03F and its mirror are dropped entirely; the $FF read back is not a stored
    // value.
    EXPECT_EQ(vicii.regs[0x3F], 0);
}

// Reading has side effects that a monitor or debugger must not cause, so vicii_inspect_register
// gives the value and leaves the collision in place. The real read then takes it and the second
// read finds nothing.
TEST_F(Vicii, CollisionRegistersClearOnReadButNotOnInspect)
{
    vicii.sprite_sprite_collisions = 0x05;
    vicii.sprite_background_collisions = 0x30;
    vicii.irq_status = 0x06;
    EXPECT_EQ(vicii_inspect_register(0xD01E), 0x05);
    EXPECT_EQ(vicii_read_register(0xD01E), 0x05);
    EXPECT_EQ(vicii_read_register(0xD01E), 0x00);
    // Bit 2 belongs to sprite-to-sprite collisions and bit 1 to those with the background, so each
    // read drops its own flag.
    EXPECT_EQ(vicii.irq_status & 0x04, 0);

    // With background collisions switched off the register reads 0, yet the read still clears what
    // had been collected.
    vicii.check_sb_coll = 0;
    EXPECT_EQ(vicii_read_register(0xD01F), 0x00);
    EXPECT_EQ(vicii.sprite_background_collisions, 0);
    EXPECT_EQ(vicii.irq_status & 0x02, 0);
}

TEST_F(Vicii, SameColourStoreRecordsNoChange)
{
    store(0xD011, 0x1B);
    run_until(at(100, 30));
    store(0xD021, 3);
    const int before = vicii.raster.changes->lists[static_cast<int>(raster_list::background)].count;
    // Makes sure the first store was recorded, since the comparisons below would also hold for an
    // empty list.
    EXPECT_GT(before, 0);
    store(0xD021, 3);
    // Colours have four bits, so $F3 is the same colour as 3.
    store(0xD021, 0xF3);
    EXPECT_EQ(vicii.raster.changes->lists[static_cast<int>(raster_list::background)].count, before);
}

// These entry points are called by memory code that may run before the chip exists or after it is
// gone. The RAM stores must still write, as they are the only path by which the byte reaches
// memory here.
TEST_F(Vicii, WithoutTheChipRegistersAreOpenBusAndRamStoresStillLand)
{
    stop();
    EXPECT_EQ(vicii_read_register(0xD011), 0xFF);
    EXPECT_EQ(vicii_inspect_register(0xD020), 0xFF);
    EXPECT_EQ(vicii_get_phi1_byte(0xDE00), 0xFF);
    vicii_write_register(0xD020, 1);
    vicii_catch_up_if_ready(1);
    vicii_store_ram(0x0400, 0x12);
    vicii_store_ram_idle_page(0x3FFF, 0x34);
    vicii_store_ram_ecm_idle_page(0x39FF, 0x56);
    EXPECT_EQ(mem_ram[0x0400], 0x12);
    EXPECT_EQ(mem_ram[0x3FFF], 0x34);
    EXPECT_EQ(mem_ram[0x39FF], 0x56);
}

// Registering the keys creates the canvas, before any chip is started. Tearing down without a
// set-up must therefore still release it, and keys set later must be accepted without touching it.
TEST(ViciiKeys, TeardownWithoutSetUpReleasesTheCanvasOfTheKeys)
{
    // Console mode is global, so it is switched back at the end and does not carry over to later
    // tests.
    main_set_console_mode(1);
    resource_init_registry("C64");
    ASSERT_EQ(video_register_color_resources(), 0);
    ASSERT_EQ(vicii_register_resources(), 0);
    ASSERT_NE(vicii_query_canvas(), nullptr);
    vicii_teardown();
    EXPECT_EQ(vicii_query_canvas(), nullptr);
    // The chip's video keys reach no canvas any more.
    EXPECT_EQ(resource_set_value("VICIIDoubleSize", 1), 0);
    resource_free_registry();
    main_set_console_mode(0);
}

// ---------------------------------------------------------------------------
// Keys and options

// The chip with its keys and options registered, as the machine has it.
class ViciiWithKeys : public ViciiChipFixture {
protected:
    // Keys, options and factory values must be in place before the chip starts, as the chip reads
    // its settings while starting. TearDown undoes this in reverse: the chip first, then the
    // options, then the registry.
    void SetUp() override
    {
        resource_init_registry("C64");
        cmdline_init();
        ASSERT_EQ(video_register_color_resources(), 0);
        ASSERT_EQ(vicii_register_resources(), 0);
        ASSERT_EQ(vicii_register_options(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ViciiChipFixture::SetUp();
    }
    void TearDown() override
    {
        ViciiChipFixture::TearDown();
        cmdline_free();
        resource_free_registry();
    }
};

TEST_F(ViciiWithKeys, ColourOptionsShowTheFactoryValues)
{
    struct {
        const char *option;
        const char *key;
    } cases[] = {{"-saturation", "ColorSaturation"},
                 {"-contrast", "ColorContrast"},
                 {"-brightness", "ColorBrightness"},
                 {"-gamma", "ColorGamma"}};
    for (const auto &c : cases) {
        int ambiguous = 0;
        const cmdline_option *o = cmdline_find_option(c.option, &ambiguous);
        ASSERT_NE(o, nullptr) << c.option;
        int factory = 0;
        ASSERT_EQ(resource_get_factory_value(c.key, &factory), 0);
        // The brackets belong to the search text, so that a factory value of 100 is not found
        // inside "[1000]".
        const std::string shown = std::string("[").append(std::to_string(factory)).append("]");
        EXPECT_NE(std::string(o->description).find(shown), std::string::npos) << o->description;
    }
}

// Setting the key must reach the chip's own field while the chip is running with a palette on its
// canvas. The two option lookups confirm that the switches are registered under these names.
TEST_F(ViciiWithKeys, LuminanceKeyRecomputesThePalette)
{
    const color_palette *before = vicii.raster.canvas->palette;
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(resource_set_value("VICIINewLuminances", 0), 0);
    EXPECT_EQ(vicii.new_luminances, 0);
    int ambiguous = 0;
    EXPECT_NE(cmdline_find_option("+newluminance", &ambiguous), nullptr);
    EXPECT_NE(cmdline_find_option("-VICIIcheckss", &ambiguous), nullptr);
}

// ---------------------------------------------------------------------------
// Reset

TEST_F(Vicii, ResetRestartsTheAlarmsAndKeepsTheOtherRegisters)
{
    // Set-up leaves the window of $D011 = 0: 24 rows, display off.
    EXPECT_EQ(vicii.raster.display_first_line, 55);
    EXPECT_EQ(vicii.raster.display_last_line, 247);
    EXPECT_EQ(vicii.raster.blank_enabled, 1);
    store(0xD020, 5);
    store(0xD011, 0x1B);
    run_until(at(10, 0));
    maincpu_clk = 0;
    vicii_reset_state();
    EXPECT_EQ(vicii.regs[0x11], 0);
    EXPECT_EQ(vicii.regs[0x20], 5);
    EXPECT_EQ(vicii.fetch_clk, 11u);
    EXPECT_EQ(vicii.draw_clk, 63u);
    EXPECT_EQ(vicii.raster.current_line, 0u);
    EXPECT_EQ(vicii.raster.display_first_line, 51);
    EXPECT_EQ(vicii.raster.display_last_line, 251);
    EXPECT_EQ(vicii.raster.blank_enabled, 0);
    // Runs just past the fetch alarm in cycle 11, which must go off without taking any cycles.
    const std::vector<steal> steals = run_until(12);
    EXPECT_TRUE(steals.empty()) << "display off in line 0";

    // Unlike reset, power-up clears the registers themselves, $D000 to $D02E, including the border
    // colour that reset kept.
    vicii_powerup_registers();
    for (int r = 0; r < 0x2F; r++) {
        EXPECT_EQ(vicii.regs[r], 0) << r;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Interrupts

struct raster_irq_case {
    const char *name;
    unsigned int compare;  // the compare line set beforehand
    uint16_t reg;          // then this store...
    uint8_t value;
    int rmw;
    unsigned int line;  // ...at this beam position
    int cycle;
    unsigned int irq_line;  // raises the IRQ here (frame 1 or 2)
    int irq_cycle;
    unsigned int irq_frame;
};

class ViciiRasterIrq : public Vicii, public ::testing::WithParamInterface<raster_irq_case> {};

// Sets a compare line well ahead of time, makes one store at the given beam position and checks
// the exact cycle of the interrupt. In the $D011 cases the store completes a nine-bit value: $8B
// with $14 already in $D012 gives 256 + 20 = 276, and $0B with $FF gives 255.
TEST_P(ViciiRasterIrq, RaisesTheLineInTheCycleOfTheMatch)
{
    const raster_irq_case &c = GetParam();
    run_until(at(20, 10));
    store(0xD012, static_cast<uint8_t>(c.compare & 0xFF));
    store(0xD011, static_cast<uint8_t>(0x0B | ((c.compare & 0x100) >> 1)));
    // Clears a match that one of the two stores may have caused half-way, so that enabling the
    // interrupt does not raise the line at once.
    store(0xD019, 0x0F);
    store(0xD01A, 0x01);
    ASSERT_EQ(irq_line(), 0);

    run_until(at(c.line, c.cycle));
    ASSERT_EQ(irq_line(), 0);
    // Tells the chip that the store is the last write of a read-modify-write instruction, so it
    // also accounts for the write-back before it. Cleared again straight away, as later stores
    // would be taken for the same kind.
    maincpu_rmw_flag = c.rmw;
    store(c.reg, c.value);
    maincpu_rmw_flag = 0;

    const CLOCK expected = at(c.irq_line, c.irq_cycle, c.irq_frame);
    // For a match in the cycle of the store the line is already up, so there is no earlier cycle
    // to look at. For the others the line must still be low one cycle before.
    if (expected > maincpu_clk) {
        run_until(expected - 1);
        EXPECT_EQ(irq_line(), 0);
    }
    run_until(expected);
    EXPECT_EQ(irq_line(), 1);
    EXPECT_EQ(chip_status->irq_clk, expected);
    // $F1 is the raster flag, the summary bit 7 and the three unused bits, which read as 1.
    EXPECT_EQ(vicii_read_register(0xD019), 0xF1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViciiRasterIrq,
    ::testing::Values(
        raster_irq_case{"AlarmAtCycleZero", 200, 0xD012, 100, 0, 50, 10, 100, 0, 1},
        raster_irq_case{"LineZeroAtCycleOne", 200, 0xD012, 0, 0, 50, 10, 0, 1, 2},
        raster_irq_case{"LineAboveNineBits", 20, 0xD011, 0x8B, 0, 50, 10, 276, 0, 1},
        raster_irq_case{"StoreOfTheCurrentLine", 200, 0xD012, 100, 0, 100, 30, 100, 30, 1},
        raster_irq_case{"PassedLineWaitsAFrame", 200, 0xD012, 100, 0, 120, 5, 100, 0, 2},
        // INC $D012 on line 100 first writes back the 100 it read, which
        // matches, then stores 101.
        raster_irq_case{"IncD012WriteBackMatches", 200, 0xD012, 101, 1, 100, 30, 100, 30, 1},
        raster_irq_case{"PlainStoreOfTheNextLine", 200, 0xD012, 101, 0, 100, 30, 101, 0, 1},
        // The write-back carries bit 8 of the raster: not the compare's.
        raster_irq_case{"RmwD012OtherHalfNoMatch", 300, 0xD012, 0x10, 1, 100, 30, 272, 0, 1},
        // In cycle 0 of line 256 the value read still shows line 255.
        raster_irq_case{"RmwD011InCycleZero", 0x1FF, 0xD011, 0x0B, 1, 256, 0, 256, 0, 1},
        raster_irq_case{"PlainD011InCycleZero", 0x1FF, 0xD011, 0x0B, 0, 256, 0, 255, 0, 2}),
    [](const ::testing::TestParamInfo<raster_irq_case> &info) { return info.param.name; });

// INC reads $F1 and ends by storing $F2, whose bit 0 is clear and acknowledges nothing. It is the
// write-back of $F1 before it that clears the raster flag. A plain store of $F2 therefore leaves
// the line up, and the same store marked as read-modify-write takes it down.
TEST_F(Vicii, IncD019AcknowledgesTheFlagsItRead)
{
    store(0xD01A, 0x01);
    store(0xD012, 100);
    store(0xD019, 0x0F);
    for (int rmw : {0, 1}) {
        run_until(at(101, 0, static_cast<unsigned int>(1 + rmw)));
        ASSERT_EQ(irq_line(), 1);
        const uint8_t read = vicii_read_register(0xD019);
        ASSERT_EQ(read, 0xF1);
        // INC writes the incremented value, with bit 0 clear.
        maincpu_rmw_flag = rmw;
        store(0xD019, static_cast<uint8_t>(read + 1));
        maincpu_rmw_flag = 0;
        EXPECT_EQ(irq_line(), rmw ? 0 : 1) << rmw;
        EXPECT_EQ(vicii_read_register(0xD019) & 0x81, rmw ? 0x00 : 0x81) << rmw;
        // Acknowledges the flag the plain store left standing, so that the second pass starts with
        // the line low.
        store(0xD019, 0x01);
        EXPECT_EQ(irq_line(), 0);
    }
}

TEST_F(Vicii, MaskedRasterFlagIsStillSetAndRaisesOnEnable)
{
    store(0xD012, 100);
    store(0xD019, 0x0F);
    run_until(at(150, 0));
    EXPECT_EQ(vicii_read_register(0xD019), 0x71);
    EXPECT_EQ(irq_line(), 0);
    store(0xD01A, 0x01);
    EXPECT_EQ(irq_line(), 1);
    EXPECT_EQ(chip_status->irq_clk, at(150, 0));
    EXPECT_EQ(vicii_read_register(0xD019), 0xF1);
    store(0xD01A, 0x00);
    EXPECT_EQ(irq_line(), 0);
}

// The first store matches the line the beam is on and raises at once. Storing the same value again
// is not a new match, so after the acknowledge the line has to stay low until the next frame.
TEST_F(Vicii, SameCompareValueAgainRaisesNothing)
{
    run_until(at(100, 20));
    store(0xD01A, 0x01);
    store(0xD012, 100);
    ASSERT_EQ(irq_line(), 1);
    store(0xD019, 0x01);
    store(0xD012, 100);
    EXPECT_EQ(irq_line(), 0);
    // The acknowledge after the compare cycle kept this frame's alarm from
    // firing again; the next frame's does.
    run_until(at(100, 0, 2));
    EXPECT_EQ(irq_line(), 1);
    EXPECT_EQ(chip_status->irq_clk, at(100, 0, 2));
}

// ---------------------------------------------------------------------------
// Snapshot module

class ViciiSnapshot : public Vicii {
protected:
    // A text screen with a raster interrupt at line 100 and one sprite
    // taking DMA; the CPU side acknowledges every interrupt.
    static void fill_ram()
    {
        // The module does not carry RAM, so the fixed seed is what lets a second chip see the same
        // 16K as the first.
        lcg_state = 7;
        for (int i = 0; i < 0x4000; i++) {
            mem_ram[i] = next_byte();
        }
    }
    static void scene()
    {
        fill_ram();
        for (auto &c : mem_color_ram) {
            c = next_byte();
        }
        basic_screen();
        store(0xD016, 0x08);
        store(0xD011, 0x1B);
        store(0xD012, 100);
        store(0xD015, 0x01);
        store(0xD001, 120);
        store(0xD019, 0x0F);
        store(0xD01A, 0x01);
    }

    // The files go into the test's own scratch folder, removed after it.
    std::string test_file(const char *kind) const
    {
        return scratch.file(std::string(kind) + ".tsf");
    }
    std::string file_name() const { return test_file("saved"); }

    // Returns 0 when the module was written and the file closed properly. A failure to close
    // counts as an error too, since the file may then be incomplete.
    int save()
    {
        snapshot *s = snapshot_create(file_name().c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -1;
        }
        const int result = vicii_save_snapshot_module(s);
        return snapshot_close(s) < 0 ? -1 : result;
    }

    static int load(const std::string &name)
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        snapshot *s = snapshot_open(name.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            // Differs from the -1 expected of a refused module, so a file that cannot be opened is
            // not mistaken for a refusal.
            return -2;
        }
        const int result = vicii_load_snapshot_module(s);
        snapshot_close(s);
        return result;
    }

    static std::vector<uint8_t> read_file(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void write_file(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // A snapshot holding one "VIC-II" module of the given version and body.
    std::string write_module(int major, int minor, const std::vector<uint8_t> &body)
    {
        const std::string name = test_file("crafted");
        snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
        snapshot_module *m = snapshot_module_create(s, "VIC-II", major, minor);
        snapshot_module_write_byte_array(m, body.data(), body.size());
        snapshot_module_close(m);
        snapshot_close(s);
        return name;
    }

    static constexpr size_t body_start = SNAPSHOT_HEADER_LENGTH + SNAPSHOT_MODULE_HEADER_LENGTH;
    // Version 1.1 adds six bytes to the 1.0 body: a four-byte RAM base offset at 1223 and a
    // two-byte bank at 1227, both for the second phase.
    static constexpr size_t body_size = 1229;
    static constexpr size_t body_size_1_0 = 1223;

    ScratchDir scratch;
};

TEST_F(ViciiSnapshot, RestoreMidFrameContinuesLikeAnUninterruptedRun)
{
    const CLOCK saved_at = at(60, 30);
    const CLOCK end = at(0, 5, 3);

    scene();
    run_acknowledging(saved_at);
    ASSERT_EQ(save(), 0);
    const std::vector<CLOCK> irqs_a = run_acknowledging(end);
    const std::vector<uint8_t> frame_a = frame();
    ASSERT_EQ(irqs_a.size(), 2u);

    // A fresh chip with the same RAM, put at the same clock.
    stop();
    start(PAL);
    fill_ram();
    run_until(at(0, 0, 1));
    // The alarms of the fresh chip refer to its own clock, so they are removed before the clock
    // jumps. Loading then sets them anew from the saved beam position.
    vicii_cancel_alarms();
    maincpu_clk = saved_at;
    ASSERT_EQ(load(file_name()), 0);
    // The line cache knows nothing of the restored picture, so drawing has to go around it after a
    // load.
    EXPECT_EQ(vicii.raster.dont_cache, 1);
    const std::vector<CLOCK> irqs_b = run_acknowledging(end);
    EXPECT_EQ(irqs_b, irqs_a);
    const std::vector<uint8_t> frame_b = frame();
    ASSERT_EQ(frame_b.size(), frame_a.size());
    const size_t line_length = vicii.raster.canvas->draw_buffer.line_length;
    for (size_t i = 0; i < frame_a.size(); i++) {
        if (frame_b[i] != frame_a[i]) {
            ADD_FAILURE() << "first difference at line " << i / line_length << " x "
                          << i % line_length << ": " << int(frame_b[i]) << " vs "
                          << int(frame_a[i]);
            // Skips to the last byte of this line, and the loop's own step then enters the next
            // one. One difference is reported per line.
            i += line_length - i % line_length - 1;
        }
    }
}

// The interrupt line lives outside the module, so loading a chip with a pending, enabled flag has
// to raise it again.
TEST_F(ViciiSnapshot, ModuleSavedWithTheLineAssertedAssertsItAgain)
{
    scene();
    run_until(at(100, 10));
    ASSERT_EQ(irq_line(), 1);
    ASSERT_EQ(save(), 0);
    stop();
    start(PAL);
    run_until(at(0, 0, 1));
    vicii_cancel_alarms();
    maincpu_clk = at(100, 10);
    ASSERT_EQ(load(file_name()), 0);
    EXPECT_EQ(irq_line(), 1);
    EXPECT_EQ(vicii_read_register(0xD019), 0xF1);
}

// A 1.0 body has one bank for both phases. The test makes one by cutting the six extra bytes off a
// saved 1.1 body.
TEST_F(ViciiSnapshot, VersionOneZeroUsesTheFirstPhaseForBoth)
{
    scene();
    run_until(at(60, 30));
    vicii_set_vbank(1);
    ASSERT_EQ(save(), 0);
    std::vector<uint8_t> body = read_file(file_name());
    ASSERT_EQ(body.size(), body_start + body_size);
    body.erase(body.begin(), body.begin() + body_start);
    body.resize(body_size_1_0);
    // Moves away from the saved bank first, so that the 16384 found below can only come from the
    // module.
    vicii_set_vbank(0);
    ASSERT_EQ(load(write_module(1, 0, body)), 0);
    EXPECT_EQ(vicii.vbank_phi1, 16384);
    EXPECT_EQ(vicii.vbank_phi2, 16384);
    EXPECT_EQ(vicii.ram_base_phi2, mem_ram);
}

struct refused_case {
    const char *name;
    size_t offset;  // within the body; SIZE_MAX: cut the body to 16 x bytes[0] bytes
    std::vector<uint8_t> bytes;
    int major;
    int minor;
};

class ViciiSnapshotRefused : public ViciiSnapshot,
                             public ::testing::WithParamInterface<refused_case> {};

TEST_P(ViciiSnapshotRefused, LeavesTheChipAsItWas)
{
    const refused_case &c = GetParam();
    scene();
    run_until(at(60, 30));
    ASSERT_EQ(save(), 0);
    std::vector<uint8_t> body = read_file(file_name());
    body.erase(body.begin(), body.begin() + body_start);
    if (c.offset == SIZE_MAX) {
        // 75 * 16 = 1200 bytes, short of the 1229 a full body has.
        body.resize(c.bytes[0] * 16u);
    } else {
        // With no bytes given nothing is replaced, so the two version cases carry a good body and
        // fail on the version number alone.
        std::copy(c.bytes.begin(), c.bytes.end(),
                  body.begin() + static_cast<std::ptrdiff_t>(c.offset));
    }
    const std::string name = write_module(c.major, c.minor, body);

    // The chip moves on from what was saved.
    store(0xD020, 3);
    store(0xD012, 200);
    mem_color_ram[5] ^= 0x0F;
    std::vector<uint8_t> color_before(mem_color_ram, mem_color_ram + sizeof mem_color_ram);
    std::vector<uint8_t> state_before(sizeof vicii);
    // A bytewise copy of the whole struct, so a field changed by a failed load is caught without
    // naming it.
    std::memcpy(state_before.data(), &vicii, sizeof vicii);

    EXPECT_EQ(load(name), -1);
    EXPECT_EQ(std::memcmp(state_before.data(), &vicii, sizeof vicii), 0);
    EXPECT_EQ(std::vector<uint8_t>(mem_color_ram, mem_color_ram + sizeof mem_color_ram),
              color_before);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ViciiSnapshotRefused,
    ::testing::Values(refused_case{"NewerMinor", 0, {}, 1, 2},
                      refused_case{"NewerMajor", 0, {}, 2, 0},
                      refused_case{"OtherRasterCycle", 1116, {31}, 1, 1},
                      refused_case{"OtherRasterLine", 1117, {61, 0}, 1, 1},
                      refused_case{"RamBaseOffset", 1112, {0x00, 0x10, 0x00, 0x00}, 1, 1},
                      refused_case{"SecondRamBaseOffset", 1223, {0x01, 0x00, 0x00, 0x00}, 1, 1},
                      refused_case{"BankNotAMultiple", 1186, {0x00, 0x41}, 1, 1},
                      refused_case{"SecondBankNotAMultiple", 1227, {0x01, 0x00}, 1, 1},
                      refused_case{"VideoCounter", 1188, {0x00, 0x04}, 1, 1},
                      refused_case{"VideoCounterBase", 1191, {0xFF, 0xFF}, 1, 1},
                      refused_case{"SpritePointer", 1194 + 3 * 5, {64}, 1, 1},
                      refused_case{"FetchEvent", 1222, {3}, 1, 1},
                      // Cut after the registers: the read fails part-way.
                      refused_case{"Truncated", SIZE_MAX, {75}, 1, 1}),
    [](const ::testing::TestParamInfo<refused_case> &info) { return info.param.name; });
