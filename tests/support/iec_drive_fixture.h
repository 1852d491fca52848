// The drive core with the serial-bus family and VIA2 in place: the drive
// keys registered at their factory values, PAL timing, the system-file
// search in a scratch folder that holds the DOS ROM files the test writes,
// and the core initialised, so that unit 8 is a 1541 running the test DOS
// (tests/roms/dos1541.s, 16 KB) unless the test writes other files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64iec.h"
#include "c64/chips/via.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/sysfile.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/drivesettings.h"
#include "core/zfile.h"
#include "drive/driveimage.h"
#include "services/drive.h"
#include "storage/diskimage/diskimage.h"
#include "support/scratch_files.h"

// A ROM image of bytes of its own (seed tells images apart); with a sum,
// its last bytes are changed until the bytes add up to it.
inline std::vector<uint8_t> rom_image(size_t size, unsigned seed, long sum = -1)
{
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; i++) {
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3 + seed);
    }
    if (sum >= 0) {
        long diff = sum;
        for (uint8_t b : image) {
            diff -= b;
        }
        for (size_t i = size; i-- > 0 && diff != 0;) {
            const long b = image[i];
            const long step = diff > 0 ? std::min(diff, 255 - b) : std::max(diff, -b);
            image[i] = static_cast<uint8_t>(b + step);
            diff -= step;
        }
    }
    return image;
}

class IecDrive : public ::testing::Test {
protected:
    static constexpr int PAL_CYCLES_PER_SECOND = 985248;

    void SetUp() override
    {
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        maincpu_clk = 0;
        drive_models_set_families(nullptr, nullptr, nullptr);
        dos = read_bytes(TAVO_BINARY_DIR "/tests/roms/dos1541.bin");
        ASSERT_EQ(dos.size(), 0x4000u) << "test ROMs not assembled";
        disk_image_init();
        sysfile_init("C64");
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(sysfile_register_resources(), 0);
        drive_create_contexts();
        ASSERT_EQ(drive_register_resources(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("Directory", dir_.path().string().c_str()), 0);
        drive_set_machine_clock_rate(PAL_CYCLES_PER_SECOND);
        drive_early_init();
        write_roms();
        init_result_ = drive_init();
    }
    void TearDown() override
    {
        while (!images_.empty()) {
            detach(images_.back().get());
        }
        drive_shutdown();
        drive_free_resources();
        resource_free_registry();
        sysfile_free_resources();
        sysfile_shutdown();
        zfile_shutdown();
        maincpu_clk = 0;
        log_.reset();
    }

    // The DOS ROM files in the search folder when the core starts.
    virtual void write_roms() { write_rom("dos1541", dos); }
    void write_rom(const std::string &name, const std::vector<uint8_t> &image)
    {
        write_bytes(dir_.file(name), image);
    }

    static drive_context *ctx(int index = 0) { return drive_contexts[index]; }
    static drive_state *unit(int index = 0) { return drive_contexts[index]->drive; }
    static uint8_t *ram(int index = 0) { return drive_contexts[index]->cpu_memory->ram; }
    static uint8_t read(uint16_t address, int index = 0)
    {
        return ctx(index)->cpu_memory->read_table[address >> 8](ctx(index), address);
    }
    static void store(uint16_t address, uint8_t value, int index = 0)
    {
        ctx(index)->cpu_memory->store_table[address >> 8](ctx(index), address, value);
    }
    static iec_bus_state *bus() { return iec_get_drive_port(); }

    // Runs unit `index` by n main cycles.
    static void run(CLOCK n, int index = 0)
    {
        maincpu_clk += n;
        drivecpu_catch_up(ctx(index), maincpu_clk);
    }
    // A type change through the unit's key.
    static int set_type(int type, int index = 0)
    {
        return resource_set_by_format("Drive%iType", type, 8 + index);
    }

    // A disk image file bound to the unit's GCR drive; NULL when refused.
    disk_image *attach(const std::string &file, int index = 0)
    {
        auto image = std::make_unique<disk_image>();
        disk_image_side_new(image.get());
        disk_image_set_file_name(image.get(), file.c_str());
        if (disk_image_attach_open(image.get()) != 0) {
            return nullptr;
        }
        if (driveimage_attach(image.get(), 8 + static_cast<unsigned int>(index)) != 0) {
            disk_image_detach_close(image.get());
            return nullptr;
        }
        images_.push_back(std::move(image));
        return images_.back().get();
    }
    // Takes the image from every unit it is bound to and closes it.
    void detach(disk_image *image)
    {
        for (int u = 0; u < DRIVE_NUM; u++) {
            if (unit(u)->image == image) {
                driveimage_detach(image, 8 + static_cast<unsigned int>(u));
            }
        }
        disk_image_detach_close(image);
        for (auto it = images_.begin(); it != images_.end(); ++it) {
            if (it->get() == image) {
                images_.erase(it);
                break;
            }
        }
    }

    // A command for a test DOS left in its mailbox (command, track, sector
    // and result from `mailbox` on), run until the DOS clears the command;
    // false when it takes more than two emulated seconds.
    static bool dos_command(uint16_t mailbox, uint8_t what, int track, int sector)
    {
        uint8_t *box = ram() + mailbox;
        box[1] = static_cast<uint8_t>(track);
        box[2] = static_cast<uint8_t>(sector);
        box[3] = 0xEE;
        box[0] = what;
        for (int i = 0; i < 200 && box[0] != 0; i++) {
            run(10000);
        }
        return box[0] == 0;
    }

    std::string log_text() { return log_->text(); }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    std::vector<uint8_t> dos;
    int init_result_ = 0;
    std::vector<std::unique_ptr<disk_image>> images_;
};
