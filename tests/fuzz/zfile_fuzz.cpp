// Feeds arbitrary bytes to the compressed-file probe under the names that
// reach the in-process detectors: gzip, zipcode set, lynx archive, plain.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string scratch;

constexpr const char *names[] = {"/disk.d64.gz", "/1!disk", "/disk.lnx", "/disk.d6z"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("zfile");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the name and the mode, the rest is the file.
    std::string name = scratch + names[data[0] % 4];
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    FILE *stream = zfile_open(name.c_str(), (data[0] & 4) ? "rb+" : "rb");
    if (stream != nullptr) {
        while (fgetc(stream) != EOF) {
        }
        zfile_close(stream);
    }
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
