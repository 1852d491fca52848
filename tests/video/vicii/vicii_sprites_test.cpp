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
#include "core/resources.h"
#include "core/snapshot.h"
#include "services/machine_control.h"
#include "support/scratch_files.h"
#include "support/vicii_fixture.h"
#include "video/color.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_snapshot.h"
#include "video/vicii/vicii_types.h"

namespace {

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

class Sprites : public ViciiChipFixture {
protected:
    // Clocks at which the chip's IRQ line went up.
    std::vector<CLOCK> run_until(CLOCK target)
    {
        std::vector<CLOCK> raised;
        int was = irq_line();
        while (maincpu_clk < target) {
            maincpu_clk++;
            alarm_context_dispatch(chip_alarms, maincpu_clk);
            const int now = irq_line();
            if (now && !was) {
                raised.push_back(chip_status->irq_clk);
            }
            was = now;
        }
        return raised;
    }

    static void store(uint16_t address, uint8_t value) { vicii_write_register(address, value); }
    static void store_at(CLOCK clk, uint16_t address, uint8_t value)
    {
        maincpu_clk = clk;
        alarm_context_dispatch(chip_alarms, maincpu_clk);
        store(address, value);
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
};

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
            raster_enable_cache(&vicii.raster, 0);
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
        scene_case{
            "TwoBehindACharacter",
            {{100, 80, 1, false, false, false, true}, {108, 84, 5, false, false, false, true}},
            3,
            6,
            8,
            14},
        // A sprite in front under a sprite behind: the lower number wins.
        scene_case{
            "LowerBehindHigherInFront",
            {{100, 80, 1, false, false, false, true}, {108, 84, 5, false, false, false, false}},
            3,
            6,
            8,
            14},
        scene_case{"ExpandedAndMulticolour",
                   {{-1, 0, -1},
                    {-1, 0, -1},
                    {60, 100, 7, true, true, false},
                    {90, 110, 4, false, false, true, true},
                    {-1, 0, -1},
                    {120, 95, 13, true, true, true}},
                   5,
                   12,
                   4,
                   20},
        // X 24 is the first graphics column; X 0 is in the left border, X 340
        // reaches under the right border; the $D010 bit in use.
        scene_case{"AtTheEdges",
                   {{24, 60, 1}, {0, 90, 2}, {340, 120, 4, false, true}, {300, 200, 5, true}},
                   0,
                   24,
                   0,
                   39},
        // Only blank cells under the sprites: no sprite-background collision
        // even in front.
        scene_case{"OverBackgroundOnly", {{100, 80, 1}, {110, 85, 2, true}}, 20, 24, 30, 39}),
    [](const ::testing::TestParamInfo<scene_case> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Register stores within a line, seen on line 110 of a sprite at Y 100

class SpriteStores : public Sprites {
protected:
    // Sprite 0 at X 100 (pixels 108-131) with the same three bytes in every
    // row, over a blank screen.
    static void one_sprite(uint32_t row, int color)
    {
        text_screen();
        for (int r = 0; r < 21; r++) {
            mem_ram[0x3000 + r * 3] = static_cast<uint8_t>(row >> 16);
            mem_ram[0x3000 + r * 3 + 1] = static_cast<uint8_t>(row >> 8);
            mem_ram[0x3000 + r * 3 + 2] = static_cast<uint8_t>(row);
        }
        place_sprites({{100, 100, color}});
    }

    // '.' background, 'c' colour 1, 'n' colour 2, '1' and '2' the two
    // multicolours, '#' the characters' colour.
    static std::string line_string(unsigned int line, int from, int to)
    {
        std::string out;
        for (int x = from; x <= to; x++) {
            switch (pixel(line, x)) {
            case BACKGROUND:
                out += '.';
                break;
            case 1:
                out += 'c';
                break;
            case 2:
                out += 'n';
                break;
            case MC1:
                out += '1';
                break;
            case MC2:
                out += '2';
                break;
            case CHAR_COLOR:
                out += '#';
                break;
            default:
                out += '?';
                break;
            }
        }
        return out;
    }
};

struct midline_case {
    const char *name;
    uint32_t row;
    uint16_t reg0;  // set before the frame (0: none)
    uint8_t value0;
    uint16_t reg;  // stored on line 110
    uint8_t value;
    int cycle;
    const char *line110;  // pixels 104-150
};

class SpriteMidLine : public SpriteStores, public ::testing::WithParamInterface<midline_case> {};

TEST_P(SpriteMidLine, TakesEffectAtTheSpritePosition)
{
    const midline_case &c = GetParam();
    one_sprite(c.row, 1);
    if (c.reg0 != 0) {
        store(c.reg0, c.value0);
    }
    run_until(at(110, c.cycle));
    store(c.reg, c.value);
    run_until(at(112, 0));
    EXPECT_EQ(line_string(110, 104, 150), c.line110);
}

INSTANTIATE_TEST_SUITE_P(Stores, SpriteMidLine,
                         ::testing::Values(
                             // Colours change at pixel cycle x 8 - 103.
                             midline_case{"Colour", 0xFFFFFF, 0, 0, 0xD027, 2, 28,
                                          "....cccccccccccccnnnnnnnnnnn..................."},
                             // Multicolour and X expansion at cycle x 8 - 98; the expanded rest
                             // continues from the data bit the beam had reached.
                             midline_case{"Multicolour", 0xFFFFFF, 0, 0, 0xD01C, 1, 28,
                                          "....cccccccccccccccccc222222..................."},
                             midline_case{"ExpansionOn", 0xF0CCAA, 0, 0, 0xD01D, 1, 27,
                                          "....cccc....cc....cccc....cc..cc..cc..cc......."},
                             midline_case{"ExpansionOff", 0xF0CCAA, 0xD01D, 1, 0xD01D, 0, 30,
                                          "....cccccccc........cccc....cccc....cc.c.c.c..."}),
                         [](const ::testing::TestParamInfo<midline_case> &info) {
                             return std::string(info.param.name);
                         });

struct move_case {
    const char *name;
    int new_x;
    int cycle;
    int first_on_line;  // first sprite pixel on line 110, -1 none
};

class SpriteMove : public SpriteStores, public ::testing::WithParamInterface<move_case> {};

TEST_P(SpriteMove, MovesWhereTheBeamAllows)
{
    const move_case &c = GetParam();
    one_sprite(0xFFFFFF, 1);
    run_until(at(110, c.cycle));
    store(0xD000, static_cast<uint8_t>(c.new_x));
    run_until(at(112, 0));
    auto first = [](unsigned int line) {
        for (int x = 32; x < 352; x++) {
            if (pixel(line, x) == 1) {
                return x;
            }
        }
        return -1;
    };
    EXPECT_EQ(first(110), c.first_on_line);
    EXPECT_EQ(first(111), c.new_x + 8);
}

INSTANTIATE_TEST_SUITE_P(Positions, SpriteMove,
                         ::testing::Values(
                             // From pixel 108; the beam is at pixel cycle x 8 - 96.
                             move_case{"LeftAheadOfTheBeam", 40, 18, 48},
                             // The beam (at pixel 80) lies between the new and the old place.
                             move_case{"LeftBehindTheBeamHides", 40, 22, -1},
                             move_case{"LeftAfterTheBeamPassedStays", 40, 30, 108},
                             move_case{"RightBeforeTheBeamMoves", 200, 22, 208},
                             move_case{"RightAfterTheBeamPassedStays", 200, 30, 108}),
                         [](const ::testing::TestParamInfo<move_case> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(SpriteStores, PriorityInsideTheSpriteWaitsForTheNextLine)
{
    struct {
        int cycle;
        bool hidden_on_110;
    } cases[] = {{20, true}, {28, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycle);
        stop();
        start(PAL);
        one_sprite(0xFFFFFF, 1);
        // Solid characters under the sprite's rows.
        std::memset(&mem_ram[0x2008], 0xFF, 8);
        for (int row = 5; row <= 10; row++) {
            std::memset(&mem_ram[0x0400 + row * 40 + 8], 1, 5);
        }
        run_until(at(110, c.cycle));
        store(0xD01B, 0x01);
        run_until(at(112, 0));
        EXPECT_EQ(line_string(110, 108, 131), std::string(24, c.hidden_on_110 ? '#' : 'c'));
        EXPECT_EQ(line_string(111, 108, 131), std::string(24, '#'));
    }
}

// Multicolour text: pairs 01 are drawn in $D022 yet count as background.
TEST_F(SpriteStores, MulticolourBackgroundPairsGiveNoCollision)
{
    struct {
        uint8_t pattern;
        uint8_t collision;
    } cases[] = {{0x55, 0x00}, {0xAA, 0x01}, {0xFF, 0x01}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.pattern));
        stop();
        start(PAL);
        one_sprite(0xFFFFFF, 1);
        store(0xD016, 0x18);
        store(0xD022, 4);
        std::memset(&mem_ram[0x2008], c.pattern, 8);
        for (int row = 5; row <= 10; row++) {
            std::memset(&mem_ram[0x0400 + row * 40 + 8], 1, 5);
            std::memset(&mem_color_ram[row * 40 + 8], 0x08 | 5, 5);
        }
        run_until(at(0, 1, 1));
        (void)vicii_read_register(0xD01F);
        run_until(at(0, 1, 2));
        EXPECT_EQ(line_string(110, 108, 131), std::string(24, 'c'));
        EXPECT_EQ(vicii_read_register(0xD01F), c.collision);
    }
}

// Clearing the Y expansion while the sprite waits for its repeated line.
struct crunch_case {
    int cycle;
    int memptr;  // at the store
    int after;   // after the line's DMA check
};

class SpriteCrunch : public Sprites, public ::testing::WithParamInterface<crunch_case> {};

TEST_P(SpriteCrunch, CounterFollowsTheCycleOfTheStore)
{
    const crunch_case &c = GetParam();
    store(0xD011, 0x0B);
    place_sprites({{100, 50, 1, false, false, true}});
    // The counter is 3k with the flip-flop clear after the check of line
    // 50 + 2k.
    const unsigned int line = 50 + 2 * static_cast<unsigned int>(c.memptr / 3) + 1;
    run_until(at(line, c.cycle));
    const raster_sprite &sp = vicii.raster.sprite_status->sprites[0];
    ASSERT_EQ(sp.memptr, c.memptr);
    ASSERT_EQ(sp.exp_flag, 0);
    store(0xD017, 0x00);
    run_until(at(line, 60));
    EXPECT_EQ(sp.memptr, c.after);
    EXPECT_EQ(sp.dma_flag, c.after == 63 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cycles, SpriteCrunch,
                         ::testing::Values(crunch_case{15, 60, 61}, crunch_case{15, 30, 21},
                                           crunch_case{15, 6, 5}, crunch_case{14, 60, 63},
                                           crunch_case{16, 60, 60}));

// ---------------------------------------------------------------------------
// Collisions: registers, interrupts and the line cache

class SpriteCollisions : public SpriteStores {
protected:
    // Sprites 0 and 1 overlap on lines 106-121, over characters.
    static void overlapping_scene()
    {
        one_sprite(0xFFFFFF, 1);
        place_sprites({{100, 100, 1}, {110, 105, 2}});
        std::memset(&mem_ram[0x3040], 0xFF, 63);
        std::memset(&mem_ram[0x2008], 0xFF, 8);
        for (int row = 5; row <= 10; row++) {
            std::memset(&mem_ram[0x0400 + row * 40 + 8], 1, 6);
        }
    }
};

struct collision_irq_case {
    const char *key;
    int vicii_state::*setting;  // the key's value in the chip
    uint16_t reg;
    uint8_t irq_bit;
    CLOCK first_line;  // the line end after the first colliding line
};

class SpriteCollisionIrq : public SpriteCollisions,
                           public ::testing::WithParamInterface<collision_irq_case> {};

TEST_P(SpriteCollisionIrq, RaisedOnceUntilTheRegisterIsRead)
{
    const collision_irq_case &c = GetParam();
    overlapping_scene();
    store(0xD01A, c.irq_bit);
    run_until(at(0, 1, 1));
    (void)vicii_read_register(c.reg);
    store(0xD019, 0x0F);

    // Only the first collision after the read interrupts, at its line end.
    EXPECT_EQ(run_acknowledging(at(0, 1, 2)),
              std::vector<CLOCK>{at(static_cast<unsigned int>(c.first_line), 0, 1)});
    EXPECT_TRUE(run_acknowledging(at(0, 1, 3)).empty());
    EXPECT_NE(vicii_read_register(c.reg), 0);
    EXPECT_EQ(run_acknowledging(at(0, 1, 4)),
              std::vector<CLOCK>{at(static_cast<unsigned int>(c.first_line), 0, 3)});

    // With the key off nothing interrupts and the register reads 0, while
    // the collisions are still gathered.
    vicii.*c.setting = 0;
    (void)vicii_read_register(c.reg);
    EXPECT_TRUE(run_acknowledging(at(0, 1, 5)).empty());
    const uint8_t gathered =
        c.reg == 0xD01E ? vicii.sprite_sprite_collisions : vicii.sprite_background_collisions;
    EXPECT_NE(gathered, 0);
    EXPECT_EQ(vicii_read_register(c.reg), 0);
    EXPECT_EQ(line_string(106, 108, 131), std::string(24, 'c'));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpriteCollisionIrq,
    ::testing::Values(
        // Sprite 1's first row (line 106) overlaps sprite 0.
        collision_irq_case{"VICIICheckSsColl", &vicii_state::check_ss_coll, 0xD01E, 0x04, 107},
        // Sprite 0's first row (line 101) lies over the characters.
        collision_irq_case{"VICIICheckSbColl", &vicii_state::check_sb_coll, 0xD01F, 0x02, 102}),
    [](const ::testing::TestParamInfo<collision_irq_case> &info) {
        return std::string(info.param.key);
    });

TEST_F(SpriteCollisions, LineTakenFromTheCacheStillReportsItsCollisions)
{
    overlapping_scene();
    run_until(at(0, 1, 2));
    // A mark the line's next drawing would overwrite.
    pixel_ref(110, 115) = 0;
    (void)vicii_read_register(0xD01E);
    (void)vicii_read_register(0xD01F);
    run_until(at(0, 1, 3));
    EXPECT_EQ(pixel(110, 115), 0) << "line 110 was redrawn, not taken from the cache";
    EXPECT_EQ(vicii_read_register(0xD01E), 0x03);
    EXPECT_EQ(vicii_read_register(0xD01F), 0x03);
}

// ---------------------------------------------------------------------------
// One line drawn straight from the sprite status

class SpriteLine : public Sprites {
protected:
    static constexpr int COLOR = 12;

    void SetUp() override
    {
        Sprites::SetUp();
        prepare_status();
    }

    void prepare_status()
    {
        status = vicii.raster.sprite_status;
        status->mc_sprite_color_1 = MC1;
        status->mc_sprite_color_2 = MC2;
        std::memset(foreground, 0, sizeof foreground);
    }

    raster_sprite &sprite(int n) { return status->sprites[n]; }

    void show(int n, int x, uint32_t data, uint32_t new_data = 0)
    {
        raster_sprite &sp = sprite(n);
        sp.x = x;
        sp.color = COLOR;
        status->dma_msk |= static_cast<uint8_t>(1 << n);
        status->new_dma_msk |= static_cast<uint8_t>(1 << n);
        status->sprite_data[n] = data;
        status->new_sprite_data[n] = new_data;
    }

    // Pixels from..to of a line drawn over a '.' background: 'c' the
    // sprite colour, '1' and '2' the multicolours.
    std::string draw(int from, int to)
    {
        // Room past the line's end for the strings of the cases; nothing is
        // drawn there.
        std::vector<uint8_t> line(static_cast<size_t>(vicii.sprite_wrap_x + 64), 0xEE);
        vicii_sprites_clear_line_buffer();
        vicii_sprites_reset_line();
        vicii_sprites_draw_line(line.data() + vicii_extra_border_left, foreground);
        std::string out;
        for (int x = from; x <= to; x++) {
            const uint8_t v = line[static_cast<size_t>(x + vicii_extra_border_left)];
            out += v == 0xEE ? '.' : v == COLOR ? 'c' : v == MC1 ? '1' : v == MC2 ? '2' : '?';
        }
        return out;
    }

    raster_sprite_status *status = nullptr;
    uint8_t foreground[256];
};

struct x_case {
    int standard;
    int x_register;
    int field;                // the sprite's x
    std::vector<int> pixels;  // where its first and last pixel land
};

class SpriteX : public SpriteLine, public ::testing::WithParamInterface<x_case> {
protected:
    void SetUp() override
    {
        start(GetParam().standard);
        prepare_status();
    }
};

TEST_P(SpriteX, RegisterMapsToThePixel)
{
    const x_case &c = GetParam();
    // Stored in line 0, in effect from line 1 whatever the beam did.
    store(0xD010, static_cast<uint8_t>(c.x_register >> 8));
    store(0xD000, static_cast<uint8_t>(c.x_register));
    run_until(at(1, 1, 0));
    ASSERT_EQ(sprite(0).x, c.field);
    const int x = sprite(0).x;
    show(0, x, 0x800001, 0x800001);
    const std::string line = draw(-104, vicii.cycles_per_line * 8 - 105);
    std::vector<int> found;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == 'c') {
            found.push_back(static_cast<int>(i) - 104);
        }
    }
    EXPECT_EQ(found, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, SpriteX,
    ::testing::Values(x_case{PAL, 24, 32, {32, 55}}, x_case{PAL, 0, 8, {8, 31}},
                      // Past the line's last pixel: at the left, in the
                      // extra left border; a sprite at the end shows on
                      // both sides.
                      x_case{PAL, 500, 4, {4, 27}}, x_case{PAL, 391, 399, {-82, 399}},
                      x_case{PAL, 392, -104, {-104, -81}}, x_case{PAL, 505, 504, {}},
                      x_case{NTSC, 407, 415, {-82, 415}}, x_case{NTSC, 408, -104, {-104, -81}},
                      x_case{NTSC, 503, -9, {-9, 14}}, x_case{NTSC, 504, 520, {}}));

struct cut_case {
    const char *name;
    int n;
    int x;
    bool expanded;
    bool multicolor;
    uint32_t data;
    uint32_t new_data;
    const char *pixels;  // from x on; '.' after the string
    uint8_t sprite_sprite;
};

class SpriteCut : public SpriteLine, public ::testing::WithParamInterface<cut_case> {};

TEST_P(SpriteCut, StopsAtItsOwnFetch)
{
    const cut_case &c = GetParam();
    show(c.n, c.x, c.data, c.new_data);
    sprite(c.n).x_expanded = c.expanded;
    sprite(c.n).multicolor = c.multicolor;
    const std::string want = std::string(c.pixels) + std::string(64 - std::strlen(c.pixels), '.');
    EXPECT_EQ(draw(c.x, c.x + 63), want);
    EXPECT_EQ(status->sprite_sprite_collisions, c.sprite_sprite);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteCut,
    ::testing::Values(
        // Hires: the first 363 + 16n - x pixels, then the last one 7 more.
        cut_case{"HiresWhole", 0, 338, false, false, 0xFFFFFF, 0, "cccccccccccccccccccccccc", 0},
        cut_case{"Hires", 0, 350, false, false, 0xFFFFFF, 0, "cccccccccccccccccccc", 0},
        cut_case{"HiresEndingOnAClearPixel", 0, 350, false, false, 0xFFF000, 0, "cccccccccccc", 0},
        cut_case{"HiresOnePixel", 0, 362, false, false, 0x800000, 0, "cccccccc", 0},
        cut_case{"HiresSpriteOne", 1, 366, false, false, 0xFFFFFF, 0, "cccccccccccccccccccc", 0},
        cut_case{"HiresExpanded", 0, 330, true, false, 0xFFFFFF, 0,
                 "cccccccccccccccccccccccccccccccccccccccc", 0},
        // Between the cut and the new data nothing shows; past it the new
        // data.
        cut_case{"NothingLeft", 0, 370, false, false, 0xFFFFFF, 0, "", 0},
        cut_case{"NewDataPastTheFetch", 0, 375, false, false, 0xFFFFFF, 0xF00000, "cccc", 0},
        // Multicolour: the cut pair keeps its high bit, then a tail.
        cut_case{"MulticolourOddLength", 0, 352, false, true, 0xFFFFFF, 0, "2222222222cccccccc", 0},
        cut_case{"MulticolourEvenLength", 0, 353, false, true, 0xFFFFFF, 0, "22222222222222222", 0},
        cut_case{"MulticolourCutPairClear", 0, 352, false, true, 0x555555, 0, "1111111111", 0},
        // Expanded multicolour by the length mod 4; a tail over the sprite's
        // own pixels is no collision.
        cut_case{"ExpandedMulticolour0", 0, 343, true, true, 0xFFFFFF, 0,
                 "222222222222222222222222222", 0},
        cut_case{"ExpandedMulticolour1", 0, 342, true, true, 0xFFFFFF, 0,
                 "22222222222222222222cccccccc", 0},
        cut_case{"ExpandedMulticolour2", 0, 341, true, true, 0xFFFFFF, 0,
                 "22222222222222222222222222222", 0},
        cut_case{"ExpandedMulticolour3", 0, 340, true, true, 0xFFFFFF, 0,
                 "222222222222222222222222222222", 0}),
    [](const ::testing::TestParamInfo<cut_case> &info) { return std::string(info.param.name); });

TEST_F(SpriteLine, MulticolourTailIgnoresPriorityButCollides)
{
    std::memset(foreground, 0xFF, sizeof foreground);
    show(0, 353, 0xFFFFFF);
    sprite(0).multicolor = 1;
    sprite(0).in_background = 1;
    // Behind the graphics only the tail shows; sprite 1 under the tail.
    show(1, 366, 0xFFFFFF);
    EXPECT_EQ(draw(353, 370), "..........2222222c");
    EXPECT_EQ(status->sprite_background_collisions, 0x03);
    EXPECT_EQ(status->sprite_sprite_collisions, 0x03);
}

// Frame 1 of a PAL chip.
constexpr CLOCK pal_clk(unsigned int line, int cycle)
{
    return (312 + static_cast<CLOCK>(line)) * 63 + static_cast<CLOCK>(cycle);
}

struct idle_byte_case {
    const char *name;
    int n;
    int x;
    std::vector<vicii_idle_write> current;   // stores since the line's DMA check
    std::vector<vicii_idle_write> previous;  // the line before
    uint8_t expected;
};

class SpriteIdleByte : public SpriteLine, public ::testing::WithParamInterface<idle_byte_case> {};

// A sprite that starts its DMA on this line and lies past pixel 363 shows
// $FF, the byte at $3FFF of its pointer cycle, $FF.
TEST_P(SpriteIdleByte, ShowsTheBusOfItsPointerCycle)
{
    const idle_byte_case &c = GetParam();
    run_until(at(100, 62));
    mem_ram[0x3FFF] = 0x81;
    std::copy(c.current.begin(), c.current.end(), vicii.idle_writes);
    vicii.idle_writes_count = static_cast<int>(c.current.size());
    std::copy(c.previous.begin(), c.previous.end(), vicii.prev_idle_writes);
    vicii.prev_idle_writes_count = static_cast<int>(c.previous.size());
    show(c.n, c.x, 0x000000, 0x000000);
    status->dma_msk = 0;
    std::string want = "cccccccc";
    for (int b = 7; b >= 0; b--) {
        want += (c.expected >> b) & 1 ? 'c' : '.';
    }
    want += "cccccccc";
    EXPECT_EQ(draw(c.x, c.x + 23), want);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SpriteIdleByte,
    ::testing::Values(
        idle_byte_case{"Memory", 3, 370, {}, {}, 0x81},
        // Sprite 3's pointer cycle is cycle 0 of the line (63 mod 63).
        idle_byte_case{"StoreOfCycleZero",
                       3,
                       370,
                       {},
                       {{pal_clk(100, 0), 0x3C}, {pal_clk(100, 20), 0x5A}},
                       0x3C},
        idle_byte_case{"StoreOfTheNextLineNotYet", 3, 370, {{pal_clk(101, 0), 0x99}}, {}, 0x81},
        // Sprite 2's is cycle 61.
        idle_byte_case{"StoreBeforeThePointerCycle", 2, 366, {{pal_clk(100, 58), 0x42}}, {}, 0x42},
        idle_byte_case{"StoreAfterThePointerCycle",
                       2,
                       366,
                       {{pal_clk(100, 58), 0x42}, {pal_clk(100, 62), 0x24}},
                       {},
                       0x42}),
    [](const ::testing::TestParamInfo<idle_byte_case> &info) {
        return std::string(info.param.name);
    });

// The blocks of sprites 5-7 end in the next line: that line's own DMA
// check still comes in its cycle.
TEST_F(Sprites, DmaOfALateSpriteRunsOnEveryLine)
{
    for (int n : {0, 4, 5, 7}) {
        SCOPED_TRACE(n);
        stop();
        start(PAL);
        text_screen();
        store(0xD011, 0x0B);  // no bad lines
        std::vector<sprite_setup> sprites(static_cast<size_t>(n + 1), sprite_setup{0, 0, -1});
        sprites.back() = {100, 100, 1};
        place_sprites(sprites);
        run_until(at(100, 0));
        const std::vector<steal> steals = run_noting_steals(at(130, 0));
        // Five cycles from cycle 54 + 2n of each of lines 100-120.
        const int cycle = 54 + 2 * n;
        ASSERT_EQ(steals.size(), 21u);
        for (unsigned int i = 0; i < 21; i++) {
            EXPECT_EQ(steals[i].line, 100 + i + (cycle >= 63 ? 1 : 0));
            EXPECT_EQ(steals[i].cycle, cycle % 63);
            EXPECT_EQ(steals[i].cycles, 5u);
        }
    }
}

// ---------------------------------------------------------------------------
// Snapshot

TEST_F(Sprites, RestoredMidSpriteRedrawsTheSameFrames)
{
    const ScratchDir scratch;
    const std::string name = scratch.file("sprites.tsf");
    auto ram = [] {
        lcg_state = 5;
        for (int i = 0; i < 0x4000; i++) {
            mem_ram[i] = next_byte();
        }
        for (int n = 0; n < 8; n++) {
            mem_ram[0x07F8 + n] = static_cast<uint8_t>(sprite_pointer + n);
        }
    };
    // Saved while all eight sprites are being fetched and drawn.
    const CLOCK saved_at = at(110, 30);
    ram();
    text_screen();
    place_sprites({{30, 100, 1, true},
                   {60, 95, 2, false, true},
                   {90, 105, 3, true, true, true, true},
                   {140, 100, 4, false, false, false, true},
                   {180, 98, 5},
                   {220, 102, 7, true},
                   {260, 104, 8, false, true, true},
                   {300, 99, 13, false, false, false, true}});
    run_until(saved_at);
    snapshot *s = snapshot_create(name.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(vicii_save_snapshot_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    run_until(at(0, 1, 3));
    const std::vector<uint8_t> uninterrupted = frame();
    const uint8_t collisions = vicii_read_register(0xD01E);

    stop();
    start(PAL);
    ram();
    run_until(at(0, 0, 1));
    vicii_cancel_alarms();
    maincpu_clk = saved_at;
    uint8_t major = 0;
    uint8_t minor = 0;
    s = snapshot_open(name.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(vicii_load_snapshot_module(s), 0);
    snapshot_close(s);
    run_until(at(0, 1, 3));
    EXPECT_TRUE(frame() == uninterrupted);
    EXPECT_EQ(vicii_read_register(0xD01E), collisions);
}

}  // namespace
