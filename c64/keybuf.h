// Text typed into the machine by writing it straight into the KERNAL's
// keyboard buffer, a buffer-full at a time whenever the KERNAL has emptied it.
#pragma once

#include "core/types.h"

// Called by the machine init; a pending "-keybuf" text is fed then.
// Nothing is moved before the main clock reaches ready_clk; 0 leaves the
// injection disabled.
void keybuf_init(int buffer_address, int count_address, int buffer_size, CLOCK ready_clk);
void keybuf_shutdown();
int keybuf_cmdline_options_init();

// -1 (nothing queued) when the text does not fit the queue or injection is
// not enabled; else 0.
int keybuf_feed(const char *text);
// "\\xx" (two hexadecimal digits) becomes the byte xx.
int keybuf_feed_with_escapes(const char *text);
// A transfer attempt; once per frame.
void keybuf_flush();
// 1 when the KERNAL's buffer is empty.
int keybuf_is_empty();
