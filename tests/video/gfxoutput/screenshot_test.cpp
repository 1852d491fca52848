/*
 * Takes screenshots of a hand-made raster whose pixels follow a formula and decodes the written
 * BMP and PNG files to compare each pixel with it. screenshot_take() asks the machine hook for the
 * geometry; the hook here fills the record from shot_raster, which the fixture sets and clears.
 * Other tests cover driver lookup, the limits of the line converter and, with a fake driver, the
 * rule that only one recording runs at a time.
 */
#include "video/gfxoutput/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runmode.h"
#include "support/scratch_files.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/palette.h"
#include "video/raster/raster.h"

namespace {

// The hook is a plain function without a user argument, so the raster it serves is reached through
// this pointer. It is null outside a running test.
raster *shot_raster = nullptr;

int fill_from_raster(screenshot_record *record, video_canvas *canvas)
{
    if (shot_raster == nullptr || canvas != shot_raster->canvas) {
        return -1;
    }
    raster_fill_screenshot(shot_raster, record);
    return 0;
}

// There is no bounds check: the vector must hold at least at + 4 bytes. The cast on the top byte
// keeps the shift by 24 out of the sign bit.
uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A 384 x 20 screen whose lines 2 to 17 are displayed (16 lines), with 8
// pixels of extra border either side; pixel (x, line) holds a pattern index.
class Screenshot : public ::testing::Test {
protected:
    static constexpr unsigned int width = 384;
    static constexpr unsigned int first = 2;
    static constexpr unsigned int last = 17;

    void SetUp() override
    {
        main_set_console_mode(1);
        graphics_output_open_log();
        graphics_output_setup();
        screenshot_setup();
        screenshot_set_machine_hook(fill_from_raster);
        r = raster{};
        raster_prepare(&r, 1);
        raster_configure_geometry(&r, width, 16, width, 20, 320, 200, 40, 25, 32, 0, 0, first, last,
                                  8, 8);
        ASSERT_EQ(raster_create_canvas(&r), 0);
        shot_raster = &r;
        set_palette(16);
        video_draw_buffer &db = r.canvas->draw_buffer;
        for (unsigned int line = 0; line < 20; line++) {
            for (unsigned int x = 0; x < db.line_length; x++) {
                db.memory[line * db.line_length + x] = pattern(x, line);
            }
        }
    }
    void TearDown() override
    {
        // Cleared before the raster goes, so that the hook cannot reach a destroyed one.
        shot_raster = nullptr;
        raster_destroy(&r);
        screenshot_set_machine_hook(nullptr);
        graphics_output_teardown();
        main_set_console_mode(0);
    }

    // Values run from 0 to 250. Neighbours differ by 7 across and by 3 down, modulo 251, so with a
    // full palette an image shifted by one pixel or line does not match.
    static uint8_t pattern(unsigned int x, unsigned int line)
    {
        return static_cast<uint8_t>((x * 7 + line * 3) % 251);
    }

    // Up to 256 colours each entry has its own red and green, so a decoded colour identifies its
    // index; entry 5 is 5, 250, 15. The canvas holds one palette at a time, hence the old one is
    // freed before the pointer is replaced.
    void set_palette(unsigned int n)
    {
        color_palette *p = palette_allocate(n, nullptr);
        for (unsigned int i = 0; i < n; i++) {
            p->entries[i].red = static_cast<uint8_t>(i);
            p->entries[i].green = static_cast<uint8_t>(255 - i);
            p->entries[i].blue = static_cast<uint8_t>(i * 3);
        }
        palette_dispose(r.canvas->palette);
        r.canvas->palette = p;
    }

    // The palette index a screenshot pixel must show.
    uint8_t expected_index(unsigned int x, unsigned int row) const
    {
        // Skips the 8 border pixels and the lines above the first displayed one. Pixel (0, 0) is
        // pattern(8, 2) = 62; that is valid with 256 colours, while with 16 it is past the palette
        // and must show as 0.
        uint8_t index = pattern(x + 8, first + row);
        return index < r.canvas->palette->num_entries ? index : 0;
    }

