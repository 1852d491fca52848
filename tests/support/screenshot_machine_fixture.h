// The whole machine on a test KERNAL of its own (tests/roms), with the
// graphics output and screenshot modules set up so that a test can take BMP
// pictures of the VIC-II's canvas.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "support/machine_fixture.h"
#include "video/canvas/canvas.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/vicii/vicii.h"

inline uint32_t le32(const std::vector<uint8_t> &b, size_t at)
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

class ScreenshotMachineFixture : public MachineFixture {
protected:
    // The KERNAL image of that name in tests/roms replaces the test set's.
    explicit ScreenshotMachineFixture(const char *kernal_image) : kernal_image_(kernal_image) {}

    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom(kernal_image_);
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

    void boot()
    {
        ASSERT_EQ(machine_init(), 0) << log_text();
        interrupt_raise_reset(maincpu_int_status);
    }

    // A BMP screenshot of the chip's canvas as it stands.
    void take_shot(std::vector<uint8_t> &image)
    {
        const std::string file = dir_.file("shot.bmp");
        ASSERT_EQ(screenshot_take("BMP", file.c_str(), vicii_query_canvas()), 0) << log_text();
        image = read_bytes(file);
    }

private:
    const char *kernal_image_;
};
