// The four drive units with their GCR stores as the drive core's init
// leaves them (unit 8 a 1541, the others without a drive), disk image files
// made by the test in a scratch folder, and images bound to the units.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "drive/drive.h"
#include "drive/driveimage.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "storage/diskimage/diskimage.h"
#include "support/scratch_files.h"

class DriveUnits : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk_image_init();
        driveimage_init();
        drive_states_create();
        drive_states_open_logs();
        for (int u = 0; u < DRIVE_NUM; u++) {
            drive_state_of(u)->type = u == 0 ? DRIVE_TYPE_1541 : DRIVE_TYPE_NONE;
        }
        drive_states_setup_disks();
        for (int u = 0; u < DRIVE_NUM; u++) {
            rotation_init_tables(0, u);
        }
    }
    void TearDown() override
    {
        for (unsigned int u = 0; u < images.size(); u++) {
            if (images[u] != nullptr) {
                close(u);
            }
        }
        drive_states_free();
        driveimage_set_extend_question(nullptr);
        zfile_shutdown();
    }

    static drive_state *unit(int index) { return drive_state_of(index); }

    // Opens a file as a disk image of the test (slot index); NULL when the
    // probe refuses it.
    disk_image *open(unsigned int index, const std::string &name, int write_protected = 0)
    {
        if (images.size() <= index) {
            images.resize(index + 1);
        }
        auto image = std::make_unique<disk_image>();
        image->write_protected = write_protected;
        disk_image_side_new(image.get());
        disk_image_set_file_name(image.get(), name.c_str());
        if (disk_image_attach_open(image.get()) != 0) {
            return nullptr;
        }
        images[index] = std::move(image);
        return images[index].get();
    }
    // Takes the image from every unit it is bound to, then closes it.
    void close(unsigned int index)
    {
        disk_image *image = images[index].get();
        for (int u = 0; u < DRIVE_NUM; u++) {
            if (unit(u) != nullptr && unit(u)->image == image) {
                driveimage_detach(image, 8 + static_cast<unsigned int>(u));
            }
        }
        disk_image_detach_close(image);
        images[index].reset();
    }

    ScratchDir dir;
    std::vector<std::unique_ptr<disk_image>> images;
};

// A 35-track D64 whose every sector holds bytes of its own, with the disk
// ID $41 $42 in the BAM, optionally with one error byte per block.
inline std::vector<uint8_t> patterned_d64(bool with_errors = false, int tracks = 35)
{
    int blocks = 0;
    for (int t = 1; t <= tracks; t++) {
        blocks += static_cast<int>(disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, unsigned(t)));
    }
    std::vector<uint8_t> f(size_t(blocks) * (with_errors ? 257 : 256), 0);
    for (int b = 0; b < blocks; b++) {
        for (int i = 0; i < 256; i++) {
            f[size_t(b) * 256 + size_t(i)] = static_cast<uint8_t>(b * 7 + i * 13 + (b >> 8) + 1);
        }
    }
    f[357 * 256 + 162] = 0x41;
    f[357 * 256 + 163] = 0x42;
    return f;
}
