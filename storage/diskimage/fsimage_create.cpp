#include "storage/diskimage/fsimage_create.h"

#include <cstdint>
#include <cstdio>

#include "core/log.h"
#include "storage/diskimage/diskimage.h"

namespace {

log_channel create_log = LOG_DEFAULT;

constexpr uint8_t QDI_HEADER_START[9] = {0x43, 0x15, 0x41, 0x64,  // magic
                                         0x01, 0x02,              // version 1.2
                                         0x01,                    // 1541
                                         35,   0x01};

long size_of_type(unsigned int type)
{
    switch (type) {
    case DISK_IMAGE_TYPE_QDI:
    case DISK_IMAGE_TYPE_D64:
        return 174848;
    case DISK_IMAGE_TYPE_D71:
        return 349696;
    case DISK_IMAGE_TYPE_D81:
        return 819200;
    case DISK_IMAGE_TYPE_D67:
        return 176640;
    case DISK_IMAGE_TYPE_D80:
        return 533248;
    case DISK_IMAGE_TYPE_D82:
        return 1066496;
    default:
        return -1;
    }
}

// A half-written image would later probe as garbage or not at all: a failed
// creation takes away the file it made.
int discard(FILE *f, const char *name)
{
    fclose(f);
    remove(name);
    return -1;
}

}  // namespace

void disk_image_creation_init()
{
    if (create_log == LOG_DEFAULT) {
        create_log = log_open_channel("Disk Create");
    }
}

int disk_image_new_file(const char *name, unsigned int type)
{
    if (type == DISK_IMAGE_TYPE_G64) {
        log_print_error(create_log, "Cannot create GCR disk image `%s': no GCR encoder.", name);
        return -1;
    }
    const long size = size_of_type(type);
    if (size < 0) {
        log_print_error(create_log, "Wrong image type.  Cannot create disk image.");
        return -1;
    }

    FILE *f = fopen(name, "wb");
    if (f == nullptr) {
        log_print_error(create_log, "Cannot create disk image `%s'.", name);
        return -1;
    }
    if (type == DISK_IMAGE_TYPE_QDI) {
        uint8_t header[64] = {};
        for (size_t i = 0; i < sizeof QDI_HEADER_START; i++) {
            header[i] = QDI_HEADER_START[i];
        }
        if (fwrite(header, 1, sizeof header, f) != sizeof header) {
            log_print_error(create_log, "Cannot write QDI header to disk image `%s'.", name);
            return discard(f, name);
        }
    }
    const uint8_t block[256] = {};
    for (long i = 0; i < size / 256; i++) {
        if (fwrite(block, 1, sizeof block, f) != sizeof block) {
            log_print_error(create_log, "Cannot seek to end of disk image `%s'.", name);
            return discard(f, name);
        }
    }
    if (fclose(f) != 0) {
        log_print_error(create_log, "Cannot seek to end of disk image `%s'.", name);
        remove(name);
        return -1;
    }
    return 0;
}
