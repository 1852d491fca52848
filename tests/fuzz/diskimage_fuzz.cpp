// Feeds arbitrary disk image files to the format probe and to sector reads
// and writes. The probe goes by file size, so the first byte picks one of
// the sizes the formats use; the input's bytes fill the head of the file
// (headers, sectors) and its tail (a D64's error bytes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/log.h"
#include "core/zfile.h"
#include "storage/diskimage/diskimage.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string scratch;

constexpr long sizes[] = {0,      174848, 175531, 196608, 197376, 205312,
                          206114, 176640, 349696, 819200, 533248, 1066496};
constexpr size_t header_bytes = 2 + 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("diskimage");
    disk_image_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < header_bytes) {
        return 0;
    }
    const uint8_t *body = data + header_bytes;
    const size_t body_size = size - header_bytes;
    const long chosen = sizes[data[0] % (sizeof sizes / sizeof sizes[0])];
    const size_t file_size = chosen == 0 ? body_size : size_t(chosen);

    std::vector<uint8_t> file(file_size, 0);
    for (size_t i = 0; i < body_size && i < file_size; i++) {
        file[i] = body[i];
        file[file_size - 1 - i] = body[i];
    }
    const std::string name = scratch + "/image";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    {
        disk_image image;
        image.write_protected = data[1] & 1;
        disk_image_side_new(&image);
        disk_image_set_file_name(&image, name.c_str());
        if (disk_image_attach_open(&image) == 0) {
            uint8_t sector[256];
            for (size_t i = 0; i < 8; i++) {
                const unsigned int track = data[2 + 2 * i];
                const unsigned int s = data[3 + 2 * i];
                if (data[1] & (2 << (i % 7))) {
                    disk_image_put_sector(&image, sector, track, s);
                } else {
                    disk_image_get_sector(&image, sector, track, s);
                }
                disk_image_block_of(&image, track, s);
            }
            disk_image_detach_close(&image);
        }
    }
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
