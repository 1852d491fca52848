// Feeds arbitrary files to the contents listing as disk images and as tape
// images, and renders what it reads. The first byte picks a disk image size;
// the rest of the input lies where that format keeps its BAM and directory.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/diskimage/diskimage.h"
#include "storage/imagecontents.h"
#include "storage/vdrive/vdrive.h"

namespace {

std::string scratch;

struct layout {
    size_t size;
    size_t directory_offset;  // of the header block
};

constexpr layout layouts[] = {
    {0, 0},             // the input alone, as a tape
    {174848, 0x16500},  // D64: track 18
    {175531, 0x16500},  // D64 with error bytes
    {196608, 0x16500},  // D64 of 40 tracks
    {349696, 0x16500},  // D71
    {819200, 0x61800},  // D81: track 40
    {533248, 0x44E00},  // D80: track 39
    {176640, 0x16500},  // D67
};

void render(image_contents *contents)
{
    if (contents == nullptr) {
        return;
    }
    mem_free(image_contents_to_text(contents, 0));
    mem_free(image_contents_to_text(contents, 1));
    image_contents_screencode_free(image_contents_to_screencode(contents));
    image_contents_free(contents);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("imagecontents");
    disk_image_init();
    vdrive_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const layout &l = layouts[data[0] % (sizeof layouts / sizeof layouts[0])];
    const uint8_t *body = data + 1;
    const size_t body_size = size - 1;
    std::vector<uint8_t> file(l.size == 0 ? body_size : l.size, 0);
    for (size_t i = 0; i < body_size && l.directory_offset + i < file.size(); i++) {
        file[l.directory_offset + i] = body[i];
    }
    const std::string name = scratch + (l.size == 0 ? "/image.t64" : "/image.d64");
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    const int kind = l.size == 0 ? IMAGE_CONTENTS_TAPE : IMAGE_CONTENTS_DISK;
    render(image_contents_read(kind, name.c_str(), 0));
    mem_free(image_contents_filename_by_number(kind, name.c_str(), 0, 1 + data[0] / 16));
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
