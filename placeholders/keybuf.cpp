// Until keyboard-buffer injection exists: nothing is ever typed.
#include "c64/keybuf.h"

void keybuf_init(int, int, int, CLOCK) {}
void keybuf_shutdown() {}
int keybuf_cmdline_options_init() { return 0; }
int keybuf_feed(const char *) { return -1; }
int keybuf_feed_with_escapes(const char *) { return -1; }
void keybuf_flush() {}
int keybuf_is_empty() { return 1; }
