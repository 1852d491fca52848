// Drives the ethernet chip with arbitrary register stores and reads while
// arbitrary frames wait at a packet-capture library of the test's own, in
// normal and RR-Net mode.
#include <cstdint>
#include <vector>

#include "c64/cart/cartridge.h"
#include "c64/cart/tfe.h"
#include "core/resources.h"
#include "fuzz/fuzz_scratch.h"
#include "support/fake_pcap.h"

namespace {

FakePcap *pcap = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_scratch_init("tfe");
    pcap = new FakePcap;
    resource_init_registry("C64");
    cartridge_export_clear_all();
    tfe_resources_init();
    resource_set_factory_defaults();
    tfe_init();
    resource_set_value("ETHERNET_ACTIVE", 1);
    return 0;
}

// Byte 0 chooses the mode; then each command is a byte: bits 0-3 the
// register, bits 6-7 the kind (store with the next byte as its value, read,
// a frame of the next byte's length from the input waiting, or a run of
// 256 stores of the next byte).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    tfe_reset();
    pcap->incoming.clear();
    pcap->sent.clear();
    resource_set_value("ETHERNET_AS_RR", data[0] & 1);
    size_t i = 1;
    while (i < size) {
        const uint8_t command = data[i++];
        const uint16_t reg = command & 0x0F;
        const uint8_t value = i < size ? data[i] : 0;
        switch (command >> 6) {
        case 0:
            tfe_store(reg, value);
            i++;
            break;
        case 1:
            tfe_read(reg);
            break;
        case 2: {
            const size_t length = std::min<size_t>(value * 8u, size - std::min(size, i + 1));
            const size_t start = std::min(size, i + 1);
            pcap->incoming.emplace_back(data + start, data + start + length);
            i = start + length;
            break;
        }
        default:
            for (int n = 0; n < 256; n++) {
                tfe_store(reg, value);
            }
            i++;
            break;
        }
    }
    return 0;
}
