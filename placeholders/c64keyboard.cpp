// Until the RESTORE key exists: it does nothing.
#include "c64/c64keyboard.h"

void c64_keyboard_init_restore() {}
void c64_restore_key_nmi(int) {}
void c64_light_pen_key_hook(const uint32_t *) {}
