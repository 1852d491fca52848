/*
 * Joins a video chip's drawing buffer to the host's window and to the user's settings. Registering
 * a chip creates a settings record whose index travels with each key; a setter uses it to find the
 * record and, through the raster, the canvas, copies the value into the render configuration and
 * then repaints, recentres or recolours. Centring works out which part of the picture is shown,
 * refreshing clips that part and passes it to the host, and rendering converts buffer pixels for a
 * target. The raster needs its canvas before the chip is registered, and releasing cuts the link
 * while the record stays.
 */
#include "video/canvas/canvas.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "services/pacer.h"
#include "services/platform.h"
#include "video/canvas/render.h"
#include "video/color.h"
#include "video/palette.h"
#include "video/raster/raster.h"

// Holds the values behind one chip's keys and the way from a key to the chip. The registered table
// contains the addresses of these fields, so a record must not move.
struct video_chip_resources {
    // Null once the chip has been released; setters then change the record alone.
    raster *chip_raster;
    const video_chip_cap *cap;
    int double_scan;
    int double_size;
    int scale2x;
    int external_palette;
    // Owned by the record. The canvas's render configuration borrows the same pointer, so the two
    // have to be changed together.
    char *palette_file_name;
    // Position in chip_records, given to each key as its parameter.
    int index;
    // Key names and the table stay alive while the keys are registered.
    std::vector<std::string> names;
    std::vector<resource_declaration> table;
};

namespace {

// Setters find their record by the key parameter. Records outlive their
// chip: the key registry keeps pointing at their names and values.
std::vector<std::unique_ptr<video_chip_resources>> chip_records;

// The texts and the rows of one chip's options. The rows point into names, so both are kept
// together.
struct option_set {
    std::vector<std::string> names;
    std::vector<cmdline_option> table;
};
// Sets are added and not removed, which keeps the registered rows valid.
std::vector<std::unique_ptr<option_set>> option_sets;

bool host_output_enabled() { return !main_is_console_mode() && !main_is_player_mode(); }

// Gives null for an index outside the records, which the setters turn into -1.
video_chip_resources *record_of(int param)
{
    if (param < 0 || static_cast<size_t>(param) >= chip_records.size()) {
        return nullptr;
    }
    return chip_records[param].get();
}

video_canvas *canvas_of(video_chip_resources *record)
{
    return record->chip_raster != nullptr ? record->chip_raster->canvas : nullptr;
}

// The value is stored even without a canvas. A canvas that is not yet initialized takes the value
// into its configuration but is not repainted.
int set_double_scan(int value, int param)
{
    video_chip_resources *record = record_of(param);
    if (record == nullptr) {
        return -1;
    }
    record->double_scan = value;
    video_canvas *canvas = canvas_of(record);
    if (canvas != nullptr) {
        canvas->render_config.double_scan = value;
        if (canvas->initialized) {
            video_refresh_canvas(canvas);
        }
    }
    return 0;
}

int set_scale2x(int value, int param)
{
    video_chip_resources *record = record_of(param);
    if (record == nullptr) {
        return -1;
    }
    record->scale2x = value;
    video_canvas *canvas = canvas_of(record);
    if (canvas != nullptr) {
        canvas->render_config.scale2x = value;
        if (canvas->initialized) {
            video_refresh_canvas(canvas);
        }
    }
    return 0;
}

// Chooses the single or double mode of the chip and decides for each axis whether the picture is
// really doubled. Without a canvas the wish is just stored.
int set_double_size(int value, int param)
{
    video_chip_resources *record = record_of(param);
    if (record == nullptr) {
        return -1;
    }
    video_canvas *canvas = canvas_of(record);
    if (canvas == nullptr) {
        record->double_size = value;
        return 0;
    }
    video_render_config &rc = canvas->render_config;
    const video_chip_cap *cap = record->cap;
    const video_render_mode &mode = value ? cap->double_mode : cap->single_mode;
    int old_x = rc.double_size_x;
    int old_y = rc.double_size_y;
    unsigned int w = canvas->draw_buffer.visible_width;
    unsigned int h = canvas->draw_buffer.visible_height;
    rc.render_type = mode.render_type;
    // An axis is doubled if the mode asks for it and the visible size is within the limit. A limit
    // of 0 means none; with a limit of 400, a width of 384 is doubled and 500 is not. A size still
    // 0 is not doubled when there is a limit.
    rc.double_size_x = mode.size_x >= 2 &&
                       (cap->dsize_limit_width == 0 || (w != 0 && w <= cap->dsize_limit_width));
    rc.double_size_y = mode.size_y >= 2 &&
                       (cap->dsize_limit_height == 0 || (h != 0 && h <= cap->dsize_limit_height));
    // Type 5 is kept while the width is doubled. With neither axis doubled it falls back to 3,
    // with the height alone to 4.
    if (rc.render_type == 5) {
        if (!rc.double_size_x && !rc.double_size_y) {
            rc.render_type = 3;
        } else if (!rc.double_size_x) {
            rc.render_type = 4;
        }
    }
    // Looks at the axes as well as the value, because the same value can give another result after
    // the visible size has changed.
    bool changed =
        value != record->double_size || old_x != rc.double_size_x || old_y != rc.double_size_y;
    record->double_size = value;
    if (changed && canvas->initialized && canvas->viewport.update > 0) {
        video_center_viewport(canvas);
    }
    return 0;
}

int set_palette_file(const char *value, int param)
{
    video_chip_resources *record = record_of(param);
    if (record == nullptr) {
        return -1;
    }
    // Besides saving a copy, the comparison covers a caller who passes the stored pointer itself:
    // the texts are equal, so it is not freed before being copied.
    if (record->palette_file_name == nullptr || value == nullptr ||
        std::strcmp(record->palette_file_name, value) != 0) {
        mem_free(record->palette_file_name);
        record->palette_file_name = value != nullptr ? mem_strdup(value) : nullptr;
    }
    video_canvas *canvas = canvas_of(record);
    if (canvas == nullptr) {
        return 0;
    }
    // The old text may have been freed above, so the borrowed pointer must be renewed before the
    // colours are worked out from it.
    canvas->render_config.palette_file_name = record->palette_file_name;
    // A failure to recolour becomes the setter's result, although the new name stays stored.
    return video_update_colors(canvas);
}

int set_external_palette(int value, int param)
{
    video_chip_resources *record = record_of(param);
    if (record == nullptr) {
        return -1;
    }
    record->external_palette = value;
    video_canvas *canvas = canvas_of(record);
    if (canvas == nullptr) {
        return 0;
    }
    canvas->render_config.external_palette = value;
    return video_update_colors(canvas);
}

}  // namespace

