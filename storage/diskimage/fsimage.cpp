/*
 * Keeps a disk image in a file: opens it through the compressed-file layer, has its format probed,
 * and moves 256-byte sectors between the caller and the stream. Formats that store plain blocks
 * share one path, from track and sector to block number to file offset, while G64 images branch
 * off to the GCR functions. The stream in file_side is shared by these functions and is set only
 * while an image is open. The error table, where there is one, is dropped on each open and turns a
 * successful read into a DOS error code.
 */
#include "storage/diskimage/fsimage.h"

#include "core/log.h"
#include "core/zfile.h"
#include "storage/diskimage/diskimage.h"
#include "storage/diskimage/fsimage_gcr.h"
#include "storage/diskimage/fsimage_probe.h"

namespace {

constexpr long QDI_HEADER_SIZE = 64;
constexpr long QDI_TRACK_COUNT_OFFSET = 7;

log_channel fsimage_log = LOG_DEFAULT;

// G64 is left out on purpose: its sectors lie encoded inside track records, so no block offset
// exists for them.
bool has_sector_file_layout(unsigned int format)
{
    switch (format) {
    case DISK_IMAGE_TYPE_QDI:
    case DISK_IMAGE_TYPE_D64:
    case DISK_IMAGE_TYPE_D71:
    case DISK_IMAGE_TYPE_D81:
    case DISK_IMAGE_TYPE_D67:
    case DISK_IMAGE_TYPE_D80:
    case DISK_IMAGE_TYPE_D82:
        return true;
    default:
        return false;
    }
}

// Block 357 (track 18, sector 0 of a D64) starts at byte 91392, and at 91456 in a QDI, whose
// header comes first.
long offset_of_block(const disk_image *image, int block)
{
    return static_cast<long>(block) * 256 +
           (image->format == DISK_IMAGE_TYPE_QDI ? QDI_HEADER_SIZE : 0);
}

FILE *stream_of(const disk_image *image)
{
    return image->file_side != nullptr ? image->file_side->stream : nullptr;
}

}  // namespace

void fsimage_init()
{
    if (fsimage_log == LOG_DEFAULT) {
        fsimage_log = log_open_channel("Filesystem Image");
    }
}

int fsimage_open(disk_image *image)
{
    fsimage *fs = image->file_side.get();
    if (fs == nullptr) {
        log_print_error(fsimage_log, "Cannot open file `%s'.", "");
        return -1;
    }
    const char *name = fs->file_name.c_str();
    if (image->write_protected) {
        fs->stream = zfile_open(name, "rb");
    } else {
        // This mode neither creates nor empties the file, so a missing one still fails and an
        // existing one keeps its data. When only reading is possible, the image is marked
        // write-protected and fsimage_put_sector refuses it.
        fs->stream = zfile_open(name, "rb+");
        if (fs->stream == nullptr) {
            fs->stream = zfile_open(name, "rb");
            image->write_protected = 1;
        }
    }
    // Clears the table of an earlier image before the probe runs, so that its errors are not
    // reported for this one.
    image->error_bytes.reset();

    if (fs->stream == nullptr) {
        log_print_error(fsimage_log, "Cannot open file `%s'.", name);
        return -1;
    }
    if (fsimage_probe(image) == 0) {
        return 0;
    }

    // Without a known format the stream is of no use; closing it and setting it to NULL makes
    // later sector calls report a missing image.
    zfile_close(fs->stream);
    fs->stream = nullptr;
    image->error_bytes.reset();
    log_print_message(fsimage_log, "Unknown disk image `%s'.", name);
    return -1;
}

// Bytes 2 to 5 and 7 to 11 give their value plus 18, such as 5 giving 23, but 15 and 16 break the
// pattern, so a sum cannot replace the cases.
int fsimage_dos_code_of_error_byte(uint8_t error)
{
    switch (error) {
    case 2:
        return 20;
    case 3:
        return 21;
    case 4:
        return 22;
    case 5:
        return 23;
    case 7:
        return 25;
    case 8:
        return 26;
    case 9:
        return 27;
    case 10:
        return 28;
    case 11:
        return 29;
    case 15:
        return 74;
    case 16:
        return 24;
    default:
        return 0;
    }
}

