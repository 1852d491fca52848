// Rotation updates as the DOS's read loop makes them: the V flag tested
// every 3 drive cycles (BVC *), reading a formatted track in zone 3.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "drive/drive.h"
#include "drive/gcr.h"
#include "drive/rotation.h"

int main()
{
    drive_states_create();
    drive_states_open_logs();
    drive_state *drive = drive_state_of(0);
    drive->type = DRIVE_TYPE_1541;
    drive_states_setup_disks();
    rotation_init_tables(0, 0);

    // Track 1 with its 21 sectors, as a formatted disk has it.
    drive_move_head(2, drive);
    uint8_t block[GCR_DATA_BLOCK] = {0x07};
    for (unsigned int s = 0; s < 21; s++) {
        gcr_encode_sector(block, drive->gcr_track_data + s * 366, 1, s, 0x41, 0x42, 0);
    }
    rotation_reset(drive);
    rotation_set_speed_zone(3, 0);
    drive->read_write_mode = 1;
    drive->byte_ready_active = DRIVE_BYTE_READY_ACTIVE;

    constexpr unsigned long updates = 200000000;
    unsigned long bytes_ready = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned long i = 0; i < updates; i++) {
        drive_clocks[0] += 3;
        rotation_rotate_disk(drive);
        // The CPU takes the byte-ready latch with its V flag.
        bytes_ready += static_cast<unsigned long>(drive->byte_ready_edge);
        drive->byte_ready_edge = 0;
    }
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();

    std::printf("rotation: %.1f million updates per second (read mode, zone 3, every 3 cycles;"
                " %.2f ns each)\n",
                updates / seconds / 1e6, seconds * 1e9 / updates);
    std::printf("rotation: %lu bytes ready in %.0f revolutions\n", bytes_ready,
                updates * 3.0 / 200000.0);
    drive_states_free();
    return 0;
}
