/*
 * Translates the tracks and sectors of the supported disk formats into linear block numbers, and
 * hands open, close, read and write requests to whatever backs the image. The choice rests on
 * device_kind: a file image goes on to the fsimage functions through its file_side record, while a
 * real drive is read over the serial bus and refuses writes. For a file image the name is set
 * first, then come the open, the sector accesses and the close, and the file side may be freed
 * after that. The geometry functions need no attached image, so image creation uses them too.
 */
#include "storage/diskimage/diskimage.h"

#include <array>

#include "core/zfile.h"
#include "storage/diskimage/fsimage.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/diskimage/fsimage_gcr.h"
#include "storage/diskimage/fsimage_probe.h"
#include "storage/serial/serialbus.h"

namespace {

log_channel disk_image_log = LOG_DEFAULT;
log_channel real_image_log = LOG_DEFAULT;

// Sectors per track, index = track number.
constexpr std::array<uint8_t, 43> sectors_1541 = {
    0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 19, 19, 19, 19,
    19, 19, 19, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17};
// Differs from the 1541 layout in tracks 18 to 24, which have 20 sectors instead of 19, and ends
// at track 35; a full disk has 690 blocks.
constexpr std::array<uint8_t, 36> sectors_2040 = {0,  21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21,
                                                  21, 21, 21, 21, 21, 21, 20, 20, 20, 20, 20, 20,
                                                  20, 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17};
constexpr std::array<uint8_t, 78> sectors_8050 = [] {
    std::array<uint8_t, 78> t{};
    for (unsigned int track = 1; track < t.size(); track++) {
        t[track] = track <= 39 ? 29 : track <= 53 ? 27 : track <= 64 ? 25 : 23;
    }
    return t;
}();

constexpr unsigned int D71_SIDE_TRACKS = 35;
// Has to equal the sum of the first 35 entries of sectors_1541 (17 * 21 + 7 * 19 + 6 * 18 + 5 *
// 17), because side two's blocks are counted on from here.
constexpr int D71_SIDE_BLOCKS = 683;
constexpr unsigned int D82_SIDE_TRACKS = 77;
constexpr int D82_SIDE_BLOCKS = 2083;

// Adds up the sectors of the tracks before this one, then the sector itself: with the 1541 table,
// track 18, sector 1 gives 17 * 21 + 1 = 358. Track 0, a track past the table and a sector equal
// to the track's count give -1.
template <size_t N>
int block_in_table(const std::array<uint8_t, N> &table, unsigned int track, unsigned int sector)
{
    if (track < 1 || track >= N || sector >= table[track]) {
        return -1;
    }
    int block = 0;
    for (unsigned int t = 1; t < track; t++) {
        block += table[t];
    }
    return block + static_cast<int>(sector);
}

bool kind_known(const disk_image *image)
{
    if (image->device_kind == DISK_IMAGE_DEVICE_FS ||
        image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        return true;
    }
    log_print_error(disk_image_log, "Unknow image device %i.", image->device_kind);
    return false;
}

// Stays silent for real drives and for records without a file side, as there is no file name to
// print.
void log_attach_state(const disk_image *image, log_channel channel, unsigned int unit,
                      const char *type_name, const char *what)
{
    if (image->device_kind != DISK_IMAGE_DEVICE_FS || image->file_side == nullptr) {
        return;
    }
    log_print_message(channel, "Unit %d: %s disk image %s: %s.", static_cast<int>(unit), type_name,
                      what, image->file_side->file_name.c_str());
}

}  // namespace

// Defined here, where fsimage is a complete type: the header only declares it, and the unique_ptr
// member could not delete it there.
disk_image::disk_image() = default;
disk_image::~disk_image() = default;

