// Feeds arbitrary bytes to the snapshot reader as a plain or gzip-packed
// file and reads every module it finds with each typed read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <zlib.h>

#include "core/lib.h"
#include "core/log.h"
#include "core/snapshot.h"
#include "core/zfile.h"
#include "fuzz/fuzz_scratch.h"

namespace {

// Turns each input into a file, opens it as a C64 snapshot and tries five module names on it,
// reading those that open through the typed read calls. The scratch path is set once at start-up;
// each input writes its file there and removes it again, whether or not the snapshot opened.
std::string scratch;

void read_module(snapshot *s, const char *name)
{
    uint8_t major, minor;
    snapshot_module *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return;
    }
    // One pointer serves each string read, so it starts null and is freed once, after the loop.
    char *text = nullptr;
    uint8_t bytes[64];
    uint16_t words[8];
    uint32_t dwords[8];
    for (int round = 0; round < 64; round++) {
        int failed = 0;
        switch (round % 6) {
        case 0:
            failed = snapshot_module_read_string(m, &text);
            break;
        case 1:
            // Rounds 1, 7, 13 and so on up to 61 come here, so the length is the round number
            // itself and stays below the buffer's 64 bytes.
            failed = snapshot_module_read_byte_array(m, bytes, round % 64);
            break;
        case 2:
            failed = snapshot_module_read_word_array(m, words, 8);
            break;
        case 3:
            failed = snapshot_module_read_dword_array(m, dwords, 8);
            break;
        case 4:
            failed = snapshot_module_read_byte(m, bytes);
            break;
        default:
            failed = snapshot_module_read_dword(m, dwords);
            break;
        }
        // Only a failed string read ends the loop; when another read fails, the rounds up to the
        // next string read are still tried.
        if (failed < 0 && round % 6 == 0) {
            break;
        }
    }
    mem_free(text);
    snapshot_module_close(m);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("snapshot");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks the packing, the rest is the file.
    bool packed = data[0] & 1;
    std::string name = scratch + (packed ? "/input.tsf.gz" : "/input.tsf");
    if (packed) {
        gzFile gz = gzopen(name.c_str(), "wb1");
        gzwrite(gz, data + 1, unsigned(size - 1));
        gzclose(gz);
    } else {
        FILE *f = fopen(name.c_str(), "wb");
        fwrite(data + 1, 1, size - 1, f);
        fclose(f);
    }

    uint8_t major, minor;
    snapshot *s = snapshot_open(name.c_str(), &major, &minor, "C64");
    if (s != nullptr) {
        // The last two names are edge cases: an empty one and one of exactly 16 characters.
        for (const char *module : {"MAINCPU", "C64MEM", "SID", "", "SIXTEENCHARSNAME"}) {
            read_module(s, module);
        }
        snapshot_close(s);
    }
    remove(name.c_str());
    zfile_shutdown();
    return 0;
}
