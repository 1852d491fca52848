// Feeds G64 files to the probe, the load into a unit's GCR store, sector
// and track access, the drive's write-back and the disk turning under the
// head. Each input patches a well-formed G64 (three formatted tracks, one
// with a zone map), so that headers, offsets, lengths and maps are all in
// reach: a first byte of flags, eight track and sector pairs, then patches
// of [position high, position low, length, bytes].
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/zfile.h"
#include "drive/drive.h"
#include "drive/driveimage.h"
#include "drive/gcr.h"
#include "drive/rotation.h"
#include "services/drive.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_gcr.h"
#include "fuzz/fuzz_scratch.h"

namespace {

// The well-formed image is built once and copied for each input, which patches the copy, writes it
// here and opens it as a disk image. Eight operations then work on the open image, and when it is
// also attached to unit 8 some go through the drive's head and rotation code. The drive state is
// shared by all inputs and set up once, before the first.
std::string scratch;
std::vector<uint8_t> base;

constexpr int HALF_TRACKS = 84;
// A 12-byte header, then two tables of 84 four-byte entries, track offsets and speeds, so the
// first track record starts at 684.
constexpr size_t FIRST_RECORD = 12 + 8 * HALF_TRACKS;
// The flags byte and eight track and sector pairs; patches start after these 17 bytes.
constexpr size_t HEADER_BYTES = 1 + 16;

// Stores the low byte first, so 0x1234 becomes 34 12 00 00. The four bytes must already exist in
// the vector.
void put_le32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        f[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// Tracks 1, 18 and 35 formatted; track 18's zones come from a map.
std::vector<uint8_t> make_base()
{
    std::vector<uint8_t> f = {'G', 'C', 'R', '-', '1', '5', '4', '1', 0, HALF_TRACKS, 0xF8, 0x1E};
    f.resize(FIRST_RECORD, 0);
    for (unsigned int track : {1u, 18u, 35u}) {
        const unsigned int zone = disk_image_speed_zone_1541(track - 1);
        const unsigned int length = gcr_zone_sizes[zone];
        // Taken before the record is appended, so the current size is where it will start. The
        // tables count half tracks, hence 8 bytes per full track: track 18 has its entry at 148.
        put_le32(f, 12 + 8 * (track - 1), uint32_t(f.size()));
        // The record keeps a full track's room whatever its length says; bytes that no sector
        // covers stay 0x55.
        std::vector<uint8_t> record(2 + GCR_TRACK_BYTES, 0x55);
        record[0] = uint8_t(length);
        record[1] = uint8_t(length >> 8);
        for (unsigned int s = 0; s < disk_image_sectors_of_track(DISK_IMAGE_TYPE_D64, track); s++) {
            uint8_t block[GCR_DATA_BLOCK] = {0x07};
            for (int i = 1; i <= 256; i++) {
                block[i] = uint8_t(track + s + unsigned(i));
                // The data block's checksum is the XOR of its 256 data bytes, kept right after
                // them.
                block[257] ^= block[i];
            }
            gcr_encode_sector(block, record.data() + 2 + s * GCR_SECTOR_BYTES, track, s, 0x41, 0x42,
                              0);
        }
        f.insert(f.end(), record.begin(), record.end());
        const size_t speed = 12 + 4 * HALF_TRACKS + 8 * (track - 1);
        // A speed entry is either a zone from 0 to 3 or the file offset of a map with two bits per
        // track byte. Multiplying by 0x55 repeats the zone in all four bit pairs, so zone 2 gives
        // 0xAA, and the length is rounded up to whole map bytes.
        if (track == 18) {
            put_le32(f, speed, uint32_t(f.size()));
            f.insert(f.end(), (length + 3) / 4, uint8_t(zone * 0x55));
        } else {
            put_le32(f, speed, zone);
        }
    }
    return f;
}

drive_state *unit8() { return drive_state_of(0); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("g64");
    disk_image_init();
    driveimage_init();
    drive_states_create();
    drive_states_open_logs();
    unit8()->type = DRIVE_TYPE_1541;
    drive_states_setup_disks();
    rotation_init_tables(0, 0);
    base = make_base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HEADER_BYTES) {
        return 0;
    }
    const uint8_t flags = data[0];
    std::vector<uint8_t> file = base;
    for (size_t i = HEADER_BYTES; i + 3 <= size;) {
        // The position wraps at the file size, so each patch starts inside the file. The bytes 00
        // 09 01 2A, for example, set the half-track count at offset 9 to 42. Patch bytes that run
        // past the end are consumed but dropped.
        const size_t at = (size_t(data[i]) << 8 | data[i + 1]) % file.size();
        const size_t length = data[i + 2];
        i += 3;
        for (size_t k = 0; k < length && i < size; k++, i++) {
            if (at + k < file.size()) {
                file[at + k] = data[i];
            }
        }
    }
    // Cuts the file at half its size plus up to 16320 bytes, so tables may point past the end. If
    // the sum exceeds the old size, resize pads with zeros instead.
    if (flags & 0x80) {
        file.resize(file.size() / 2 + data[1] * 64);
    }
    const std::string name = scratch + "/image.g64";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    {
        disk_image image;
        image.write_protected = flags & 1;
        image.gcr_store = (flags & 2) ? unit8()->gcr : nullptr;
        disk_image_side_new(&image);
        disk_image_set_file_name(&image, name.c_str());
        if (disk_image_attach_open(&image) == 0) {
            // The unit's store is lent only to the open; the attach and what follows start with it
            // cleared.
            image.gcr_store = nullptr;
            const bool bound = (flags & 4) && driveimage_attach(&image, 8) == 0;
            for (size_t i = 0; i < 8; i++) {
                // The ranges, 0 to 49 and 0 to 23, go beyond the formatted tracks and their
                // sectors on purpose of reaching the range checks.
                const unsigned int track = data[1 + 2 * i] % 50;
                const unsigned int sector = data[2 + 2 * i] % 24;
                uint8_t sector_bytes[256] = {};
                uint8_t track_bytes[GCR_TRACK_BYTES];
                unsigned int length = 0;
                // Bits 3 and 4 of the flags pick the first operation and i moves on from there, so
                // each of the four comes up twice in the eight rounds.
                switch (((flags >> 3) + i) & 3) {
                case 0:
                    disk_image_get_sector(&image, sector_bytes, track, sector);
                    break;
                case 1:
                    disk_image_put_sector(&image, sector_bytes, track, sector);
                    break;
                case 2:
                    // The buffer has no initial value, so it is written back only after a
                    // successful read.
                    if (disk_image_read_raw_track(&image, track, track_bytes, &length) == 0) {
                        disk_image_write_gcr_track(
                            &image, track, length,
                            bound ? &unit8()->gcr->speed_zone[0][0] : nullptr, track_bytes);
                    }
                    break;
                default:
                    if (bound) {
                        // The drive writes on the track under the head, which
                        // goes back to the file when the head leaves it.
                        drive_state *d = unit8();
                        // Heads move in half tracks: track 18 with an odd sector value gives 37.
                        drive_move_head(int(2 * track + (sector & 1)), d);
                        d->byte_ready_active = DRIVE_BYTE_READY_ACTIVE;
                        d->read_write_mode = sector & 2;
                        rotation_change_mode(0);
                        // Time must pass before the rotation call, or the disk has no distance to
                        // turn: from 1000 cycles for sector 0 up to 70000 for 23.
                        drive_clocks[0] += 1000 + sector * 3000;
                        rotation_rotate_disk(d);
                        rotation_sync_test(d);
                        rotation_update_read_byte(d);
                        // Two half tracks, so one full track in or out.
                        drive_step_head(sector & 4 ? 2 : -2, d);
                    }
                    break;
                }
            }
            // Detached while the image is still open, so that the drive lets go of it before the
            // file closes.
            driveimage_detach(&image, 8);
            disk_image_detach_close(&image);
        }
    }
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
