// The serial-bus drive core with units 8 and 9 as a 1581 and a 1571 (both
// running the test DOS, whose 16 KB fill both halves of their 32 KB ROMs),
// the drive clocks well away from 0, and D81 images bound the way the
// attach layer binds them: to the unit's GCR drive where it takes them and
// to the WD1770.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drive/iec/wd1770.h"
#include "support/iec_drive_fixture.h"

constexpr int D81_TRACKS = 80;
constexpr int D81_SECTORS = 40;

// Byte i of image sector (track, sector) of a patterned D81.
inline uint8_t d81_byte(int track, int sector, int i)
{
    const int block = (track - 1) * D81_SECTORS + sector;
    return static_cast<uint8_t>(block * 7 + i * 13 + (block >> 8) + 1);
}

inline std::vector<uint8_t> patterned_d81()
{
    std::vector<uint8_t> f(size_t(D81_TRACKS) * D81_SECTORS * 256);
    for (int t = 1; t <= D81_TRACKS; t++) {
        for (int s = 0; s < D81_SECTORS; s++) {
            for (int i = 0; i < 256; i++) {
                f[(size_t((t - 1) * D81_SECTORS + s)) * 256 + size_t(i)] = d81_byte(t, s, i);
            }
        }
    }
    return f;
}

// Image sector (track, sector) of a D81 file's bytes.
inline std::vector<uint8_t> d81_sector(const std::vector<uint8_t> &file, int track, int sector)
{
    const auto at = static_cast<long>((track - 1) * D81_SECTORS + sector) * 256;
    return {file.begin() + at, file.begin() + at + 256};
}

class D81Drive : public IecDrive {
protected:
    static constexpr int UNIT_1581 = 0;
    static constexpr int UNIT_1571 = 1;
    // Where the WD1770's registers lie.
    static constexpr uint16_t WD_1581 = 0x6000;
    static constexpr uint16_t WD_1571 = 0x2000;

    void write_roms() override
    {
        write_rom("dos1541", dos);
        std::vector<uint8_t> both = dos;
        both.insert(both.end(), dos.begin(), dos.end());
        write_rom("dos1571", both);
        write_rom("dos1581", both);
    }
    void SetUp() override
    {
        IecDrive::SetUp();
        ASSERT_EQ(init_result_, 0) << log_text();
        ASSERT_EQ(set_type(DRIVE_TYPE_1581, UNIT_1581), 0) << log_text();
        ASSERT_EQ(set_type(DRIVE_TYPE_1571, UNIT_1571), 0) << log_text();
        for (int u = 0; u < DRIVE_NUM; u++) {
            *ctx(u)->clock = 100000;
        }
    }
    void TearDown() override
    {
        while (!d81s_.empty()) {
            eject(d81s_.back().get());
        }
        IecDrive::TearDown();
    }

    std::string d81_file(const std::string &name = "disk.d81")
    {
        const std::string file = dir_.file(name);
        write_bytes(file, patterned_d81());
        return file;
    }
    // Binds a D81 file to the unit; NULL when the WD1770 refuses it.
    disk_image *insert(const std::string &file, int index, bool read_only = false)
    {
        auto image = std::make_unique<disk_image>();
        image->write_protected = read_only ? 1 : 0;
        disk_image_side_new(image.get());
        disk_image_set_file_name(image.get(), file.c_str());
        if (disk_image_attach_open(image.get()) != 0) {
            return nullptr;
        }
        const unsigned int unit_number = 8 + static_cast<unsigned int>(index);
        driveimage_attach(image.get(), unit_number);
        if (wd1770_attach_image(image.get(), unit_number) != 0) {
            if (unit(index)->image == image.get()) {
                driveimage_detach(image.get(), unit_number);
            }
            disk_image_detach_close(image.get());
            return nullptr;
        }
        d81s_.push_back(std::move(image));
        bound_to_.push_back(index);
        return d81s_.back().get();
    }
    void eject(disk_image *image)
    {
        for (size_t i = 0; i < d81s_.size(); i++) {
            if (d81s_[i].get() != image) {
                continue;
            }
            const unsigned int unit_number = 8 + static_cast<unsigned int>(bound_to_[i]);
            wd1770_detach_image(image, unit_number);
            if (unit(bound_to_[i])->image == image) {
                driveimage_detach(image, unit_number);
            }
            disk_image_detach_close(image);
            d81s_.erase(d81s_.begin() + static_cast<long>(i));
            bound_to_.erase(bound_to_.begin() + static_cast<long>(i));
            return;
        }
    }
    static void advance(CLOCK cycles, int index = UNIT_1581) { *ctx(index)->clock += cycles; }

    std::vector<std::unique_ptr<disk_image>> d81s_;
    std::vector<int> bound_to_;
};
