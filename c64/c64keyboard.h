// The RESTORE key on the NMI line, and keys on port-B line 4 as light-pen
// triggers.
#pragma once

#include <cstdint>

// The interrupt source "RestoreKEY" and the keyboard's matrix hook.
void c64_keyboard_init_restore();
void c64_restore_key_nmi(int pressed);
// The live row words after every live change of the matrix.
void c64_light_pen_key_hook(const uint32_t *rows);
