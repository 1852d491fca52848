#include "video/gfxoutput/bmpdrv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_files.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

// A printer-style page: the caller's own converter, dots set on the
// diagonal and in the last column.
void page_line(screenshot_record *record, uint8_t *data, int line, int mode)
{
    for (unsigned int x = 0; x < record->width; x++) {
        data[x] = (x == static_cast<unsigned int>(line) || x == record->width - 1) ? 1 : 0;
    }
}

TEST(BmpWriter, TwoColourPageWrittenLineByLineIsOneBitPerDot)
{
    ScratchDir dir;
    const char *names[] = {"Black", "White"};
    color_palette *palette = palette_allocate(2, names);
    palette->entries[1] = {palette->entries[1].name, 255, 255, 255, 0};
    screenshot_record record{};
    record.palette = palette;
    record.width = 10;
    record.height = 3;
    record.dpi_x = 60;
    record.dpi_y = 72;
    record.convert_line = page_line;

    graphics_output_driver *bmp = bmpdrv_driver();
    ASSERT_EQ(bmp->open(&record, dir.file("page.BMP").c_str()), 0);
    for (int line = 0; line < 3; line++) {
        ASSERT_EQ(bmp->write(&record), 0);
    }
    EXPECT_EQ(bmp->write(&record), -1);  // no line left
    ASSERT_EQ(bmp->close(&record), 0);

    std::vector<uint8_t> b = read_bytes(dir.file("page.BMP"));
    ASSERT_EQ(b.size(), 62u + 3 * 4);  // rows of 2 bytes padded to 4
    EXPECT_EQ(b[10], 62);
    EXPECT_EQ(b[28], 1);                  // bits per pixel
    EXPECT_EQ(b[38] | b[39] << 8, 2362);  // 60 dpi in pixels per metre
    EXPECT_EQ(b[42] | b[43] << 8, 2834);  // 72 dpi
    EXPECT_EQ(b[54 + 4], 255);            // white
    // Bottom line first; bit 7 is the leftmost dot.
    const std::vector<std::vector<uint8_t>> rows = {
        {0x20, 0x40, 0, 0},  // line 2
        {0x40, 0x40, 0, 0},  // line 1
        {0x80, 0x40, 0, 0},  // line 0
    };
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 62 + i * 4, b.begin() + 66 + i * 4), rows[i])
            << "row " << i;
    }
    palette_dispose(palette);
}

TEST(BmpWriter, FileThatCannotBeCreatedFails)
{
    ScratchDir dir;
    color_palette *palette = palette_allocate(2, nullptr);
    screenshot_record record{};
    record.palette = palette;
    record.width = 8;
    record.height = 1;
    record.convert_line = page_line;
    EXPECT_EQ(bmpdrv_driver()->save(&record, dir.file("missing/dir/page").c_str()), -1);
    EXPECT_EQ(record.driver_data, nullptr);
    palette_dispose(palette);
}

}  // namespace
