/*
 * Gives a chip its own line-cache key, a pair of switches for that key and a canvas. Registration
 * builds a record with the key's name, value and raster, and passes the record's index as the
 * setter's parameter. The setter and raster_apply_video_cache carry the stored value on to the
 * raster. Release only cuts the link to the raster and keeps the record.
 */
#include "video/raster/raster_resources.h"

#include <memory>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/resources.h"
#include "video/canvas/canvas.h"
#include "video/raster/raster.h"

namespace {

constexpr int video_cache_factory = 1;

// Records outlive their raster: the key registry points at their names and
// values.
struct cache_key_record {
    raster *chip_raster;
    int video_cache;
    std::string name;
    resource_declaration table[2];
};
// Held by pointer so that growth of the vector moves no record: a move would change the address of
// video_cache and could change that of a short name's characters.
std::vector<std::unique_ptr<cache_key_record>> records;

struct option_record {
    std::string enable;
    std::string disable;
    std::string key;
    cmdline_option table[3];
};
std::vector<std::unique_ptr<option_record>> option_records;

}  // namespace

int raster_set_video_cache(int value, int param)
{
    if (param < 0 || static_cast<size_t>(param) >= records.size()) {
        return -1;
    }
    cache_key_record &rec = *records[param];
    // A negative value leaves the stored setting alone but still hands it to the raster again.
    if (value >= 0) {
        rec.video_cache = value;
    }
    if (rec.chip_raster != nullptr) {
        raster_enable_cache(rec.chip_raster, rec.video_cache);
    }
    return 0;
}

void raster_apply_video_cache(raster *r)
{
    for (auto &rec : records) {
        if (rec->chip_raster == r) {
            raster_enable_cache(r, rec->video_cache);
            return;
        }
    }
    raster_enable_cache(r, video_cache_factory);
}

int raster_register_chip_resources(const char *chip_prefix, raster *r, const video_chip_cap *cap)
{
    records.push_back(std::make_unique<cache_key_record>());
    cache_key_record &rec = *records.back();
    rec.chip_raster = r;
    rec.name = std::string(chip_prefix) + "VideoCache";
    // The new record is already the last one, so size() - 1 is its index: 0 for the first chip, 1
    // for the second. Records are not removed, so the index stays good.
    rec.table[0] = resource_int(rec.name.c_str(), video_cache_factory, &rec.video_cache,
                                raster_set_video_cache, static_cast<int>(records.size() - 1));
    rec.table[1] = RESOURCE_END;
    if (resource_register_table(rec.table) < 0) {
        return -1;
    }
    r->canvas = video_allocate_canvas();
    return video_register_chip_resources(chip_prefix, r, cap) < 0 ? -1 : 0;
}

int raster_register_chip_options(const char *chip_prefix, const video_chip_cap *cap)
{
    option_records.push_back(std::make_unique<option_record>());
    option_record &rec = *option_records.back();
    rec.enable = std::string("-") + chip_prefix + "vcache";
    rec.disable = std::string("+") + chip_prefix + "vcache";
    // With the prefix "VICII" the switches are -VICIIvcache and +VICIIvcache, and the key is
    // VICIIVideoCache. It must be spelled as in raster_register_chip_resources.
    rec.key = std::string(chip_prefix) + "VideoCache";
    rec.table[0] = cmdline_set(rec.enable.c_str(), rec.key.c_str(), 1, "Enable the video cache");
    rec.table[1] = cmdline_set(rec.disable.c_str(), rec.key.c_str(), 0, "Disable the video cache");
    rec.table[2] = CMDLINE_END;
    if (cmdline_register_table(rec.table) < 0) {
        return -1;
    }
    return video_register_chip_options(chip_prefix, cap) < 0 ? -1 : 0;
}

void raster_release_chip_resources(raster *r)
{
    for (auto &rec : records) {
        if (rec->chip_raster == r) {
            // From here on the setter only stores the value, and raster_apply_video_cache finds no
            // record for this raster and uses the factory value.
            rec->chip_raster = nullptr;
        }
    }
    if (r->canvas != nullptr) {
        video_release_chip_resources(r->canvas);
    }
}
