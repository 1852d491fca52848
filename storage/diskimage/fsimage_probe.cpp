/*
 * Finds out which format a disk image file has and sets the image's format and track count to
 * match. Formats without a signature are told by the exact file length, and these come first; G64
 * and QDI are told by their headers. A probe that fails may already have set format and track
 * count, so both mean something only after fsimage_probe has returned 0. On the way, a D64 file's
 * error table and, where the image has a GCR store, the tracks of a G64 file are loaded too.
 */
#include "storage/diskimage/fsimage_probe.h"

#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/util.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage.h"
#include "storage/diskimage/fsimage_gcr.h"

namespace {

log_channel probe_log = LOG_DEFAULT;

constexpr uint8_t QDI_MAGIC[4] = {0x43, 0x15, 0x41, 0x64};
constexpr int QDI_MAX_TRACKS = 42;
constexpr int G64_MIN_HALF_TRACKS = 70;
constexpr int G64_MAX_HALF_TRACKS = 84;
constexpr unsigned int G64_TRACK_SIZE = 7928;

// A format told by its size alone, counted in blocks of 256 bytes.
struct fixed_format {
    unsigned int type;
    const char *name;
    int tracks;
    long blocks;       // exactly this many make the format
    long block_limit;  // counting stops past this many
    const char *too_large;
};

constexpr fixed_format fixed_formats[] = {
    {DISK_IMAGE_TYPE_D67, "D67", 35, 690, 690, "Disk image too large"},
    {DISK_IMAGE_TYPE_D71, "D71", 70, 1366, 1372, "Disk image too large."},
    {DISK_IMAGE_TYPE_D81, "D81", 80, 3200, 3213, "Disk image too large."},
    {DISK_IMAGE_TYPE_D80, "D80", 77, 2083, 2089, "Disk image too large."},
    {DISK_IMAGE_TYPE_D82, "D82", 154, 4166, 4172, "Disk image too large."},
};

// Needs file_side to be set, which fsimage_probe checks before it calls a probe.
FILE *stream_of(disk_image *image) { return image->file_side->stream; }

void log_recognised(const disk_image *image, const char *format_name)
{
    log_print_message(probe_log, "%s disk image recognised: %s, %d tracks%s", format_name,
                      image->file_side->file_name.c_str(), image->track_count,
                      image->write_protected ? " (read only)." : ".");
}

// Reads exactly `count` bytes from the start; false on a short read.
bool read_from_start(FILE *stream, long count)
{
    if (fseek(stream, 0, SEEK_SET) != 0) {
        return false;
    }
    uint8_t chunk[4096];
    while (count > 0) {
        const size_t want = count < long(sizeof chunk) ? size_t(count) : sizeof chunk;
        if (fread(chunk, 1, want, stream) != want) {
            return false;
        }
        count -= long(want);
    }
    return true;
}

// Tries each track count from 35 to 42. 35 tracks have 683 blocks and each further track adds 17,
// so 40 tracks have 768. A file may end with an error table of one byte a block, which makes it
// 257 bytes a block: 35 tracks are 174848 bytes without the table and 175531 with it.
bool probe_d64(disk_image *image)
{
    FILE *stream = stream_of(image);
    const long length = file_length(stream);
    for (int tracks = 35; tracks <= 42; tracks++) {
        const long blocks = 683 + 17 * (tracks - 35);
        const bool with_errors = length == blocks * 257;
        if (length != blocks * 256 && !with_errors) {
            continue;
        }

        if (!read_from_start(stream, length)) {
            log_print_error(probe_log, "Cannot read D64 image.");
            return false;
        }
        image->format = DISK_IMAGE_TYPE_D64;
        image->track_count = tracks;
        if (with_errors) {
            // The buffer has the largest size whatever the track count, and make_unique zeroes it,
            // so entries past this file's blocks read as 0.
            image->error_bytes = std::make_unique<uint8_t[]>(DISK_IMAGE_MAX_ERROR_BYTES);
            if (fseek(stream, blocks * 256, SEEK_SET) != 0 ||
                fread(image->error_bytes.get(), 1, size_t(blocks), stream) != size_t(blocks)) {
                // A half-read table must not colour the reads of whatever
                // format recognises the file next.
                image->error_bytes.reset();
                return false;
            }
        }
        log_recognised(image, "D64");
        return true;
    }
    return false;
}

// The length must match to the byte, so a file with anything added is turned down before a block
// is read. The blocks are then read through to show that they can be.
bool probe_fixed(disk_image *image, const fixed_format &f)
{
    FILE *stream = stream_of(image);
    if (file_length(stream) != f.blocks * 256) {
        return false;
    }
    image->format = f.type;
    image->track_count = f.tracks;
    if (fseek(stream, 0, SEEK_SET) != 0) {
        return false;
    }
    long count = 0;
    uint8_t block[256];
    while (fread(block, 1, sizeof block, stream) == sizeof block) {
        count++;
        if (count > f.block_limit) {
            log_print_error(probe_log, "%s", f.too_large);
            break;
        }
    }
    if (count < f.blocks) {
        // Blocks count from 0 here, so the number of blocks read is also the number of the one
        // that failed.
        log_print_error(probe_log, "Cannot read block %d.", static_cast<int>(count));
        return false;
    }
    if (count != f.blocks) {
        return false;
    }
    log_recognised(image, f.name);
    return true;
}

// The checks run from the signature in bytes 0-7 to the version in byte 8, the half track count in
// byte 9 and the track size in bytes 10-11, low byte first: F8 1E is 7928. A file without the
// signature is passed over silently; one that has it gets a message saying what is wrong.
bool probe_g64(disk_image *image)
{
    FILE *stream = stream_of(image);
    uint8_t header[32];
    if (fseek(stream, 0, SEEK_SET) != 0 ||
        fread(header, 1, sizeof header, stream) != sizeof header) {
        log_print_error(probe_log, "Cannot read image header.");
        return false;
    }
    if (std::memcmp(header, "GCR-1541", 8) != 0) {
        return false;
    }
    if (header[8] != 0) {
        log_print_error(probe_log, "Import GCR: Unknown GCR image version %i.", header[8]);
        return false;
    }
    // The upper limit matches the 84 entries that the G64 reader has room for.
    if (header[9] < G64_MIN_HALF_TRACKS || header[9] > G64_MAX_HALF_TRACKS) {
        log_print_error(probe_log, "Import GCR: Invalid number of tracks (%i).", header[9]);
        return false;
    }
    const unsigned int track_size = header[10] | header[11] << 8;
    if (track_size != G64_TRACK_SIZE) {
        log_print_error(probe_log, "Import GCR: Invalid track field number %i.",
                        static_cast<int>(track_size));
        return false;
    }
    // 70 half tracks make 35 tracks and 84 make 42; an odd count rounds down.
    image->track_count = header[9] / 2;
    image->format = DISK_IMAGE_TYPE_G64;
    log_recognised(image, "GCR");
    // Without a store nothing is loaded, and sectors are later read from the file track by track.
    if (image->gcr_store != nullptr && disk_image_read_gcr_image(image) < 0) {
        return false;
    }
    return true;
}

// Byte 7 is the track count. A mismatch is not logged, as this is the last format tried.
bool probe_qdi(disk_image *image)
{
    FILE *stream = stream_of(image);
    uint8_t header[64];
    if (fseek(stream, 0, SEEK_SET) != 0 ||
        fread(header, 1, sizeof header, stream) != sizeof header) {
        return false;
    }
    if (std::memcmp(header, QDI_MAGIC, sizeof QDI_MAGIC) != 0 || header[7] > QDI_MAX_TRACKS) {
        return false;
    }
    image->format = DISK_IMAGE_TYPE_QDI;
    image->track_count = header[7];
    log_recognised(image, "QDI");
    return true;
}

}  // namespace

void disk_image_probe_init()
{
    if (probe_log == LOG_DEFAULT) {
        probe_log = log_open_channel("Filesystem Image Probe");
    }
}

// The order matters: a file whose length fits one of the sized formats is taken as that format,
// and its header is never looked at.
int fsimage_probe(disk_image *image)
{
    if (image->file_side == nullptr || image->file_side->stream == nullptr) {
        return -1;
    }
    if (probe_d64(image)) {
        return 0;
    }
    for (const auto &f : fixed_formats) {
        if (probe_fixed(image, f)) {
            return 0;
        }
    }
    if (probe_g64(image) || probe_qdi(image)) {
        return 0;
    }
    return -1;
}
