// The per-chip line-cache key ("<prefix>VideoCache") and its options, which
// also allocate the chip's canvas and register its video keys and options.
#pragma once

struct raster;
struct video_chip_cap;

int raster_register_chip_resources(const char *chip_prefix, raster *raster,
                                   const video_chip_cap *cap);
int raster_register_chip_options(const char *chip_prefix, const video_chip_cap *cap);
void raster_release_chip_resources(raster *raster);
// Setter of the cache key; param names the chip's key record.
int raster_set_video_cache(int value, int param);
// Puts the raster's cache key value in force; the factory value (on) while
// the chip's keys are not registered.
void raster_apply_video_cache(raster *raster);
