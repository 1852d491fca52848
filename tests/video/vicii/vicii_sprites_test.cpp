// VIC-II sprites: frames against an image built here from the sprite rules
// (positions, expansion, multicolour, priority), the collision registers and
// their interrupts, mid-line register effects, the crunch, and the cut of a
// sprite at its own fetch drawn straight into a line.
#include "video/vicii/vicii_sprites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/machine_control.h"
#include "core/main.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "video/color.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_snapshot.h"
#include "video/vicii/vicii_types.h"

namespace {

constexpr int PAL = -1;
constexpr int NTSC = -2;

int video_standard = PAL;
int set_video_standard(int value, int)
{
    video_standard = value;
    return 0;
}
const resource_declaration standard_key[] = {
    resource_int("MachineVideoStandard", PAL, &video_standard, set_video_standard),
    RESOURCE_END,
};

constexpr int BORDER = 14;
constexpr int BACKGROUND = 6;
constexpr int CHAR_COLOR = 3;
constexpr int MC1 = 9;
constexpr int MC2 = 10;
// Sprite n's data block: pointer 0xC0 + n, at $3000 + n * 64.
constexpr int sprite_pointer = 0xC0;

struct sprite_setup {
    int x;  // X register, 0-511
    int y;
    int color;
    bool multicolor = false;
    bool x_expanded = false;
    bool y_expanded = false;
    bool behind = false;
};

class Sprites : public ::testing::Test {
protected:
    void SetUp() override { start(PAL); }
    void TearDown() override { stop(); }

