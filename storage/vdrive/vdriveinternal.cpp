/*
 * Opens disk images with a drive of their own and formats new image files. An open for units 8 to
 * 11 borrows the drive attached there, while another unit number gets an image and a drive
 * allocated here, so the close must tell the two apart before it frees memory. Creating an image
 * goes through the same open and close, with a format command between them.
 */
#include "storage/vdrive/vdriveinternal.h"

#include <cstring>
#include <string>

#include "core/log.h"
#include "services/drive.h"
#include "services/storage.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdrivecommand.h"

namespace {

log_channel internal_log = LOG_DEFAULT;

// Must lie outside 8 to 11, so that is_unit_drive() can tell a drive made here, which the close
// deletes, from a borrowed one, which it leaves alone.
constexpr unsigned int PRIVATE_UNIT = 100;

bool is_unit_drive(const vdrive *drive) { return drive->unit >= 8 && drive->unit <= 11; }

}  // namespace

void vdrive_private_log_init() { internal_log = log_open_channel("VDrive Internal"); }

vdrive *vdrive_open_private_image(const char *file_name, unsigned int unit, int read_only)
{
    drive_models_flush_tracks();
    if (unit >= 8 && unit <= 11) {
        return attach_get_vdrive(unit);
    }
    auto *image = new disk_image;
    image->write_protected = read_only ? 1 : 0;
    disk_image_side_new(image);
    disk_image_set_file_name(image, file_name);
    if (disk_image_attach_open(image) < 0) {
        log_print_error(internal_log, "Cannot open file `%s'",
                        file_name != nullptr ? file_name : "");
        delete image;
        return nullptr;
    }
    auto *drive = new vdrive;
    vdrive_setup(drive, PRIVATE_UNIT);
    if (vdrive_bind_image(image, PRIVATE_UNIT, drive) < 0) {
        disk_image_detach_close(image);
        delete image;
        delete drive;
        return nullptr;
    }
    return drive;
}

int vdrive_close_private_image(vdrive *drive)
{
    if (drive == nullptr) {
        return -1;
    }
    if (is_unit_drive(drive)) {
        return 0;
    }
    // Fetched before the unbind, because the image is still needed afterwards for closing and
    // deleting.
    disk_image *image = drive->image;
    vdrive_unbind_image(image, PRIVATE_UNIT, drive);
    int result = 0;
    if (image != nullptr) {
        if (disk_image_detach_close(image) < 0) {
            result = -1;
        }
        delete image;
    }
    delete drive;
    return result;
}

int vdrive_create_image_file(const char *file_name, const char *disk_name, unsigned int type)
{
    if (image_create(file_name, type) < 0) {
        return -1;
    }
    vdrive *drive = vdrive_open_private_image(file_name, 0, 0);
    if (drive == nullptr) {
        return -1;
    }
    std::string command = "N:";
    command += disk_name != nullptr ? disk_name : " ";
    const int format =
        vdrive_execute_command(drive, reinterpret_cast<const uint8_t *>(command.data()),
                               static_cast<unsigned int>(command.size()));
    // Closed even when the format failed, so that drive and image are freed; a failure of either
    // step gives -1.
    const int closed = vdrive_close_private_image(drive);
    return format != 0 || closed != 0 ? -1 : 0;
}
