// The whole machine boots a test KERNAL that sets up a text screen; the
// VIC-II draws it and its BMP screenshot equals the committed golden image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "support/machine_fixture.h"
#include "video/canvas/canvas.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/vicii/vicii.h"

namespace {

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class ViciiBoot : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom("viciikernal");
        ASSERT_EQ(kernal.size(), 8192u);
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
};

TEST_F(ViciiBoot, TestKernalScreenMatchesTheGoldenImage)
{
    ASSERT_EQ(machine_init(), 0) << log_text();
    interrupt_raise_reset(maincpu_int_status);
    // Three PAL frames: the KERNAL fills the screen within the first.
    maincpu_run_for(3 * 312 * 63);

    const std::string shot = dir_.file("screen.bmp");
    ASSERT_EQ(screenshot_take("BMP", shot.c_str(), vicii_query_canvas()), 0) << log_text();
    const std::vector<uint8_t> image = read_bytes(shot);

    // The picture itself, from the KERNAL's description: a blue border (6),
    // a black background (0), cell i showing screen code i AND 255 in colour
    // i AND 15. The test character ROM holds $C3 in the first byte of
    // character 0 and the glyph byte $3C everywhere else. Lines 16-287,
    // bottom line first, 4-bit pixels.
    ASSERT_GE(image.size(), 118u);
    const uint32_t offset = le32(image, 10);
    const uint32_t width = le32(image, 18);
    const uint32_t height = le32(image, 22);
    ASSERT_EQ(height, 272u);
    const uint32_t row_bytes = (width / 2 + 3) & ~3u;
    ASSERT_EQ(image.size(), offset + row_bytes * height);
    const unsigned int first_x = vicii_query_canvas()->viewport.first_x;
    int mismatches = 0;
    for (uint32_t row = 0; row < height; row++) {
        const unsigned int line = 16 + row;
        const uint8_t *pixels = image.data() + offset + (height - 1 - row) * row_bytes;
        for (uint32_t i = 0; i < width; i++) {
            const int x = static_cast<int>(first_x + i);
            int expected = 6;
            if (line >= 51 && line <= 250 && x >= 32 && x < 352) {
                const int cell = (static_cast<int>(line) - 51) / 8 * 40 + (x - 32) / 8;
                const int rc = (static_cast<int>(line) - 51) % 8;
                const int glyph = ((cell & 0xFF) == 0 && rc == 0) ? 0xC3 : 0x3C;
                const int bit = 7 - (x - 32) % 8;
                expected = (glyph >> bit) & 1 ? (cell & 15) : 0;
            }
            const int v = (i & 1) ? pixels[i / 2] & 0x0F : pixels[i / 2] >> 4;
            if (v != expected && mismatches++ < 5) {
                ADD_FAILURE() << "line " << line << " x " << x << ": " << v;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    const std::vector<uint8_t> golden =
        read_bytes(TAVO_SOURCE_DIR "/tests/video/vicii/boot_screen.bmp");
    EXPECT_EQ(image, golden) << "palette or layout differs from the golden image";
}

}  // namespace
