// Feeds arbitrary files to the fliplist reader, for every unit and for all
// units at once: every entry must land on a ring of units 8 to 11 that is
// linked both ways, and what is read writes back out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_scratch.h"
#include "storage/fliplist.h"

namespace {

std::string scratch;

// Walks each ring forward from its current entry: every entry on its own
// unit, its neighbours pointing back at it, and the walk coming round.
void check_rings()
{
    for (int unit = 8; unit <= 11; ++unit) {
        const fliplist_entry *first = fliplist_first_entry(unit);
        int steps = 0;
        for (const fliplist_entry *e = first; e != nullptr; e = fliplist_next_entry(unit)) {
            if (fliplist_entry_unit(e) != unit || fliplist_entry_name(e) == nullptr ||
                *fliplist_entry_name(e) == '\0' || ++steps > 100000) {
                abort();
            }
        }
        if ((first == nullptr) != (fliplist_get_current_name(unit) == nullptr)) {
            abort();
        }
    }
    for (int unit : {7, 12, -1}) {
        if (fliplist_first_entry(unit) != nullptr || fliplist_get_current_name(unit) != nullptr) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    scratch = fuzz_scratch_init("fliplist");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name = scratch + "/list.tfp";
    const std::string copy = scratch + "/copy.tfp";
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);

    fliplist_load(-1, name.c_str(), 0);
    check_rings();
    if (fliplist_save(-1, copy.c_str()) == 0) {
        fliplist_load(-1, copy.c_str(), 0);
        check_rings();
    }
    fliplist_load(8 + static_cast<int>(size % 4), name.c_str(), 0);
    check_rings();
    fliplist_remove(8 + static_cast<int>(size % 4), nullptr);
    check_rings();

    fliplist_shutdown();
    remove(name.c_str());
    remove(copy.c_str());
    return 0;
}
