// The whole machine boots a test KERNAL that sets up a text screen; the
// VIC-II draws it and its BMP screenshot equals the committed golden image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "support/screenshot_machine_fixture.h"
#include "video/canvas/canvas.h"
#include "video/vicii/vicii.h"

namespace {

class ViciiBoot : public ScreenshotMachineFixture {
protected:
    ViciiBoot() : ScreenshotMachineFixture("viciikernal") {}
};

TEST_F(ViciiBoot, TestKernalScreenMatchesTheGoldenImage)
{
    ASSERT_NO_FATAL_FAILURE(boot());
    // Three PAL frames: the KERNAL fills the screen within the first.
    maincpu_run_for(3 * 312 * 63);

    std::vector<uint8_t> image;
    ASSERT_NO_FATAL_FAILURE(take_shot(image));

    // The picture itself, from the KERNAL's description: a blue border (6),
    // a black background (0), cell i showing screen code i AND 255 in colour
    // i AND 15. The test character ROM holds $C3 in the first byte of
    // character 0 and the glyph byte $3C everywhere else. Lines 16-287,
    // bottom line first, 4-bit pixels.
    ASSERT_GE(image.size(), 118u);
    const bmp_view v{image};
    const uint32_t width = v.width;
    const uint32_t height = v.height;
    ASSERT_EQ(height, 272u);
    ASSERT_EQ(image.size(), v.offset + v.row_bytes * height);
    const unsigned int first_x = vicii_query_canvas()->viewport.first_x;
    int mismatches = 0;
    for (uint32_t row = 0; row < height; row++) {
        const unsigned int line = 16 + row;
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
            const int got = v.at(line, i);
            if (got != expected && mismatches++ < 5) {
                ADD_FAILURE() << "line " << line << " x " << x << ": " << got;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    const std::vector<uint8_t> golden =
        read_bytes(TAVO_SOURCE_DIR "/tests/video/vicii/boot_screen.bmp");
    EXPECT_EQ(image, golden) << "palette or layout differs from the golden image";
}

}  // namespace
