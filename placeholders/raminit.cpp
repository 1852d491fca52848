// Until the power-up pattern keys exist: RAM powers up cleared.
#include "c64/raminit.h"

#include <cstring>

int raminit_fill(uint8_t *memory, size_t length)
{
    memset(memory, 0, length);
    return static_cast<int>(length);
}
