// Small types shared by every emulated chip and CPU.
#pragma once

#include <cstdint>

// A CPU's cycle count. It wraps after 2^32 cycles unless the CPU's clock
// guard pulls it back first, so only differences of nearby clocks are valid.
using CLOCK = uint32_t;
