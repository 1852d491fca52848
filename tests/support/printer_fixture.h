// The printers with their keys at the factory values, the log in a file the
// test reads, and a scratch directory that the system-file search looks in:
// it holds the test character ROM (tests/roms/mps803charset.s) as "mps803"
// and the program's MPS-803 palette unless a test leaves them out. Two
// stand-ins can be chosen by name besides the real ones: the output
// "capture", which keeps every byte per printer, and the driver "recorder",
// which writes down every call.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "services/storage.h"
#include "storage/printer/driverselect.h"
#include "storage/printer/outputselect.h"
#include "storage/printer/printer.h"
#include "storage/serial/serial.h"
#include "support/scratch_files.h"
#include "video/gfxoutput/gfxoutput.h"

struct printer_capture {
    std::vector<uint8_t> bytes[PRINTER_COUNT];
    // Holds the geometry of the latest open only, while the bytes pile up across opens.
    page_geometry geometry[PRINTER_COUNT];
    // What the next opens answer; a test sets it after SetUp, which clears it.
    int open_result = 0;
    int opens = 0;
    int closes = 0;
};
inline printer_capture capture;

struct printer_recorder {
    std::vector<std::string> calls;
    int open_result = 0;
};
inline printer_recorder recorder;

class PrinterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both globals outlive a test, so bytes, calls and preset results of the previous one
        // would otherwise leak into this one.
        capture = {};
        recorder = {};
        // Opened ahead of the modules so that whatever they log while starting is in the text too.
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        if (with_charset()) {
            std::filesystem::copy_file(TAVO_BINARY_DIR "/tests/roms/mps803charset.bin",
                                       dir_.file("mps803"));
        }
        if (with_palette()) {
            std::filesystem::copy_file(TAVO_BINARY_DIR "/PRINTER/mps803.tpl",
                                       dir_.file("mps803.tpl"));
        }
        sysfile_init("C64");
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(sysfile_register_resources(), 0);
        ASSERT_EQ(printer_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // Has to follow the factory defaults, which would overwrite the scratch directory.
        ASSERT_EQ(resource_set_value("Directory", dir_.path().string().c_str()), 0);
        graphics_output_setup();
        serial_devices_init();
        printer_init();
        output_select_register(&capture_output);
        driver_select_register(&recorder_driver);
    }

    void TearDown() override
    {
        // The printers go down while the registry and the system-file search still exist; the log
        // closes last so that it also catches shutdown messages.
        printer_shutdown();
        printer_resources_shutdown();
        serial_shutdown();
        graphics_output_teardown();
        resource_free_registry();
        sysfile_free_resources();
        sysfile_shutdown();
        log_.reset();
    }

    // Asked from SetUp rather than a constructor, so an override in a derived fixture takes
    // effect.
    virtual bool with_charset() const { return true; }
    virtual bool with_palette() const { return true; }

    std::string log_text() { return log_->text(); }

    static int count_of(const std::string &text, const std::string &part)
    {
        int n = 0;
        // Moves on by one character, so overlapping matches count: "aaa" holds "aa" twice.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            n++;
        }
        return n;
    }

    // Declared before the log, so it is destroyed after it and the log file is closed before its
    // directory is removed.
    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;

private:
    static int capture_open(int printer, const page_geometry *geometry)
    {
        // Counted and recorded even when the preset result reports a failure.
        capture.opens++;
        capture.geometry[printer] = *geometry;
        return capture.open_result;
    }
    static int capture_close(int)
    {
        capture.closes++;
        return 0;
    }
    static int capture_putc(int printer, uint8_t byte)
    {
        capture.bytes[printer].push_back(byte);
        return 0;
    }
    static int capture_getc(int, uint8_t *byte)
    {
        *byte = 0x42;
        return 0;
    }
    static int capture_flush(int) { return 0; }

    // Builds the entry tests compare with: open on printer 0 with secondary 7 reads "open 0 7".
    static std::string call(const char *what, int printer, int secondary)
    {
        return std::string(what) + " " + std::to_string(printer) + " " + std::to_string(secondary);
    }
    static int recorder_open(int printer, int secondary)
    {
        recorder.calls.push_back(call("open", printer, secondary));
        return recorder.open_result;
    }
    static int recorder_close(int printer, int secondary)
    {
        recorder.calls.push_back(call("close", printer, secondary));
        return 0;
    }
    static int recorder_putc(int printer, int secondary, uint8_t byte)
    {
        // The byte is appended raw, not as a number: 0x41 ends the entry in "A", and a zero byte
        // stays in the string as a character.
        recorder.calls.push_back(call("putc", printer, secondary) + " " +
                                 std::string(1, static_cast<char>(byte)));
        return 0;
    }
    static int recorder_getc(int printer, int secondary, uint8_t *)
    {
        recorder.calls.push_back(call("getc", printer, secondary));
        return 0;
    }
    static int recorder_flush(int printer, int secondary)
    {
        recorder.calls.push_back(call("flush", printer, secondary));
        return 0;
    }
    static int recorder_formfeed(int printer)
    {
        recorder.calls.push_back("formfeed " + std::to_string(printer));
        return 0;
    }

    static constexpr printer_output capture_output = {"capture",    capture_open, capture_close,
                                                      capture_putc, capture_getc, capture_flush};
    static constexpr printer_driver recorder_driver = {
        "recorder",    recorder_open,  recorder_close,   recorder_putc,
        recorder_getc, recorder_flush, recorder_formfeed};
};