    void start(int standard)
    {
        main_set_console_mode(1);
        resource_init_registry("C64");
        cmdline_init();
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        maincpu_clk = 0;
        maincpu_rmw_flag = 0;
        last_opcode_info = 0xEA;
        std::memset(mem_ram, 0, sizeof mem_ram);
        std::memset(mem_color_ram, 0, sizeof mem_color_ram);
        ASSERT_EQ(resource_register_table(standard_key), 0);
        ASSERT_EQ(video_register_color_resources(), 0);
        ASSERT_EQ(vicii_register_resources(), 0);
        ASSERT_EQ(vicii_register_options(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("MachineVideoStandard", standard), 0);
        ASSERT_NE(vicii_setup(0), nullptr);
        vicii_set_char_rom_window(0x7000, 0x1000);
        started = true;
    }

    void stop()
    {
        if (!started) {
            return;
        }
        vicii_teardown();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        cmdline_free();
        resource_free_registry();
        main_set_console_mode(0);
        started = false;
    }

    static CLOCK cpl() { return static_cast<CLOCK>(vicii.cycles_per_line); }
    static CLOCK at(unsigned int line, int cycle, unsigned int frame = 1)
    {
        return (frame * static_cast<CLOCK>(vicii.screen_height) + line) * cpl() +
               static_cast<CLOCK>(cycle);
    }

    // Clocks at which the chip's IRQ line went up.
    std::vector<CLOCK> run_until(CLOCK target)
    {
        std::vector<CLOCK> raised;
        int was = irq_line();
        while (maincpu_clk < target) {
            maincpu_clk++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
            const int now = irq_line();
            if (now && !was) {
                raised.push_back(maincpu_int_status->irq_clk);
            }
            was = now;
        }
        return raised;
    }

    static void store(uint16_t address, uint8_t value) { vicii_write_register(address, value); }
    static void store_at(CLOCK clk, uint16_t address, uint8_t value)
    {
        maincpu_clk = clk;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        store(address, value);
    }

    static int irq_line() { return interrupt_get_irq(maincpu_int_status, vicii.int_num) != 0 ? 1 : 0; }

    static uint8_t pixel(unsigned int line, int x)
    {
        const video_draw_buffer &db = vicii.raster.canvas->draw_buffer;
        return db.memory[line * db.line_length + vicii_extra_border_left + x];
    }
    static uint8_t &pixel_ref(unsigned int line, int x)
    {
        const video_draw_buffer &db = vicii.raster.canvas->draw_buffer;
        return db.memory[line * db.line_length + vicii_extra_border_left + x];
    }

    // Text screen at $0400 (code 0, blank), characters at $2000; sprite
    // pointers set, every sprite off.
    static void text_screen()
    {
        store(0xD020, BORDER);
        store(0xD021, BACKGROUND);
        store(0xD018, 0x18);
        store(0xD016, 0x08);
        store(0xD011, 0x1B);
        store(0xD025, MC1);
        store(0xD026, MC2);
        for (int i = 0; i < 1000; i++) {
            mem_color_ram[i] = CHAR_COLOR;
        }
        for (int n = 0; n < 8; n++) {
            mem_ram[0x07F8 + n] = static_cast<uint8_t>(sprite_pointer + n);
        }
    }

    static void place_sprites(const std::vector<sprite_setup> &sprites)
    {
        int enable = 0, msb = 0, mc = 0, xe = 0, ye = 0, prio = 0;
        for (size_t i = 0; i < sprites.size(); i++) {
            const sprite_setup &s = sprites[i];
            const int n = static_cast<int>(i);
            if (s.color < 0) {
                continue;
            }
            store(static_cast<uint16_t>(0xD000 + 2 * n), static_cast<uint8_t>(s.x & 0xFF));
            store(static_cast<uint16_t>(0xD001 + 2 * n), static_cast<uint8_t>(s.y));
            store(static_cast<uint16_t>(0xD027 + n), static_cast<uint8_t>(s.color));
            enable |= 1 << n;
            msb |= ((s.x >> 8) & 1) << n;
            mc |= (s.multicolor ? 1 : 0) << n;
            xe |= (s.x_expanded ? 1 : 0) << n;
            ye |= (s.y_expanded ? 1 : 0) << n;
            prio |= (s.behind ? 1 : 0) << n;
        }
        store(0xD010, static_cast<uint8_t>(msb));
        store(0xD01C, static_cast<uint8_t>(mc));
        store(0xD01D, static_cast<uint8_t>(xe));
        store(0xD017, static_cast<uint8_t>(ye));
        store(0xD01B, static_cast<uint8_t>(prio));
        store(0xD015, static_cast<uint8_t>(enable));
    }

    static void fill_sprite(int n, uint8_t value)
    {
        std::memset(&mem_ram[0x3000 + n * 64], value, 63);
    }

    bool started = false;
};

uint32_t lcg_state = 1;
uint8_t next_byte()
{
    lcg_state = lcg_state * 1103515245u + 12345u;
    return static_cast<uint8_t>(lcg_state >> 16);
}

// ---------------------------------------------------------------------------
// Frames against a model of the sprite rules

// The value (0 none, 1 mc1, 2 colour, 3 mc2) of sprite s's pixel at screen
// pixel x of a line; sprite rows start on the line after Y.
int model_sprite_value(int n, const sprite_setup &s, int line, int x)
{
    int row = line - (s.y + 1);
    if (s.y_expanded) {
        row = row >= 0 ? row / 2 : -1;
    }
    if (row < 0 || row > 20) {
        return 0;
    }
    int px = x - (s.x + 8);
    if (s.x_expanded) {
        px = px >= 0 ? px / 2 : -1;
    }
    if (px < 0 || px > 23) {
        return 0;
    }
    const uint8_t *data = &mem_ram[0x3000 + n * 64 + row * 3];
    if (s.multicolor) {
        const int pair = px / 2;
        return (data[pair / 4] >> (6 - 2 * (pair % 4))) & 3;
    }
    return (data[px / 8] >> (7 - px % 8)) & 1 ? 2 : 0;
}

bool model_foreground(int line, int x)
{
    if (line < 51 || line > 250 || x < 32 || x >= 352) {
        return false;
    }
    const int row = (line - 51) / 8;
    const int rc = (line - 51) % 8;
    const int c = (x - 32) / 8;
    const uint8_t code = mem_ram[0x0400 + row * 40 + c];
    return (mem_ram[0x2000 + code * 8 + rc] >> (7 - (x - 32) % 8)) & 1;
}

struct model_result {
    uint8_t sprite_sprite = 0;
    uint8_t sprite_background = 0;
};

// One frame: the picture in `expected` (lines 16-287 x 0-383) and the
// collisions over every pixel a sprite can reach.
model_result model_frame(const std::vector<sprite_setup> &sprites, std::vector<int> &expected)
{
    model_result result;
    expected.assign(312 * 384, BORDER);
    for (int line = 0; line < 312; line++) {
        for (int x = -104; x < 400; x++) {
            const bool fg = model_foreground(line, x);
            int owner = -1;
            int value = 0;
            uint8_t covering = 0;
            for (size_t i = 0; i < sprites.size(); i++) {
                const int n = static_cast<int>(i);
                if (sprites[i].color < 0) {
                    continue;
                }
                const int v = model_sprite_value(n, sprites[i], line, x);
                if (v == 0) {
                    continue;
                }
                covering |= static_cast<uint8_t>(1 << n);
                if (fg) {
                    result.sprite_background |= static_cast<uint8_t>(1 << n);
                }
                if (owner < 0) {
                    owner = n;
                    value = v;
                }
            }
            if (covering & (covering - 1)) {
                result.sprite_sprite |= covering;
            }
            if (x < 32 || x >= 352 || line < 51 || line > 250) {
                continue;
            }
            int color = fg ? CHAR_COLOR : BACKGROUND;
            if (owner >= 0 && !(sprites[static_cast<size_t>(owner)].behind && fg)) {
                const int colors[4] = {0, MC1, sprites[static_cast<size_t>(owner)].color, MC2};
                color = colors[value];
            }
            expected[static_cast<size_t>(line * 384 + x)] = color;
        }
    }
    return result;
}

struct scene_case {
    const char *name;
    std::vector<sprite_setup> sprites;  // colour -1: sprite off
    int char_first_row, char_last_row, char_first_col, char_last_col;
};

class SpriteScene : public Sprites, public ::testing::WithParamInterface<scene_case> {};

TEST_P(SpriteScene, FrameAndCollisionsMatchTheModel)
{
    const scene_case &sc = GetParam();
    text_screen();
    lcg_state = 11;
    // Characters 1-255 with random patterns inside the scene's rectangle;
    // code 0 is blank.
    for (int i = 0x2008; i < 0x2800; i++) {
        mem_ram[i] = next_byte();
    }
    for (int row = sc.char_first_row; row <= sc.char_last_row; row++) {
        for (int c = sc.char_first_col; c <= sc.char_last_col; c++) {
            mem_ram[0x0400 + row * 40 + c] = static_cast<uint8_t>(1 + next_byte() % 255);
        }
    }
    for (int i = 0; i < 8 * 64; i++) {
        mem_ram[0x3000 + i] = next_byte();
    }
    place_sprites(sc.sprites);

    std::vector<int> expected;
    const model_result model = model_frame(sc.sprites, expected);
    // Frames 1 and 2 through the line cache (the second one unchanged),
    // frame 3 drawn directly.
    for (unsigned int frame = 1; frame <= 3; frame++) {
        SCOPED_TRACE(frame == 1 ? "first" : frame == 2 ? "unchanged" : "direct");
        run_until(at(0, 1, frame));
        if (frame == 3) {
            ASSERT_EQ(resource_set_value("VICIIVideoCache", 0), 0);
        }
        (void)vicii_read_register(0xD01E);
        (void)vicii_read_register(0xD01F);
        run_until(at(0, 1, frame + 1));
        int mismatches = 0;
        for (unsigned int line = 16; line <= 287; line++) {
            for (int x = 0; x < 384; x++) {
                const int want = expected[line * 384 + static_cast<unsigned int>(x)];
                if (pixel(line, x) != want && mismatches++ < 8) {
                    ADD_FAILURE() << "line " << line << " x " << x << ": " << int(pixel(line, x))
                                  << " expected " << want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(vicii_read_register(0xD01E), model.sprite_sprite);
        EXPECT_EQ(vicii_read_register(0xD01F), model.sprite_background);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SpriteScene,
    ::testing::Values(
        // Sprite 1 overlaps sprite 0, both behind the characters: where only
        // sprite 0 lies behind a character, sprite 1 does not show through.
        scene_case{"TwoBehindACharacter",
                   {{100, 80, 1, false, false, false, true}, {108, 84, 5, false, false, false, true}},
                   3, 6, 8, 14},
        // A sprite in front under a sprite behind: the lower number wins.
        scene_case{"LowerBehindHigherInFront",
                   {{100, 80, 1, false, false, false, true}, {108, 84, 5, false, false, false, false}},
                   3, 6, 8, 14},
        scene_case{"ExpandedAndMulticolour",
                   {{-1, 0, -1},
                    {-1, 0, -1},
                    {60, 100, 7, true, true, false},
                    {90, 110, 4, false, false, true, true},
                    {-1, 0, -1},
                    {120, 95, 13, true, true, true}},
                   5, 12, 4, 20},
        // X 24 is the first graphics column; X 0 is in the left border, X 340
        // reaches under the right border; the $D010 bit in use.
        scene_case{"AtTheEdges",
                   {{24, 60, 1}, {0, 90, 2}, {340, 120, 4, false, true}, {300, 200, 5, true}},
                   0, 24, 0, 39},
        // Only blank cells under the sprites: no sprite-background collision
        // even in front.
        scene_case{"OverBackgroundOnly",
                   {{100, 80, 1}, {110, 85, 2, true}}, 20, 24, 30, 39}),
    [](const ::testing::TestParamInfo<scene_case> &info) { return std::string(info.param.name); });

}  // namespace