video_canvas *video_allocate_canvas()
{
    // Zeroed memory means no palette, no title, no buffer and both the created and initialized
    // flags off, which the functions here rely on.
    auto *canvas = static_cast<video_canvas *>(mem_alloc_zeroed(1, sizeof(video_canvas)));
    hostcanvas_prepare(canvas);
    return canvas;
}

float video_canvas_refresh_rate(const video_canvas *canvas) { return canvas->refresh_rate; }

// Frees the title and the canvas itself. The palette and the drawing buffer are not freed here.
void video_dispose_canvas(video_canvas *canvas)
{
    if (canvas == nullptr) {
        return;
    }
    mem_free(canvas->viewport.title);
    mem_free(canvas);
}

// Works out the shown part of the picture from the visible size, lets the host resize, corrects
// the lines and repaints. It does nothing before the canvas is initialized.
void video_center_viewport(video_canvas *canvas)
{
    if (canvas == nullptr || !canvas->initialized) {
        return;
    }
    video_viewport &vp = canvas->viewport;
    const video_geometry &geo = canvas->geometry;
    unsigned int w = canvas->draw_buffer.visible_width;
    unsigned int h = canvas->draw_buffer.visible_height;

    if (w < geo.screen_width) {
        vp.x_offset = 0;
        if (geo.gfx_area_moves) {
            // The window is narrower than the picture, so an equal part is cut off on both sides:
            // 504 picture columns and 384 visible ones start at column 60.
            vp.first_x = (geo.screen_width - w) / 2;
        } else {
            // Here the graphics area stays put and is centred instead. With the area at 136, 320
            // wide, and 384 columns visible, half of the extra 64 is shown to its left, so the
            // view starts at 104.
            vp.first_x = geo.gfx_position_x;
            // The sizes are unsigned, so the subtraction is made just when the window is wider
            // than the graphics area; otherwise it would wrap to a huge number.
            if (w > geo.gfx_width) {
                vp.first_x -= (w - geo.gfx_width) / 2;
            }
        }
    } else {
        // The window is at least as wide as the picture, so all of it is shown with equal margins:
        // 600 columns for a picture of 504 give an offset of 48.
        vp.x_offset = (w - geo.screen_width) / 2;
        vp.first_x = 0;
    }

    if (h < geo.screen_height) {
        vp.y_offset = 0;
        if (geo.gfx_area_moves) {
            vp.first_line = (geo.screen_height - h) / 2;
        } else {
            vp.first_line = geo.gfx_position_y;
            if (h > geo.gfx_height) {
                unsigned int excess = h - geo.gfx_height;
                vp.first_line = excess > geo.gfx_position_y ? 0 : geo.gfx_position_y - excess / 2;
            }
        }
        vp.last_line = vp.first_line + h - 1;
    } else {
        vp.y_offset = (h - geo.screen_height) / 2;
        vp.first_line = 0;
        vp.last_line = geo.screen_height - 1;
    }

    if (host_output_enabled()) {
        hostcanvas_resize(canvas, w, h);
    }

    bool above = vp.first_line < geo.first_displayed_line && vp.last_line < geo.last_displayed_line;
    bool below = vp.first_line > geo.first_displayed_line && vp.last_line > geo.last_displayed_line;
    if (above || below) {
        vp.first_line = geo.first_displayed_line;
        vp.last_line = geo.first_displayed_line + h - 1;
    }

    // Comes last because the refresh reads the offsets and lines set above.
    video_refresh_canvas(canvas);
}

