// The VIC-II under an Ultimax cartridge: the upper 4 KB of its bank are the
// cartridge's ROMH, so a font there shows, and sprite pointers from $C0 read
// it too while lower ones read RAM. The test cartridge (a CRT file assembled
// in tests/roms) writes a line in its own font and shows a sprite from
// pointer $C0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "support/crt_file.h"
#include "support/screenshot_machine_fixture.h"
#include "video/canvas/canvas.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

class ViciiUltimax : public ScreenshotMachineFixture {
protected:
    ViciiUltimax() : ScreenshotMachineFixture("kernal") {}

    void start()
    {
        const std::vector<uint8_t> file = test_rom_chip("ultimaxcrt");
        ASSERT_EQ(file.size(), 80u + 0x2000u);
        cart.assign(file.begin() + 80, file.end());
        ASSERT_EQ(cartridge_attach_file(CARTRIDGE_CRT, TAVO_TEST_ROM_DIR "/ultimaxcrt.bin"), 0);
        ASSERT_EQ(cartridge_get_active_type(), CARTRIDGE_ULTIMAX);
        ASSERT_NO_FATAL_FAILURE(boot());
        maincpu_run_for(3 * PAL_FRAME);
    }

    // The box of pixels of a colour: first and last line and x, or none.
    struct box {
        int top = -1, bottom = -1, left = -1, right = -1;
    };
    static box find(const bmp_view &v, int colour, unsigned int first_x)
    {
        box b;
        for (unsigned int line = 16; line < 16 + v.height; line++) {
            for (unsigned int i = 0; i < v.width; i++) {
                if (v.at(line, i) != colour) {
                    continue;
                }
                const int x = static_cast<int>(first_x + i);
                const int l = static_cast<int>(line);
                b.top = b.top < 0 ? l : b.top;
                b.bottom = l;
                b.left = b.left < 0 || x < b.left ? x : b.left;
                b.right = x > b.right ? x : b.right;
            }
        }
        return b;
    }

    std::vector<uint8_t> cart;
};

TEST_F(ViciiUltimax, TextShowsInTheCartridgesFont)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<uint8_t> image;
    ASSERT_NO_FATAL_FAILURE(take_shot(image));
    const bmp_view v{image};
    const unsigned int first_x = vicii_query_canvas()->viewport.first_x;

    // "OUR ROMH" at row 12, column 16, yellow (7) on black; the glyphs are
    // the cartridge's at $F000 (its $1000), not the character ROM's.
    const uint8_t text[] = {15, 21, 18, 32, 18, 15, 13, 8};
    int mismatches = 0;
    for (int c = 0; c < 8; c++) {
        const auto from = [c, &text](const std::vector<uint8_t> &rom, size_t at) {
            return std::vector<uint8_t>(rom.begin() + static_cast<long>(at + text[c] * 8),
                                        rom.begin() + static_cast<long>(at + text[c] * 8 + 8));
        };
        if (text[c] != 32) {
            EXPECT_NE(from(cart, 0x1000), from(chargen, 0)) << "character " << c;
        }
        for (int row = 0; row < 8; row++) {
            const uint8_t glyph = cart[0x1000 + text[c] * 8 + row];
            const unsigned int line = 51 + 12 * 8 + static_cast<unsigned int>(row);
            for (int bit = 0; bit < 8; bit++) {
                const int x = 32 + (16 + c) * 8 + bit;
                const int expected = (glyph >> (7 - bit)) & 1 ? 7 : 0;
                const int got = v.at(line, static_cast<unsigned int>(x) - first_x);
                if (got != expected && mismatches++ < 5) {
                    ADD_FAILURE() << "character " << c << " line " << line << " x " << x << ": "
                                  << got;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ViciiUltimax, SpritePointersFromC0ReadTheCartridgeAndLowerOnesRam)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Sprite 1 from pointer $BF: $2FC0 of RAM, which the CPU cannot reach
    // in Ultimax mode. Half of its lines are set.
    for (int i = 0; i < 63; i++) {
        mem_ram[0x2FC0 + i] = (i / 3) % 2 == 0 ? 0xFF : 0x00;
    }
    mem_ram[0x07F9] = 0xBF;
    mem_store(0xD002, 0x80);
    mem_store(0xD003, 0xC0);
    mem_store(0xD028, 0x05);
    mem_store(0xD015, 0x03);
    maincpu_run_for(2 * PAL_FRAME);

    std::vector<uint8_t> image;
    ASSERT_NO_FATAL_FAILURE(take_shot(image));
    const bmp_view v{image};
    const unsigned int first_x = vicii_query_canvas()->viewport.first_x;

    // Pointer $C0: the cartridge's solid block, 24 by 21 pixels.
    const box red = find(v, 2, first_x);
    EXPECT_EQ(red.right - red.left + 1, 24);
    EXPECT_EQ(red.bottom - red.top + 1, 21);
    EXPECT_EQ(red.left, 0x40 + 8);

    // Pointer $BF: RAM's stripes, lines 0, 2, ... 20 of the sprite.
    const box green = find(v, 5, first_x);
    EXPECT_EQ(green.left, 0x80 + 8);
    EXPECT_EQ(green.right - green.left + 1, 24);
    EXPECT_EQ(green.top, red.top);
    EXPECT_EQ(green.bottom, red.bottom);
    for (int row = 0; row < 21; row++) {
        const int expected = row % 2 == 0 ? 5 : 0;
        EXPECT_EQ(v.at(static_cast<unsigned int>(green.top + row),
                       static_cast<unsigned int>(green.left) + 4 - first_x),
                  expected)
            << "sprite line " << row;
    }
}

}  // namespace
