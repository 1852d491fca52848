/*
 * Writes a palette picture as an uncompressed bitmap. Opening creates the file and writes headers
 * and palette at once, each write call packs one line into an image held in memory, and closing
 * puts that image on disk in one go. The state between calls hangs on the record's driver_data, so
 * the calls must run open, one write per line from the top, then close. Save runs that whole
 * sequence, and a step that fails once the file exists also removes it.
 */
#include "video/gfxoutput/bmpdrv.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

struct bmp_data {
    FILE *file;
    std::string path;
    unsigned int bpp;
    unsigned int row_bytes;
    // Counted from the top of the picture. Callers pass no line number, so this alone decides
    // which line bmpdrv_write converts next.
    unsigned int next_line;
    std::vector<uint8_t> line;
    // Starts as zeros because bmpdrv_write ORs 1-bit and 4-bit pixels into it.
    std::vector<uint8_t> image;
};

// Least significant byte first, whatever the host's byte order: 118 in four bytes becomes 76 00 00
// 00 in hex.
void put_le(std::vector<uint8_t> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// An inch is 0.0254 metres, so this is dpi * 10000 / 254 rounded down: 96 dpi gives 480000 / 127 =
// 3779.
uint32_t pixels_per_metre(unsigned int dpi) { return (dpi * 10000 / 2) / 127; }

// Closes and removes the file of a failed save, then frees the data.
void abandon(screenshot_record *record)
{
    auto *d = static_cast<bmp_data *>(record->driver_data);
    if (d == nullptr) {
        return;
    }
    if (d->file != nullptr) {
        std::fclose(d->file);
        std::remove(d->path.c_str());
    }
    delete d;
    record->driver_data = nullptr;
}

int bmpdrv_open(screenshot_record *record, const char *file_name)
{
    unsigned int n = record->palette != nullptr ? record->palette->num_entries : 0;
    if (n > 256) {
        log_print_error(LOG_DEFAULT, "Max 256 colors supported.");
        return -1;
    }
    auto *d = new bmp_data{};
    record->driver_data = d;
    // The smallest depth that can hold every index: 2 colours take 1 bit, 3 to 16 take 4 bits,
    // more take 8. No palette counts as 0 colours and gives 1 bit.
    d->bpp = n <= 2 ? 1 : n <= 16 ? 4 : 8;
    unsigned int w = record->width;
    unsigned int h = record->height;
    d->row_bytes = (w * d->bpp + 7) / 8;
    // Bitmap rows are padded to a multiple of four bytes: 10 pixels at 4 bits need 5 bytes and are
    // stored in 8.
    d->row_bytes = (d->row_bytes + 3) & ~3u;
    d->path = graphics_output_file_path(file_name, "bmp");
    d->file = std::fopen(d->path.c_str(), "wb");
    if (d->file == nullptr) {
        delete d;
        record->driver_data = nullptr;
        return -1;
    }

    std::vector<uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    // The 54 bytes are the 14-byte file header and the 40-byte info header; each palette entry
    // adds 4. With 16 colours the pixels start at 64 + 54 = 118.
    put_le(header, d->row_bytes * h + 4 * n + 54, 4);
    put_le(header, 0, 4);
    put_le(header, 4 * n + 54, 4);
    if (std::fwrite(header.data(), 1, header.size(), d->file) != header.size()) {
        abandon(record);
        return -1;
    }
    header.clear();
    put_le(header, 40, 4);
    put_le(header, w, 4);
    put_le(header, h, 4);
    put_le(header, 1, 2);
    put_le(header, d->bpp, 2);
    put_le(header, 0, 4);
    put_le(header, 0, 4);
    put_le(header, pixels_per_metre(record->dpi_x), 4);
    put_le(header, pixels_per_metre(record->dpi_y), 4);
    put_le(header, n, 4);
    put_le(header, n, 4);
    for (unsigned int i = 0; i < n; i++) {
        const palette_entry &e = record->palette->entries[i];
        header.push_back(e.blue);
        header.push_back(e.green);
        header.push_back(e.red);
        header.push_back(0);
    }
    if (std::fwrite(header.data(), 1, header.size(), d->file) != header.size()) {
        abandon(record);
        return -1;
    }
    d->line.assign(w, 0);
    d->image.assign(static_cast<size_t>(d->row_bytes) * h, 0);
    d->next_line = 0;
    return 0;
}

int bmpdrv_write(screenshot_record *record)
{
    auto *d = static_cast<bmp_data *>(record->driver_data);
    if (d == nullptr || d->next_line >= record->height) {
        return -1;
    }
    record->convert_line(record, d->line.data(), static_cast<int>(d->next_line), 0);
    // Rows are stored bottom line first.
    uint8_t *row =
        d->image.data() + static_cast<size_t>(record->height - 1 - d->next_line) * d->row_bytes;
    unsigned int w = record->width;
    switch (d->bpp) {
    case 1:
        for (unsigned int x = 0; x < w; x++) {
            if (d->line[x] != 0) {
                // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        break;
    case 4:
        for (unsigned int x = 0; x < w; x++) {
            uint8_t v = d->line[x] & 0x0f;
            row[x / 2] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
        }
        break;
    default:
        for (unsigned int x = 0; x < w; x++) {
            row[x] = d->line[x];
        }
        break;
    }
    d->next_line++;
    return 0;
}

int bmpdrv_close(screenshot_record *record)
{
    if (record == nullptr) {
        return 0;
    }
    auto *d = static_cast<bmp_data *>(record->driver_data);
    if (d == nullptr) {
        return -1;
    }
    bool ok = std::fwrite(d->image.data(), 1, d->image.size(), d->file) == d->image.size();
    // The close comes first in the expression so that it also runs after a short write. Its result
    // counts because buffered data may fail only when flushed here.
    ok = std::fclose(d->file) == 0 && ok;
    d->file = nullptr;
    if (!ok) {
        std::remove(d->path.c_str());
    }
    delete d;
    record->driver_data = nullptr;
    return ok ? 0 : -1;
}

int bmpdrv_save(screenshot_record *record, const char *file_name)
{
    if (bmpdrv_open(record, file_name) < 0) {
        return -1;
    }
    for (unsigned int line = 0; line < record->height; line++) {
        if (bmpdrv_write(record) < 0) {
            abandon(record);
            return -1;
        }
    }
    return bmpdrv_close(record);
}

graphics_output_driver bmp_driver = {
    "BMP", "BMP screenshot", "bmp", bmpdrv_open, bmpdrv_close, bmpdrv_write, bmpdrv_save, nullptr,
};

}  // namespace

void bmpdrv_setup() { graphics_output_add_driver(&bmp_driver); }

graphics_output_driver *bmpdrv_driver() { return &bmp_driver; }
