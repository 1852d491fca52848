#include "storage/vdrive/vdriverel.h"

#include "core/log.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"

namespace {
log_channel rel_log = LOG_DEFAULT;
}

void rel_file_log_init() { rel_log = log_open_channel("VDriveREL"); }
int rel_file_open(vdrive *drive, vdrive_channel *channel, const dos_parse_record *, const uint8_t *, unsigned int)
{
    *channel = vdrive_channel{};
    vdrive_error_set(drive, 62, 0, 0);
    return 2;
}
int rel_file_seek(vdrive *, vdrive_channel *, int, int, int) { return 0; }
int rel_file_get(vdrive *, vdrive_channel *, uint8_t *) { return 2; }
int rel_file_put(vdrive *, vdrive_channel *, uint8_t) { return 2; }
void rel_file_next_record_on_listen(vdrive *, vdrive_channel *) {}
void rel_file_close(vdrive *, vdrive_channel *channel) { *channel = vdrive_channel{}; }
