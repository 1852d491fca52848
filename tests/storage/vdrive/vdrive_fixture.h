// A virtual drive on a disk image made by the test, with helpers that talk
// to it through the drive's bus callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/zfile.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdriveiec.h"
#include "support/scratch_files.h"

// Units are numbered from 8 in the order they are opened, and TearDown closes those a test leaves
// open.
class VDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk_image_init();
        vdrive_init();
    }
    void TearDown() override
    {
        for (auto &u : units) {
            // The images are closed before zfile_shutdown, while the file layer they were opened
            // through is still up.
            close_unit(u);
        }
        zfile_shutdown();
    }

    // Both objects live on the heap, so the vdrive pointers handed to tests stay valid when the
    // vector grows and moves its records.
    struct unit_record {
        std::unique_ptr<disk_image> image;
        std::unique_ptr<vdrive> drive;
    };

    // A new formatted image of `type` on a new drive; the drive.
    vdrive *make_drive(unsigned int type = DISK_IMAGE_TYPE_D64, const char *format = "N:TEST,AB",
                       const std::string &file = "disk.img")
    {
        const std::string path = (dir.path() / file).string();
        EXPECT_EQ(disk_image_new_file(path.c_str(), type), 0);
        vdrive *d = open_drive(path, 0);
        // A null format leaves the new image unformatted. Otherwise the power-on message is read
        // away first, and the format must answer with code 0.
        if (d != nullptr && format != nullptr) {
            clear_power_on(d);
            EXPECT_EQ(command(d, format), 0);
        }
        return d;
    }

    // The image is opened before the drive is set up and bound to it. A failure returns null and
    // adds no unit, so the next call gets the same number.
    vdrive *open_drive(const std::string &path, int read_only)
    {
        unit_record u;
        u.image = std::make_unique<disk_image>();
        u.image->write_protected = read_only;
        disk_image_side_new(u.image.get());
        disk_image_set_file_name(u.image.get(), path.c_str());
        if (disk_image_attach_open(u.image.get()) != 0) {
            return nullptr;
        }
        u.drive = std::make_unique<vdrive>();
        // The first unit is 8, the next 9. Closed units stay in the vector, so their numbers are
        // not used again.
        vdrive_setup(u.drive.get(), 8 + static_cast<unsigned int>(units.size()));
        if (vdrive_bind_image(u.image.get(), u.drive->unit, u.drive.get()) != 0) {
            return nullptr;
        }
        units.push_back(std::move(u));
        return units.back().drive.get();
    }

    // The drive lets go of the image before the image is closed and either is freed. Both pointers
    // are null afterwards, so TearDown passes over a unit the test has already closed.
    void close_unit(unit_record &u)
    {
        if (u.drive != nullptr && u.image != nullptr) {
            vdrive_unbind_image(u.image.get(), u.drive->unit, u.drive.get());
            disk_image_detach_close(u.image.get());
        }
        u.drive.reset();
        u.image.reset();
    }

    void clear_power_on(vdrive *d) { reply(d); }

    // The length goes along with the name, so the name may contain zero bytes.
    static int open(vdrive *d, const std::string &name, unsigned int sa)
    {
        return vdrive_open_channel(d, reinterpret_cast<const uint8_t *>(name.data()),
                                   static_cast<unsigned int>(name.size()), sa);
    }

    // Sends a command on channel 15 as the serial layer does; its DOS code
    // as the reply shows it.
    static int command(vdrive *d, const std::string &text)
    {
        for (char c : text) {
            vdrive_write_channel(d, static_cast<uint8_t>(c), 15);
        }
        // The flush ends the command and makes the drive carry it out. The first two characters of
        // the reply are the code: "00" gives 0, "26" gives 26.
        vdrive_flush_channel(d, 15);
        return std::stoi(peek_reply(d).substr(0, 2));
    }

    // The reply text without consuming it.
    static std::string peek_reply(vdrive *d)
    {
        const vdrive_channel &c = d->channels[15];
        // `end` is the index of the last byte, not a length, hence the + 1.
        return std::string(c.data.begin(), c.data.begin() + c.end + 1);
    }

    // Reads channel 15 up to the byte with status 64, then one byte more,
    // which clears the error latch.
    static std::string reply(vdrive *d)
    {
        std::string text = reply_only(d);
        uint8_t b = 0;
        vdrive_read_channel(d, &b, 15);
        return text;
    }

    static std::string reply_only(vdrive *d)
    {
        std::string text;
        // The limit stops a drive that never sends status 64 from hanging the test. The byte that
        // carries the status belongs to the text.
        for (int i = 0; i < 300; ++i) {
            uint8_t b = 0;
            const int st = vdrive_read_channel(d, &b, 15);
            text += static_cast<char>(b);
            if (st & 0x40) {
                break;
            }
        }
        return text;
    }

    // All bytes of a channel up to status 64 (included), and that status.
    static std::vector<uint8_t> read_all(vdrive *d, unsigned int sa, int *last_status = nullptr)
    {
        std::vector<uint8_t> out;
        for (int i = 0; i < 1 << 20; ++i) {
            uint8_t b = 0;
            const int st = vdrive_read_channel(d, &b, sa);
            // With bit 1 set there was no byte to read, so `b` is dropped; with status 64 the byte
            // is valid and is kept. If the loop runs out, last_status is not written.
            if (st & 2) {
                if (last_status) {
                    *last_status = st;
                }
                break;
            }
            out.push_back(b);
            if (st & 0x40) {
                if (last_status) {
                    *last_status = st;
                }
                break;
            }
        }
        return out;
    }

    static int save(vdrive *d, const std::string &name, const std::vector<uint8_t> &data,
                    unsigned int sa = 1)
    {
        int st = open(d, name, sa);
        if (st != 0) {
            return st;
        }
        for (uint8_t b : data) {
            st = vdrive_write_channel(d, b, sa);
            if (st != 0) {
                break;
            }
        }
        // The channel is closed even after a failed write, but the write's status is the one
        // returned, since it came first.
        const int closed = vdrive_close_channel(d, sa);
        return st != 0 ? st : closed;
    }

    static std::vector<uint8_t> load(vdrive *d, const std::string &name, int *status = nullptr)
    {
        // A failed open gives an empty vector and leaves *status alone, so a caller that must tell
        // this from an empty file presets it.
        if (open(d, name, 0) != 0) {
            return {};
        }
        auto data = read_all(d, 0, status);
        vdrive_close_channel(d, 0);
        return data;
    }

    static std::vector<uint8_t> pattern(size_t n, int seed = 1)
    {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) {
            // The values run 1, 8, 15 and so on, modulo 256, and repeat only after 256 bytes. A
            // sector holds 254, so the second begins with 243 and swapped sectors show up.
            v[i] = static_cast<uint8_t>(i * 7 + seed);
        }
        return v;
    }

    // Declared before `units` and so destroyed after it: the directory outlives the images whose
    // files it holds.
    ScratchDir dir;
    std::vector<unit_record> units;
};