    ScratchDir dir;
    raster r;
};

TEST_F(Screenshot, SixteenColourBmpHasFourBitPixelsOfEveryDisplayedLine)
{
    std::string path = dir.file("shot.bmp");
    ASSERT_EQ(screenshot_take("BMP", dir.file("shot").c_str(), r.canvas), 0);
    std::vector<uint8_t> b = read_bytes(path);
    ASSERT_GE(b.size(), 118u);
    const unsigned int lines = last - first + 1;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // 118 is 14 bytes of file header, 40 of info header and 16 palette entries of 4 bytes. A row
    // is 384 / 2 = 192 bytes, already a multiple of 4, so the file has 192 x 16 + 118 = 3,190
    // bytes.
    EXPECT_EQ(le32(b, 2), 192 * lines + 118);
    EXPECT_EQ(le32(b, 10), 118u);
    EXPECT_EQ(le32(b, 18), width);
    EXPECT_EQ(le32(b, 22), lines);
    EXPECT_EQ(le16(b, 28), 4);
    EXPECT_EQ(le32(b, 38), 3937u);
    EXPECT_EQ(le32(b, 46), 16u);
    EXPECT_EQ(b.size(), 118u + 192 * lines);
    // Palette entries are stored as blue, green, red and a spare byte.
    EXPECT_EQ(b[54 + 4 * 5], 15);     // blue of entry 5
    EXPECT_EQ(b[54 + 4 * 5 + 2], 5);  // red of entry 5
    for (unsigned int row = 0; row < lines; row++) {
        // The bottom line comes first.
        const uint8_t *pixels = b.data() + 118 + (lines - 1 - row) * 192;
        for (unsigned int x = 0; x < width; x++) {
            // Two pixels share a byte, the left one in the high half.
            uint8_t v = (x & 1) ? pixels[x / 2] & 0x0f : pixels[x / 2] >> 4;
            ASSERT_EQ(v, expected_index(x, row)) << "x " << x << " row " << row;
        }
    }
}

TEST_F(Screenshot, BmpBitsPerPixelFollowThePaletteSize)
{
    struct size_case {
        unsigned int colors;
        unsigned int bits;
        uint32_t pixel_offset;
    };
    // 17 colours no longer fit 4 bits and go to 8, but only 17 entries are written: 54 + 17 x 4 =
    // 122.
    const size_case cases[] = {{2, 1, 62}, {16, 4, 118}, {17, 8, 122}, {256, 8, 1078}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.colors);
        set_palette(c.colors);
        ASSERT_EQ(screenshot_take("BMP screenshot", dir.file("s.bmp").c_str(), r.canvas), 0);
        std::vector<uint8_t> b = read_bytes(dir.file("s.bmp"));
        ASSERT_GE(b.size(), 54u);
        EXPECT_EQ(le16(b, 28), c.bits);
        EXPECT_EQ(le32(b, 10), c.pixel_offset);
        EXPECT_EQ(b.size(), c.pixel_offset + width * c.bits / 8 * 16);
    }
    // A pixel index must fit a byte, so 257 colours are refused and the save fails.
    set_palette(257);
    LogCapture log(dir.file("log.txt"));
    EXPECT_EQ(screenshot_take("BMP", dir.file("big").c_str(), r.canvas), -1);
    EXPECT_NE(log.text().find("Max 256 colors supported."), std::string::npos);
    EXPECT_NE(log.text().find("Saving failed..."), std::string::npos);
}

TEST_F(Screenshot, PngDecodesToTheDrawBufferColoursOfEveryLine)
{
    set_palette(256);
    ASSERT_EQ(screenshot_take("PNG", dir.file("shot.PNG").c_str(), r.canvas), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"shot.PNG"});

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, dir.file("shot.PNG").c_str()), 0)
        << image.message;
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, last - first + 1);
    // The format is chosen between begin and finish, so libpng converts to RGBA whatever the file
    // holds; PNG_IMAGE_SIZE depends on it and has to come after.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0)
        << image.message;
    const color_palette *p = r.canvas->palette;
    for (unsigned int row = 0; row < image.height; row++) {
        for (unsigned int x = 0; x < width; x++) {
            const uint8_t *px = pixels.data() + (row * width + x) * 4;
            const palette_entry &e = p->entries[expected_index(x, row)];
            ASSERT_EQ(px[0], e.red) << x << "," << row;
            ASSERT_EQ(px[1], e.green);
            ASSERT_EQ(px[2], e.blue);
            ASSERT_EQ(px[3], 255);  // opaque
        }
    }
}

TEST_F(Screenshot, FailedPngSaveRemovesOnlyTheFileItCreated)
{
    // A screen narrower than 4 pixels has no width: libpng refuses the header.
    raster_configure_geometry(&r, 3, 16, 3, 20, 3, 200, 40, 25, 0, 0, 0, first, last, 8, 8);
    LogCapture log(dir.file("log.txt"));
    EXPECT_EQ(screenshot_take("PNG", dir.file("narrow").c_str(), r.canvas), -1);
    EXPECT_NE(log.text().find("Saving failed..."), std::string::npos);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"log.txt"});

    // A file that cannot be opened is not removed either.
    std::string blocked = dir.file("dir.png");
    std::filesystem::create_directory(blocked);
    // The normal width is restored so that the narrow screen cannot be what makes the next save
    // fail.
    raster_configure_geometry(&r, width, 16, width, 20, 320, 200, 40, 25, 32, 0, 0, first, last, 8,
                              8);
    EXPECT_EQ(screenshot_take("PNG", blocked.c_str(), r.canvas), -1);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

