// Feeds arbitrary files to the P00 reader: opened by its host name, found
// by a CBM name pattern taken from the input, and opened through the host
// file layer with raw files allowed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "storage/fsdevice/cbmhostfile.h"
#include "storage/fsdevice/p00.h"

namespace {

std::string scratch;

void read_all(cbm_host_file *file)
{
    if (file == nullptr) {
        return;
    }
    uint8_t buffer[64];
    while (cbm_host_file_read(file, buffer, sizeof buffer) > 0) {
    }
    cbm_host_file_error(file);
    cbm_host_file_close(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("p00");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte gives the pattern's length, the pattern follows, the
    // rest is the file.
    const size_t pattern_length = data[0] % 17 < size - 1 ? data[0] % 17 : size - 1;
    std::string pattern(reinterpret_cast<const char *>(data + 1), pattern_length);
    pattern = pattern.c_str();
    const size_t at = 1 + pattern_length;
    const std::string name = scratch + "/FILE.P00";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data + at, 1, size - at, f);
    fclose(f);

    const char *dir = scratch.c_str();
    read_all(p00_open("FILE.P00", dir, CBM_HOST_FILE_READ | CBM_HOST_FILE_HOST_NAME, 0));
    const std::string found = p00_find(pattern.c_str(), dir);
    if (!found.empty()) {
        read_all(p00_open(pattern.c_str(), dir, CBM_HOST_FILE_READ, 0));
    }
    read_all(cbm_host_file_open(name.c_str(), nullptr, CBM_HOST_FILE_P00 | CBM_HOST_FILE_RAW,
                                CBM_HOST_FILE_READ | CBM_HOST_FILE_HOST_NAME, 2));
    remove(name.c_str());
    return 0;
}
