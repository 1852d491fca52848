/*
 * Writes a screen as an 8-bit RGBA PNG file, row by row, through libpng. Saving opens the file,
 * which hangs a png_data on the record, then converts and writes each row and closes. The libpng
 * calls that write sit in small helpers that turn its error jump into -1. A step that fails ends
 * in finish, which releases everything and clears driver_data.
 */
#include "video/gfxoutput/pngdrv.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/lib.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"

namespace {

// Plain data only: libpng reports errors by a long jump, which must not
// skip destructors.
struct png_data {
    FILE *file;
    char *path;
    png_structp png;
    png_infop info;
    uint8_t *line;
    // The row the next write converts; pngdrv_write does not advance it, pngdrv_save sets it.
    int line_num;
};

// Destroys the libpng structures, closes the file (removing it when the
// save failed) and frees the rest.
void finish(screenshot_record *record, bool failed)
{
    auto *d = static_cast<png_data *>(record->driver_data);
    if (d == nullptr) {
        return;
    }
    if (d->png != nullptr) {
        // The info structure is passed only when it exists, as finish also runs after creating it
        // has failed.
        png_destroy_write_struct(&d->png, d->info != nullptr ? &d->info : nullptr);
    }
    // When fopen failed there is no file to close, and whatever stands at the path is left alone.
    if (d->file != nullptr) {
        std::fclose(d->file);
        if (failed) {
            std::remove(d->path);
        }
    }
    mem_free(d->line);
    mem_free(d->path);
    mem_free(d);
    record->driver_data = nullptr;
}

int write_header(png_data *d, unsigned int w, unsigned int h)
{
    // The jump target is tied to this call's stack frame and goes stale on return, so each helper
    // sets its own.
    if (setjmp(png_jmpbuf(d->png))) {
        return -1;
    }
    png_init_io(d->png, d->file);
    png_set_compression_level(d->png, 9);
    png_set_IHDR(d->png, d->info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(d->png, d->info);
    // Line converter pixels carry alpha 0: inverted, every pixel is opaque.
    png_set_invert_alpha(d->png);
    return 0;
}

int write_row(png_data *d)
{
    if (setjmp(png_jmpbuf(d->png))) {
        return -1;
    }
    png_write_row(d->png, d->line);
    return 0;
}

int write_end(png_data *d)
{
    if (setjmp(png_jmpbuf(d->png))) {
        return -1;
    }
    png_write_end(d->png, d->info);
    return 0;
}

int pngdrv_open(screenshot_record *record, const char *file_name)
{
    // Zeroed, so that finish can tell from the NULL fields what has not been made yet.
    auto *d = static_cast<png_data *>(mem_alloc_zeroed(1, sizeof(png_data)));
    record->driver_data = d;
    d->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (d->png == nullptr) {
        finish(record, true);
        return -1;
    }
    d->info = png_create_info_struct(d->png);
    if (d->info == nullptr) {
        finish(record, true);
        return -1;
    }
    std::string path = graphics_output_file_path(file_name, "png");
    d->path = mem_strdup(path.c_str());
    d->file = std::fopen(d->path, "wb");
    if (d->file == nullptr) {
        finish(record, true);
        return -1;
    }
    // Four bytes a pixel; a width of 0 still asks for one pixel's worth.
    d->line = static_cast<uint8_t *>(mem_alloc_zeroed(record->width ? record->width : 1, 4));
    d->line_num = 0;
    if (write_header(d, record->width, record->height) < 0) {
        finish(record, true);
        return -1;
    }
    return 0;
}

int pngdrv_write(screenshot_record *record)
{
    auto *d = static_cast<png_data *>(record->driver_data);
    if (d == nullptr) {
        return -1;
    }
    record->convert_line(record, d->line, d->line_num, 1);
    if (write_row(d) < 0) {
        finish(record, true);
        return -1;
    }
    return 0;
}

int pngdrv_close(screenshot_record *record)
{
    if (record == nullptr) {
        return 0;
    }
    auto *d = static_cast<png_data *>(record->driver_data);
    if (d == nullptr) {
        return -1;
    }
    // After a failed end the structures and the file are still in place, and finish below closes
    // and removes the file.
    int result = write_end(d);
    bool failed = result < 0;
    if (!failed) {
        png_destroy_write_struct(&d->png, &d->info);
        d->png = nullptr;
        d->info = nullptr;
        // Closed here and not in finish because the result counts: buffered data may fail to reach
        // the disk only now.
        failed = std::fclose(d->file) != 0;
        d->file = nullptr;
        if (failed) {
            std::remove(d->path);
        }
    }
    finish(record, failed);
    return failed ? -1 : 0;
}

int pngdrv_save(screenshot_record *record, const char *file_name)
{
    if (pngdrv_open(record, file_name) < 0) {
        return -1;
    }
    auto *d = static_cast<png_data *>(record->driver_data);
    for (unsigned int line = 0; line < record->height; line++) {
        d->line_num = static_cast<int>(line);
        // A failed write has already gone through finish, so there is nothing left to close.
        if (pngdrv_write(record) < 0) {
            return -1;
        }
    }
    return pngdrv_close(record);
}

// The NULL at the end is the record function: without one, a driver is never noted as the running
// recording.
graphics_output_driver png_driver = {
    "PNG", "PNG screenshot", "png", pngdrv_open, pngdrv_close, pngdrv_write, pngdrv_save, nullptr,
};

}  // namespace

void pngdrv_setup() { graphics_output_add_driver(&png_driver); }

graphics_output_driver *pngdrv_driver() { return &png_driver; }
