/*
 * Serves a 96-byte block made of 89 text characters without their terminator, zeros at 89 to 91
 * and four fixed bytes.
 */
#include "c64/emuid.h"

#include <array>

namespace {

constexpr char id_text[] =
    "TAVO C64 EMULATOR - THIS BLOCK IDENTIFIES THE EMULATOR TO PROGRAMS THAT LOOK FOR IT, V1.1";
static_assert(sizeof id_text - 1 == 89);

constexpr std::array<uint8_t, 96> make_block()
{
    std::array<uint8_t, 96> block{};
    for (int i = 0; i < 89; ++i) {
        block[i] = static_cast<uint8_t>(id_text[i]);
    }
    block[92] = 1;
    block[93] = 1;
    block[94] = 0x54;
    block[95] = 0x55;
    return block;
}

std::array<uint8_t, 96> block = make_block();

}  // namespace

uint8_t emuid_read(uint16_t offset)
{
    offset %= block.size();
    if (offset == 95) {
        // Inverted before it is returned: from $55 the first read gives $AA, the next $55.
        block[95] = static_cast<uint8_t>(~block[95]);
    }
    return block[offset];
}
