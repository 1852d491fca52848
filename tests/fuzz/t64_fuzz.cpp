// Feeds arbitrary files to the T64 reader and reads every entry through the
// tape image dispatch, as the tape traps and the contents listing do.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"
#include "storage/tape/t64.h"
#include "storage/tape/tapeimage.h"

namespace {

std::string scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("t64");
    t64_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name = scratch + "/tape.t64";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);

    tape_image *tape = tape_image_create_and_open(name.c_str(), 1);
    if (tape != nullptr) {
        tape_image_seek_start(tape);
        tape_current_file_record(tape);
        uint8_t buffer[256];
        // Every used entry, then a wrap back to the first.
        while (tape_image_seek_next(tape, 0) >= 0) {
            tape_current_file_record(tape);
            while (tape_image_read(tape, buffer, sizeof buffer) > 0) {
            }
        }
        tape_image_seek_next(tape, 1);
        if (tape->t64 != nullptr && tape_image_seek_file(tape, 0) == 0) {
            while (t64_read_byte(tape->t64) >= 0) {
            }
        }
        tape_image_free(tape);
    }
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