void video_refresh_canvas(video_canvas *canvas)
{
    if (canvas == nullptr || !host_output_enabled()) {
        return;
    }
    const video_viewport &vp = canvas->viewport;
    const video_geometry &geo = canvas->geometry;
    // Clips to what is left of the picture from the first shown column and line, so that the host
    // is not asked for pixels beyond it. A window larger than the picture gets the picture's own
    // size.
    unsigned int w = std::min(canvas->draw_buffer.visible_width, geo.screen_width - vp.first_x);
    unsigned int h =
        std::min(canvas->draw_buffer.visible_height, geo.screen_height - vp.first_line);
    // first_x does not count the extra left border, so its width is added to get the column in the
    // buffer.
    hostcanvas_refresh(canvas, vp.first_x + geo.extra_offscreen_border_left, vp.first_line,
                       vp.x_offset, vp.y_offset, w, h);
}

// Takes over the palette it is given: on success the previous one is disposed of, on failure the
// new one. Passing the current palette again disposes of nothing, and null changes nothing and
// counts as success.
int video_apply_palette(video_canvas *canvas, color_palette *palette)
{
    if (palette == nullptr) {
        return 0;
    }
    // Remembered before the host is called, so that a failure can put it back.
    color_palette *old = canvas->palette;
    if (!canvas->created) {
        canvas->palette = palette;
    } else if (hostcanvas_set_palette(canvas, palette) < 0) {
        // The platform keeps showing the old colours: so does the canvas.
        canvas->palette = old;
        if (palette != old) {
            palette_dispose(palette);
        }
        return -1;
    }
    // The old palette is given up here and not earlier, since it is still needed if the host
    // refuses the new one.
    if (old != nullptr && old != palette) {
        palette_dispose(old);
    }
    if (canvas->created && host_output_enabled()) {
        video_refresh_canvas(canvas);
    }
    return 0;
}

void video_render_canvas_area(video_canvas *canvas, uint8_t *target, int width, int height, int xs,
                              int ys, int xt, int yt, int target_pitch, int depth)
{
    // Without a buffer there is nothing to convert, and the target keeps its contents.
    if (canvas->draw_buffer.memory == nullptr) {
        return;
    }
    video_render_dispatch(&canvas->render_config, canvas->draw_buffer.memory, target, width, height,
                          xs, ys, xt, yt, static_cast<int>(canvas->draw_buffer.pitch), target_pitch,
                          depth);
}

