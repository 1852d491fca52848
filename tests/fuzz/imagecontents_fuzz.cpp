// Feeds arbitrary files to the contents listing as disk images and as tape
// images, and renders what it reads. The first byte picks a disk image size;
// the rest of the input lies where that format keeps its BAM and directory.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/lib.h"
#include "core/zfile.h"
#include "fuzz/fuzz_image.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/diskimage/diskimage.h"
#include "storage/imagecontents.h"
#include "storage/vdrive/vdrive.h"

namespace {

std::string scratch;

constexpr fuzz_image_layout layouts[] = {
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
    const fuzz_image_layout *l;
    const std::string name = fuzz_write_image(scratch, layouts, data, size, &l);

    const int kind = l->size == 0 ? IMAGE_CONTENTS_TAPE : IMAGE_CONTENTS_DISK;
    render(image_contents_read(kind, name.c_str(), 0));
    mem_free(image_contents_filename_by_number(kind, name.c_str(), 0, 1 + data[0] / 16));
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
