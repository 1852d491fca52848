// The file dialog's preview of arbitrary files: the listing of whatever
// image the file seems to be, split into the lines the panel shows. The
// first byte picks a file size; the rest lies where a disk image keeps its
// BAM and directory, or is the whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/lib.h"
#include "core/zfile.h"
#include "fuzz/fuzz_image.h"
#include "fuzz/fuzz_scratch.h"
#include "services/filedlg.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"

namespace {

std::string scratch;

constexpr fuzz_image_layout layouts[] = {
    {0, 0},             // the input alone
    {174848, 0x16500},  // D64: track 18
    {349696, 0x16500},  // D71
    {819200, 0x61800},  // D81: track 40
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("filedlg_preview");
    disk_image_init();
    vdrive_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string name = fuzz_write_image(scratch, layouts, data, size);

    char *text = filedlg_read_any_contents(name.c_str());
    for (const std::string &line : filedlg_preview_lines(text)) {
        if (line.size() > filedlg_preview_line_max || line.find('\r') != std::string::npos) {
            std::abort();
        }
    }
    mem_free(text);
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