void video_set_title(video_viewport *viewport, const char *text)
{
    // The old title is freed before the copy is made, so text must not point into it. The viewport
    // owns the copy, which goes with the canvas.
    mem_free(viewport->title);
    viewport->title = mem_strdup(text);
}

void video_store_physical_color(uint32_t *color_map, unsigned int index, uint32_t value,
                                unsigned int depth)
{
    // The colour table has 256 entries; an index beyond them is ignored.
    if (index > 255) {
        return;
    }
    switch (depth) {
    case 8:
        // Multiplying by 257 repeats the byte, so 0x12 becomes 0x1212 and one 16-bit write can set
        // two equal pixels.
        color_map[index] = (value & 0xff) * 257;
        break;
    case 16:
        // The same for 16-bit pixels: 0xf800 becomes 0xf800f800, two pixels in one 32-bit write.
        color_map[index] = (value & 0xffff) * 0x10001u;
        break;
    case 24:
        color_map[index] = value & 0xffffff;
        break;
    default:
        color_map[index] = value;
        break;
    }
}

// Creates the chip's record, puts the canvas into its single-size state and registers the keys the
// chip's abilities allow. If registration fails the result is -1, but the record stays in the list
// and linked to the canvas.
int video_register_chip_resources(const char *chip_prefix, raster *chip_raster,
                                  const video_chip_cap *cap)
{
    // Each record is allocated by itself, so its address holds when the list grows.
    chip_records.push_back(std::make_unique<video_chip_resources>());
    video_chip_resources *record = chip_records.back().get();
    record->chip_raster = chip_raster;
    record->cap = cap;
    record->index = static_cast<int>(chip_records.size() - 1);

    video_canvas *canvas = chip_raster->canvas;
    canvas->chip_resources = record;
    video_render_config &rc = canvas->render_config;
    rc.cap = cap;
    rc.render_type = cap->single_mode.render_type;
    rc.double_scan = 0;
    std::fill(std::begin(rc.physical_colors), std::end(rc.physical_colors), 0u);
    rc.double_size_x = cap->single_mode.size_x > 1;
    rc.double_size_y = cap->single_mode.size_y > 1;
    // Such a chip gets no ExternalPalette key, so the value is fixed here and no setter changes
    // it.
    if (!cap->internal_palette_allowed) {
        record->external_palette = 1;
        rc.external_palette = 1;
    }

    // Names first: the table points into them.
    std::string prefix = chip_prefix;
    // All names are made before the first is used: a growing vector moves its strings, and a short
    // string keeps its text inside itself, so earlier pointers would go stale.
    auto name = [&](const char *suffix) { record->names.push_back(prefix + suffix); };
    if (cap->dscan_allowed) {
        name("DoubleScan");
    }
    if (cap->scale2x_allowed) {
        name("Scale2x");
    }
    if (cap->dsize_allowed) {
        name("DoubleSize");
    }
    name("PaletteFile");
    if (cap->internal_palette_allowed) {
        name("ExternalPalette");
    }

    // Walks through the names in the order they were added, so the conditions below must match
    // those above. With just double size and the internal palette allowed, 0 is DoubleSize, 1
    // PaletteFile and 2 ExternalPalette.
    size_t n = 0;
    const int p = record->index;
    auto &t = record->table;
    if (cap->dscan_allowed) {
        t.push_back(
            resource_int(record->names[n++].c_str(), 1, &record->double_scan, set_double_scan, p));
    }
    if (cap->scale2x_allowed) {
        t.push_back(resource_int(record->names[n++].c_str(), 0, &record->scale2x, set_scale2x, p));
    }
    if (cap->dsize_allowed) {
        t.push_back(resource_int(record->names[n++].c_str(), cap->dsize_default,
                                 &record->double_size, set_double_size, p));
    }
    t.push_back(resource_string(record->names[n++].c_str(),
                                cap->palette_name != nullptr ? cap->palette_name : "default",
                                &record->palette_file_name, set_palette_file, p));
    if (cap->internal_palette_allowed) {
        t.push_back(resource_int(record->names[n++].c_str(), 0, &record->external_palette,
                                 set_external_palette, p));
    }
    // The end mark is the last entry added, after which the table's address stays fixed for the
    // registry.
    t.push_back(RESOURCE_END);
    return resource_register_table(t.data()) < 0 ? -1 : 0;
}

