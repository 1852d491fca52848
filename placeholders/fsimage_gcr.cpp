// Until the GCR codec exists: G64 images are recognised but their tracks and
// sectors cannot be read or written.
#include "storage/diskimage/fsimage_gcr.h"

#include "core/log.h"

namespace {
// Refuses track and sector access to GCR images: each call logs an error and returns -1 without
// touching the image. The messages share this channel, which stays LOG_DEFAULT until g64_init
// opens a named one.
log_channel gcr_log = LOG_DEFAULT;
}

int disk_image_read_gcr_image(disk_image *)
{
    log_print_error(gcr_log, "GCR track access is not available.");
    return -1;
}

int disk_image_read_raw_track(disk_image *, unsigned int, uint8_t *, unsigned int *)
{
    // Neither the buffer nor the length has been written at this point, so a caller must not use
    // them after -1.
    log_print_error(gcr_log, "GCR track access is not available.");
    return -1;
}

int disk_image_write_gcr_track(disk_image *, unsigned int, unsigned int, const uint8_t *,
                               const uint8_t *)
{
    log_print_error(gcr_log, "GCR track access is not available.");
    return -1;
}

int g64_read_sector(disk_image *, uint8_t *, unsigned int track, unsigned int)
{
    log_print_error(gcr_log, "Cannot read track %u from GCR image.", track);
    return -1;
}

int g64_write_sector(disk_image *, const uint8_t *, unsigned int track, unsigned int)
{
    log_print_error(gcr_log, "Cannot read track %u from GCR image.", track);
    return -1;
}

void g64_init()
{
    // LOG_DEFAULT doubles as the mark for a channel not opened yet, so a second call keeps the one
    // already open.
    if (gcr_log == LOG_DEFAULT) {
        gcr_log = log_open_channel("Filesystem Image GCR");
    }
}