unsigned int disk_image_sectors_of_track(unsigned int type, unsigned int track)
{
    auto lookup = [track](const auto &table) -> unsigned int {
        // Track 0 passes this test and yields the table's zero entry without a message.
        if (track >= table.size()) {
            log_print_message(disk_image_log, "Track %i exceeds sector map.",
                              static_cast<int>(track));
            return 0;
        }
        return table[track];
    };
    switch (type) {
    case DISK_IMAGE_TYPE_QDI:
    case DISK_IMAGE_TYPE_D64:
        return lookup(sectors_1541);
    case DISK_IMAGE_TYPE_D67:
        return lookup(sectors_2040);
    case DISK_IMAGE_TYPE_D71:
        // The 1541 table runs to track 42, so without this limit track 71 would count as track 36
        // of side two.
        if (track > 2 * D71_SIDE_TRACKS) {
            log_print_message(disk_image_log, "Track %i exceeds sector map.",
                              static_cast<int>(track));
            return 0;
        }
        return sectors_1541[track > D71_SIDE_TRACKS ? track - D71_SIDE_TRACKS : track];
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return lookup(sectors_8050);
    // G64 and D81 have no case and end here with 0; the G64 writer therefore asks with the D64
    // type.
    default:
        log_print_message(disk_image_log,
                          "Unknown disk type %i.  Cannot calculate sectors per track",
                          static_cast<int>(type));
        return 0;
    }
}

unsigned int disk_image_speed_zone_1541(unsigned int index)
{
    const unsigned int track = index + 1;
    if (track > 42) {
        return 0;
    }
    // The zones change where the sector counts of the 1541 table do: index 17 is track 18, the
    // first one in zone 2.
    return track <= 17 ? 3 : track <= 24 ? 2 : track <= 30 ? 1 : 0;
}

unsigned int disk_image_speed_zone_1571(unsigned int index)
{
    if (index >= 70) {
        return 0;
    }
    // Both sides share the same zones: index 35, the first track of side two, becomes index 0 and
    // so zone 3.
    return disk_image_speed_zone_1541(index % 35);
}

int disk_image_block_of(const disk_image *image, unsigned int track, unsigned int sector)
{
    if (image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        return 0;
    }
    switch (image->format) {
    case DISK_IMAGE_TYPE_QDI:
    case DISK_IMAGE_TYPE_D64:
        return block_in_table(sectors_1541, track, sector);
    case DISK_IMAGE_TYPE_G64:
        // A G64 ends at the track count of this image, which may be lower than the table's 42.
        if (static_cast<int>(track) > image->track_count) {
            return -1;
        }
        return block_in_table(sectors_1541, track, sector);
    case DISK_IMAGE_TYPE_D71:
        if (track > 2 * D71_SIDE_TRACKS) {
            return -1;
        }
        if (track > D71_SIDE_TRACKS) {
            const int b = block_in_table(sectors_1541, track - D71_SIDE_TRACKS, sector);
            // Track 53, sector 0 is track 18 of side two: 683 + 357 = 1040. The -1 is tested
            // before the addition, or a bad sector would become block 682.
            return b < 0 ? -1 : D71_SIDE_BLOCKS + b;
        }
        return block_in_table(sectors_1541, track, sector);
    case DISK_IMAGE_TYPE_D81:
        if (track < 1 || track > 80 || sector > 39) {
            return -1;
        }
        return static_cast<int>((track - 1) * 40 + sector);
    case DISK_IMAGE_TYPE_D67:
        return block_in_table(sectors_2040, track, sector);
    case DISK_IMAGE_TYPE_D80:
        return block_in_table(sectors_8050, track, sector);
    case DISK_IMAGE_TYPE_D82:
        if (track > 2 * D82_SIDE_TRACKS) {
            return -1;
        }
        if (track > D82_SIDE_TRACKS) {
            const int b = block_in_table(sectors_8050, track - D82_SIDE_TRACKS, sector);
            return b < 0 ? -1 : D82_SIDE_BLOCKS + b;
        }
        return block_in_table(sectors_8050, track, sector);
    default:
        return -1;
    }
}

void disk_image_side_new(disk_image *image)
{
    if (kind_known(image) && image->device_kind == DISK_IMAGE_DEVICE_FS) {
        image->file_side = std::make_unique<fsimage>();
    }
}

// Drops the name along with the record. The stream is a plain pointer that fsimage does not close,
// so disk_image_detach_close has to come first.
void disk_image_side_free(disk_image *image)
{
    if (kind_known(image) && image->device_kind == DISK_IMAGE_DEVICE_FS) {
        image->file_side.reset();
    }
}