// Offers an option pair for each ability the chip has, and the palette file option in every case.
// The options set the keys by name, with the same prefix as at registration.
int video_register_chip_options(const char *chip_prefix, const video_chip_cap *cap)
{
    auto set = std::make_unique<option_set>();
    std::string prefix = chip_prefix;
    struct row {
        bool allowed;
        const char *option;
        const char *key;
        int value;
        const char *description;
    };
    // The prefix replaces %s, so "-%sdsize" with the prefix "Chip" gives "-Chipdsize" for the key
    // "ChipDoubleSize". Both palette options set one key, to 0 or 1.
    const row rows[] = {
        {cap->dsize_allowed != 0, "-%sdsize", "DoubleSize", 1, "Enable double size"},
        {cap->dsize_allowed != 0, "+%sdsize", "DoubleSize", 0, "Disable double size"},
        {cap->dscan_allowed != 0, "-%sdscan", "DoubleScan", 1, "Enable double scan"},
        {cap->dscan_allowed != 0, "+%sdscan", "DoubleScan", 0, "Disable double scan"},
        {cap->scale2x_allowed != 0, "-%sscale2x", "Scale2x", 1, "Enable Scale2x"},
        {cap->scale2x_allowed != 0, "+%sscale2x", "Scale2x", 0, "Disable Scale2x"},
        {cap->internal_palette_allowed != 0, "-%sintpal", "ExternalPalette", 0,
         "Use an internal calculated palette"},
        {cap->internal_palette_allowed != 0, "-%sextpal", "ExternalPalette", 1,
         "Use an external palette (file)"},
    };
    // Option name and key name per row, then the palette file option.
    for (const row &r : rows) {
        if (r.allowed) {
            set->names.push_back(str_format(r.option, chip_prefix));
            set->names.push_back(prefix + r.key);
        }
    }
    set->names.push_back("-" + prefix + "palette");
    set->names.push_back(prefix + "PaletteFile");

    // Takes the names back in pairs, option then key, skipping the same rows as the loop that
    // stored them.
    size_t n = 0;
    for (const row &r : rows) {
        if (r.allowed) {
            const char *option = set->names[n++].c_str();
            const char *key = set->names[n++].c_str();
            set->table.push_back(cmdline_set(option, key, r.value, r.description));
        }
    }
    const char *option = set->names[n++].c_str();
    const char *key = set->names[n++].c_str();
    set->table.push_back(
        cmdline_set_arg(option, key, "<name>", "Specify name of file of external palette"));
    set->table.push_back(CMDLINE_END);
    int result = cmdline_register_table(set->table.data());
    // Moving the pointer leaves the set where it is, so the registered rows stay valid. It is kept
    // even when registration failed.
    option_sets.push_back(std::move(set));
    return result < 0 ? -1 : 0;
}

// Separates the canvas from its settings record. A second call finds no record and does nothing.
void video_release_chip_resources(video_canvas *canvas)
{
    if (canvas == nullptr || canvas->chip_resources == nullptr) {
        return;
    }
    video_chip_resources *record = canvas->chip_resources;
    // Compared before the text is freed below, so the canvas does not keep a pointer to freed
    // memory; a name from elsewhere is left alone.
    if (canvas->render_config.palette_file_name == record->palette_file_name) {
        canvas->render_config.palette_file_name = nullptr;
    }
    // Later key changes reach no canvas.
    record->chip_raster = nullptr;
    mem_free(record->palette_file_name);
    // The key can still be set after the release, and its setter frees whatever is stored here, so
    // the freed pointer must not remain.
    record->palette_file_name = nullptr;
    canvas->chip_resources = nullptr;
}

int video_register_platform_resources() { return hostvideo_register_resources() < 0 ? -1 : 0; }

void video_release_platform_resources() { hostvideo_release_resources(); }
