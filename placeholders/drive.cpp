// Until the drive core exists: the units' state records and their GCR
// disks, with unit 8 holding a 1541, but no drive CPUs.
#include "services/drive.h"
#include "services/iecbus.h"

#include "drive/drive.h"
#include "drive/driveimage.h"
#include "drive/rotation.h"

namespace {
bool drive_core_ready = false;
}

void drive_create_contexts() { drive_states_create(); }
void drive_early_init() {}
void drive_shutdown()
{
    drive_states_free();
    drive_core_ready = false;
}
int drive_register_resources() { return 0; }
int drive_register_options() { return 0; }
void drive_free_resources() {}
int drive_init()
{
    if (drive_core_ready) {
        return 0;
    }
    driveimage_init();
    drive_states_open_logs();
    for (int unit = 0; unit < DRIVE_NUM; unit++) {
        drive_state *drive = drive_state_of(unit);
        if (drive != nullptr) {
            // The factory "Drive8Type".
            drive->type = unit == 0 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE;
        }
    }
    drive_states_setup_disks();
    for (int unit = 0; unit < DRIVE_NUM; unit++) {
        rotation_init_tables(0, unit);
    }
    drive_core_ready = true;
    return 0;
}
void drive_reset_all() {}
void drive_set_machine_clock_rate(int) {}
void drive_on_vsync() {}
void drive_prevent_clock_overflow(CLOCK) {}
void drive_set_ieee_virtual_devices(int) {}
mon_interface *drivecpu_get_monitor_interface(int) { return nullptr; }
void drive_bridge_set_eof_callback(void (*)()) {}
void drive_bridge_set_attention_callback(void (*)()) {}
int drive_has_parallel_cable(unsigned int) { return 0; }
void drivecpu_catch_up(unsigned int) {}
void drive_via1_signal_cb1(unsigned int) {}