int fsimage_get_sector(disk_image *image, uint8_t *buffer, unsigned int track, unsigned int sector)
{
    FILE *stream = stream_of(image);
    if (stream == nullptr) {
        log_print_error(fsimage_log, "Attempt to read without disk image.");
        return 74;
    }
    // Has to come before the layout test, which would reject a G64 as unknown.
    if (image->format == DISK_IMAGE_TYPE_G64) {
        return g64_read_sector(image, buffer, track, sector) < 0 ? -1 : 0;
    }
    if (!has_sector_file_layout(image->format)) {
        log_print_error(fsimage_log, "Unknown disk image type %i.  Cannot read sector.",
                        static_cast<int>(image->format));
        return -1;
    }

    const int block = disk_image_block_of(image, track, sector);
    if (block < 0) {
        log_print_error(fsimage_log, "Track %i, Sector %i out of bounds.", static_cast<int>(track),
                        static_cast<int>(sector));
        return 66;
    }
    if (fseek(stream, offset_of_block(image, block), SEEK_SET) != 0 ||
        fread(buffer, 1, 256, stream) != 256) {
        log_print_error(fsimage_log, "Error reading T:%i S:%i from disk image.",
                        static_cast<int>(track), static_cast<int>(sector));
        return -1;
    }
    // The buffer is already filled at this point, so a caller gets the data together with the
    // error code. Blocks from 802 on lie past the table and count as free of errors.
    if (image->error_bytes != nullptr && block < DISK_IMAGE_MAX_ERROR_BYTES) {
        return fsimage_dos_code_of_error_byte(image->error_bytes[block]);
    }
    return 0;
}

// Every failure gives -1 here, unlike reading, which tells a missing image (74) and a bad sector
// address (66) apart.
int fsimage_put_sector(disk_image *image, const uint8_t *buffer, unsigned int track,
                       unsigned int sector)
{
    FILE *stream = stream_of(image);
    if (stream == nullptr) {
        log_print_error(fsimage_log, "Attempt to write without disk image.");
        return -1;
    }
    if (image->write_protected) {
        log_print_error(fsimage_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (image->format == DISK_IMAGE_TYPE_G64) {
        return g64_write_sector(image, buffer, track, sector) < 0 ? -1 : 0;
    }
    if (!has_sector_file_layout(image->format)) {
        log_print_error(fsimage_log, "Unknown disk image.  Cannot write sector.");
        return -1;
    }

    const int block = disk_image_block_of(image, track, sector);
    if (block < 0) {
        log_print_error(fsimage_log, "Track: %i, Sector: %i out of bounds.",
                        static_cast<int>(track), static_cast<int>(sector));
        return -1;
    }
    // Flushing after each sector brings a write error to light now instead of at closing, and lets
    // a read follow on the same stream.
    if (fseek(stream, offset_of_block(image, block), SEEK_SET) != 0 ||
        fwrite(buffer, 1, 256, stream) != 256 || fflush(stream) != 0) {
        log_print_error(fsimage_log, "Error writing T:%i S:%i to disk image.",
                        static_cast<int>(track), static_cast<int>(sector));
        return -1;
    }
    return 0;
}

int fsimage_write_track_count(disk_image *image)
{
    FILE *stream = stream_of(image);
    if (stream == nullptr || image->write_protected) {
        return -1;
    }
    // Formats that store neither a track byte nor error bytes skip both branches, and the call
    // succeeds after a plain flush.
    bool written = true;
    if (image->format == DISK_IMAGE_TYPE_QDI) {
        const uint8_t tracks = static_cast<uint8_t>(image->track_count);
        written = fseek(stream, QDI_TRACK_COUNT_OFFSET, SEEK_SET) == 0 &&
                  fwrite(&tracks, 1, 1, stream) == 1;
    } else if (image->format == DISK_IMAGE_TYPE_D64 && image->error_bytes != nullptr) {
        // The error bytes follow the last block; blocks added since the
        // probe read the table have "no error" (the table starts zeroed).
        int blocks = 0;
        // The limit of 42 tracks keeps the sum within the table's 802 entries. With 40 tracks it
        // is 683 + 5 * 17 = 768, so 768 error bytes go to offset 196608.
        for (int t = 1; t <= image->track_count && t <= 42; t++) {
            blocks += static_cast<int>(
                disk_image_sectors_of_track(image->format, static_cast<unsigned int>(t)));
        }
        written = fseek(stream, offset_of_block(image, blocks), SEEK_SET) == 0 &&
                  fwrite(image->error_bytes.get(), 1, size_t(blocks), stream) == size_t(blocks);
    }
    if (!written || fflush(stream) != 0) {
        log_print_error(fsimage_log, "Cannot write the track count to disk image `%s'.",
                        image->file_side->file_name.c_str());
        return -1;
    }
    return 0;
}