void disk_image_set_file_name(disk_image *image, const char *name)
{
    if (!kind_known(image) || image->device_kind != DISK_IMAGE_DEVICE_FS) {
        return;
    }
    if (image->file_side == nullptr) {
        image->file_side = std::make_unique<fsimage>();
    }
    image->file_side->file_name = name != nullptr ? name : "";
}

void disk_image_set_file_name_if_file(disk_image *image, const char *name)
{
    if (image->device_kind == DISK_IMAGE_DEVICE_FS) {
        disk_image_set_file_name(image, name);
    }
}

const char *disk_image_file_name(const disk_image *image)
{
    if (image->file_side == nullptr) {
        return nullptr;
    }
    // Points into the record's string, so it holds only until the name is changed or the file side
    // is freed.
    return image->file_side->file_name.c_str();
}

const char *disk_image_file_name_if_file(const disk_image *image)
{
    return image->device_kind == DISK_IMAGE_DEVICE_FS ? disk_image_file_name(image) : nullptr;
}

FILE *disk_image_stream(const disk_image *image)
{
    return image->file_side != nullptr ? image->file_side->stream : nullptr;
}

int disk_image_attach_open(disk_image *image)
{
    if (!kind_known(image)) {
        return -1;
    }
    if (image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        return 0;
    }
    if (image->file_side == nullptr) {
        image->file_side = std::make_unique<fsimage>();
    }
    return fsimage_open(image);
}

int disk_image_detach_close(disk_image *image)
{
    if (!kind_known(image)) {
        return -1;
    }
    if (image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        return 0;
    }
    fsimage *fs = image->file_side.get();
    if (fs == nullptr || fs->stream == nullptr) {
        log_print_error(disk_image_log, "Cannot close file `%s'.",
                        fs != nullptr ? fs->file_name.c_str() : "");
        return -1;
    }
    const int result = zfile_close(fs->stream);
    // Cleared even when closing failed, since the stream must not be used again. The file name
    // stays, so the detach message can still print it and the image can be opened again.
    fs->stream = nullptr;
    image->error_bytes.reset();
    return result < 0 ? -1 : 0;
}

int disk_image_get_sector(disk_image *image, uint8_t *buffer, unsigned int track,
                          unsigned int sector)
{
    if (!kind_known(image)) {
        return -1;
    }
    if (image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        // The record carries no unit number, so the first argument is fixed at 8.
        return serial_iec_read_block(8, track, sector, buffer);
    }
    return fsimage_get_sector(image, buffer, track, sector);
}

int disk_image_put_sector(disk_image *image, const uint8_t *buffer, unsigned int track,
                          unsigned int sector)
{
    if (!kind_known(image)) {
        return -1;
    }
    // A real drive's blocks cannot be written over the cable.
    if (image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        return -1;
    }
    return fsimage_put_sector(image, buffer, track, sector);
}

int disk_image_write_track_count(disk_image *image)
{
    if (!kind_known(image) || image->device_kind == DISK_IMAGE_DEVICE_REAL) {
        return -1;
    }
    return fsimage_write_track_count(image);
}

void disk_image_log_attach(const disk_image *image, log_channel channel, unsigned int unit,
                           const char *type_name)
{
    log_attach_state(image, channel, unit, type_name, "attached");
}

void disk_image_log_detach(const disk_image *image, log_channel channel, unsigned int unit,
                           const char *type_name)
{
    log_attach_state(image, channel, unit, type_name, "detached");
}

void disk_image_init()
{
    // The test keeps a second call from opening another channel.
    if (disk_image_log == LOG_DEFAULT) {
        disk_image_log = log_open_channel("Disk Access");
    }
    disk_image_creation_init();
    fsimage_init();
    g64_init();
    disk_image_probe_init();
    if (real_image_log == LOG_DEFAULT) {
        real_image_log = log_open_channel("Real Image");
    }
}

int disk_image_resources_init() { return 0; }

int disk_image_cmdline_options_init() { return 0; }

void disk_image_shutdown() {}
