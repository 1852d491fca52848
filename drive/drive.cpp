#include "drive/drive.h"

#include <string>

#include "core/lib.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "storage/diskimage/diskimage.h"

namespace {

drive_state *states[DRIVE_NUM];

constexpr int FIRST_UNIT = 8;
constexpr int HALF_TRACK_18 = 36;

}  // namespace

CLOCK drive_clocks[DRIVE_NUM];

void drive_states_create()
{
    for (int i = 0; i < DRIVE_NUM; i++) {
        if (states[i] != nullptr) {
            continue;
        }
        auto *drive = static_cast<drive_state *>(mem_alloc_zeroed(1, sizeof(drive_state)));
        drive->index = i;
        drive->clock = &drive_clocks[i];
        drive->log = LOG_DEFAULT;
        states[i] = drive;
    }
}

void drive_states_free()
{
    for (drive_state *&drive : states) {
        if (drive == nullptr) {
            continue;
        }
        // An image still bound must not keep a pointer into the freed store.
        if (drive->image != nullptr && drive->image->gcr_store == drive->gcr) {
            drive->image->gcr_store = nullptr;
        }
        gcr_image_free(drive->gcr);
        mem_free(drive);
        drive = nullptr;
    }
}

drive_state *drive_state_of(int index)
{
    return index >= 0 && index < DRIVE_NUM ? states[index] : nullptr;
}

void drive_states_open_logs()
{
    for (drive_state *drive : states) {
        if (drive == nullptr) {
            continue;
        }
        const std::string name = str_format("Drive %i", drive->index + FIRST_UNIT);
        drive->log = log_open_channel(name.c_str());
        drive_clocks[drive->index] = 0;
        drive->clock = &drive_clocks[drive->index];
    }
}

void drive_states_setup_disks()
{
    for (drive_state *drive : states) {
        if (drive == nullptr) {
            continue;
        }
        if (drive->gcr == nullptr) {
            drive->gcr = gcr_image_new();
        }
        drive->gcr_track_data = drive->gcr->track_data[0];
        drive->byte_ready_level = 1;
        drive->byte_ready_edge = 1;
        drive->gcr_dirty_track = 0;
        drive->gcr_write_value = 0x55;
        drive->gcr_track_size = 0;
        drive->attach_clock = 0;
        drive->detach_clock = 0;
        drive->attach_detach_clock = 0;
        drive->old_led_status = 0;
        drive->old_half_track = 0;
        drive->side = 0;
        drive->gcr_image_loaded = 0;
        drive->read_only = 0;
        drive->clock_frequency = 1;
        rotation_reset(drive);
        gcr_set_zones_single_sided(drive);
        drive_move_head(HALF_TRACK_18, drive);
    }
}