// A page image as the printer outputs write it: a 1-bit BMP whose palette
// index 0 is the ink. Each row reads as "*" for ink and " " for paper.
struct printed_page {
    // Set only once the whole image is decoded; a refused file may still leave header fields
    // filled in.
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 0;
    uint32_t pixels_per_metre_x = 0;
    uint32_t pixels_per_metre_y = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::vector<std::string> rows;  // top row first
};

// Takes the highest byte first, so 34 12 gives 0x1234. The caller must make sure the bytes exist;
// at most four fit.
inline uint32_t read_le(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    }
    return v;
}

inline printed_page read_page(const std::string &path)
{
    printed_page page;
    const std::vector<uint8_t> b = read_bytes(path);
    // The file header takes 14 bytes and the info header 40. A missing file reads as empty and is
    // refused here as well.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        return page;
    }
    page.width = read_le(b, 18, 4);
    page.height = read_le(b, 22, 4);
    page.bits = static_cast<uint16_t>(read_le(b, 28, 2));
    page.pixels_per_metre_x = read_le(b, 38, 4);
    page.pixels_per_metre_y = read_le(b, 42, 4);
    const uint32_t colours = read_le(b, 46, 4);
    const uint32_t data = read_le(b, 10, 4);
    // BMP rows are padded to four bytes: 12 dots need 2 bytes and take 4, 480 dots take 60.
    const uint32_t row_bytes = ((page.width + 7) / 8 + 3) & ~3u;
    // The size must match exactly, so a truncated file or one with trailing bytes is refused.
    if (page.bits != 1 || data + row_bytes * page.height != b.size()) {
        return page;
    }
    for (uint32_t i = 0; i < colours; i++) {
        // Entries are stored blue, green, red, unused; reading three bytes gives 0x00RRGGBB and
        // drops the fourth.
        page.palette.push_back(read_le(b, 54 + 4 * i, 3));
    }
    for (uint32_t r = 0; r < page.height; r++) {
        // Rows are stored bottom first: of three rows, the top one is stored row 2.
        const size_t row = data + static_cast<size_t>(page.height - 1 - r) * row_bytes;
        std::string text(page.width, ' ');
        for (uint32_t x = 0; x < page.width; x++) {
            // The leftmost dot is the highest bit, so x = 10 tests 0x20 in byte 1. A clear bit is
            // index 0, the ink.
            if (!(b[row + x / 8] & (0x80 >> (x % 8)))) {
                text[x] = '*';
            }
        }
        page.rows.push_back(text);
    }
    page.valid = true;
    return page;
}

inline void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A page of rows ('*' a dot) as the graphics output writes it: a BMP of 1
// bit per dot, black (index 0) ink and white paper, the bottom row first.
inline std::vector<uint8_t> page_bmp(const std::vector<std::string> &rows,
                                     uint32_t pixels_per_metre)
{
    // The first row sets the width, so there must be one, and the others must be at least as long.
    const uint32_t width = static_cast<uint32_t>(rows.front().size());
    const uint32_t height = static_cast<uint32_t>(rows.size());
    // No padding is added, so the width must be a multiple of 32 for rows to end on a four-byte
    // boundary.
    const uint32_t row_bytes = width / 8;
    std::vector<uint8_t> b = {'B', 'M'};
    // Pixels start at 62: 54 bytes of headers and two palette entries of four.
    put_le(b, 62 + row_bytes * height, 4);
    put_le(b, 0, 4);
    put_le(b, 62, 4);
    for (uint32_t v : {40u, width, height}) {
        put_le(b, v, 4);
    }
    put_le(b, 1, 2);
    put_le(b, 1, 2);
    // In order: no compression, image size left 0 as uncompressed files may, both resolutions, two
    // colours used and important, then black and white.
    for (uint32_t v : {0u, 0u, pixels_per_metre, pixels_per_metre, 2u, 2u, 0x000000u, 0xFFFFFFu}) {
        put_le(b, v, 4);
    }
    // Tests before decrementing, so the unsigned index visits row 0 and stops without wrapping.
    for (uint32_t r = height; r-- > 0;) {
        for (uint32_t byte = 0; byte < row_bytes; byte++) {
            uint8_t v = 0;
            for (int bit = 0; bit < 8; bit++) {
                // Paper sets the bit and ink leaves it clear: a dot in the first column alone
                // gives 0x7F.
                if (rows[r][byte * 8 + static_cast<size_t>(bit)] != '*') {
                    v |= static_cast<uint8_t>(0x80 >> bit);
                }
            }
            b.push_back(v);
        }
    }
    return b;
}
