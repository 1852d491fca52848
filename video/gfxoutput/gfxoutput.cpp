/*
 * Keeps the registered screenshot and recording drivers in a list, in registration order, with one
 * shared cursor for walking it. Setup empties the list and has the driver modules set themselves
 * up, adding their records through graphics_output_add_driver. The list stores bare pointers, so a
 * record must outlive its entry.
 */
#include "video/gfxoutput/gfxoutput.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "video/gfxoutput/bmpdrv.h"
#include "video/gfxoutput/ffmpegdrv.h"
#include "video/gfxoutput/pngdrv.h"

namespace {

std::vector<graphics_output_driver *> drivers;
size_t cursor = 0;
log_channel gfxoutput_log = LOG_DEFAULT;

}  // namespace

int graphics_output_setup()
{
    // Emptied first, so that a second setup does not list the PNG driver twice.
    drivers.clear();
    cursor = 0;
    bmpdrv_setup();
    pngdrv_setup();
    ffmpegdrv_init();
    return 0;
}

void graphics_output_add_driver(graphics_output_driver *driver) { drivers.push_back(driver); }

void graphics_output_open_log() { gfxoutput_log = log_open_channel("Graphics Output"); }

void graphics_output_teardown()
{
    ffmpegdrv_shutdown();
    drivers.clear();
    cursor = 0;
}

int graphics_output_count_drivers() { return static_cast<int>(drivers.size()); }

graphics_output_driver *graphics_output_first_driver()
{
    cursor = 0;
    return drivers.empty() ? nullptr : drivers[0];
}

graphics_output_driver *graphics_output_next_driver()
{
    // With three drivers the calls after the first give entries 1 and 2; then the cursor goes to 3
    // and further calls keep returning NULL.
    if (cursor + 1 >= drivers.size()) {
        cursor = drivers.size();
        return nullptr;
    }
    return drivers[++cursor];
}

graphics_output_driver *graphics_output_find_driver(const char *name)
{
    for (graphics_output_driver *d : drivers) {
        if (std::strcmp(d->name, name) == 0 || std::strcmp(d->displayname, name) == 0) {
            return d;
        }
    }
    log_print_error(gfxoutput_log, "Requested graphics output driver %s not found.", name);
    return nullptr;
}

int graphics_output_register_resources() { return ffmpegdrv_register_resources(); }

int graphics_output_register_options() { return ffmpegdrv_register_options(); }

std::string graphics_output_file_path(const char *file_name, const char *extension)
{
    std::string path = file_name;
    std::string suffix = std::string(".") + extension;
    // A name shorter than the suffix cannot end with it, and the test keeps the index below from
    // wrapping. "a.PNG" stays as it is for "png".
    bool has = path.size() >= suffix.size();
    for (size_t i = 0; has && i < suffix.size(); i++) {
        unsigned char a = static_cast<unsigned char>(path[path.size() - suffix.size() + i]);
        unsigned char b = static_cast<unsigned char>(suffix[i]);
        has = std::tolower(a) == std::tolower(b);
    }
    if (!has) {
        path += suffix;
    }
    return path;
}
