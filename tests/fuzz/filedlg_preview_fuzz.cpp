// The file dialog's preview of arbitrary files: the listing of whatever
// image the file seems to be, split into the lines the panel shows. The
// first byte picks a file size; the rest lies where a disk image keeps its
// BAM and directory, or is the whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "services/filedlg.h"
#include "storage/diskimage/diskimage.h"
#include "storage/vdrive/vdrive.h"

namespace {

std::string scratch;

struct layout {
    size_t size;
    size_t directory_offset;
};

constexpr layout layouts[] = {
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