TEST_F(Screenshot, DriversAreFoundByExactNameOrDisplayName)
{
    // BMP and PNG first; the media formats follow when the codec libraries load.
    graphics_output_driver *first_driver = graphics_output_first_driver();
    ASSERT_NE(first_driver, nullptr);
    EXPECT_STREQ(first_driver->name, "BMP");
    EXPECT_STREQ(graphics_output_next_driver()->name, "PNG");
    int count = 2;
    // Continues from the position the earlier calls left, just after PNG, which is why count
    // starts at 2.
    for (graphics_output_driver *d = graphics_output_next_driver(); d != nullptr;
         d = graphics_output_next_driver()) {
        EXPECT_STREQ(d->name, "FFMPEG");
        count++;
    }
    EXPECT_EQ(graphics_output_count_drivers(), count);
    EXPECT_EQ(graphics_output_next_driver(), nullptr);
    EXPECT_EQ(graphics_output_find_driver("PNG screenshot"), graphics_output_find_driver("PNG"));

    LogCapture log(dir.file("log.txt"));
    // The match is case sensitive, and screenshot_take() fails when the lookup does.
    EXPECT_EQ(graphics_output_find_driver("png"), nullptr);
    EXPECT_NE(log.text().find("Requested graphics output driver png not found."),
              std::string::npos);
    EXPECT_EQ(screenshot_take("png", dir.file("x").c_str(), r.canvas), -1);
}

TEST_F(Screenshot, UnknownCanvasAndLineConverterLimits)
{
    LogCapture log(dir.file("log.txt"));
    video_canvas stranger{};
    EXPECT_EQ(screenshot_take("BMP", dir.file("x").c_str(), &stranger), -1);
    EXPECT_NE(log.text().find("Retrieving screen geometry failed."), std::string::npos);

    screenshot_record record{};
    raster_fill_screenshot(&r, &record);
    record.width = 8;
    record.height = last - first + 1;
    record.y_offset = first;
    record.palette = r.canvas->palette;
    // An identity map, so the converted bytes are the raw draw buffer indices.
    for (int i = 0; i < 256; i++) {
        record.color_map[i] = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> out(32, 0xEE);
    // Lines count from 0 to height - 1, so 16 is one too many and the 0xEE filling stays
    // untouched.
    screenshot_convert_line(&record, out.data(), static_cast<int>(record.height), 0);
    EXPECT_NE(log.text().find("Invalild line `16' request."), std::string::npos);
    EXPECT_EQ(out[0], 0xEE);
    screenshot_convert_line(&record, out.data(), 15, 2);
    EXPECT_NE(log.text().find("Invalid mode 2."), std::string::npos);
    screenshot_convert_line(&record, out.data(), 15, 0);
    EXPECT_EQ(out[0], pattern(8, last));
}

// A recording driver: its save starts the recording.
int recorded_frames = 0;
int fake_save(screenshot_record *, const char *) { return 0; }
// Counts the frame and returns 0 through the comma operator.
int fake_record(screenshot_record *) { return ++recorded_frames, 0; }
int fake_close(screenshot_record *) { return 0; }
graphics_output_driver recorder = {"REC",      "Recorder", "rec",     nullptr,
                                   fake_close, nullptr,    fake_save, fake_record};

TEST_F(Screenshot, OnlyOneRecordingRunsAtATime)
{
    graphics_output_add_driver(&recorder);
    recorded_frames = 0;
    // Without a recording this succeeds and reaches no driver, so the count is still 0.
    EXPECT_EQ(screenshot_record_frame(), 0);
    ASSERT_EQ(screenshot_take("REC", dir.file("movie").c_str(), r.canvas), 0);
    EXPECT_EQ(screenshot_recording_active(), 1);
    EXPECT_EQ(screenshot_record_frame(), 0);
    EXPECT_EQ(recorded_frames, 1);
    {
        LogCapture log(dir.file("log.txt"));
        EXPECT_EQ(screenshot_take("Recorder", dir.file("again").c_str(), r.canvas), -1);
        EXPECT_NE(log.text().find("Sorry. Multiple recording is not supported."),
                  std::string::npos);
    }
    // A screenshot with another driver during the recording works.
    EXPECT_EQ(screenshot_take("BMP", dir.file("during").c_str(), r.canvas), 0);
    screenshot_end_recording();
    EXPECT_EQ(screenshot_recording_active(), 0);
}

}  // namespace
