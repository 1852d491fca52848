// The host mouse as the 1351: a DirectInput mouse held exclusive while mouse
// emulation is on and an emulation window is active, its motion accumulated
// into the POT values.
#pragma once

#include <memory>

#include "win32/inputsource.h"

// For hostinput_start: the created mouse with its data format set.
void hostmouse_attach(std::unique_ptr<inputsource_mouse> mouse);
// For hostinput_shutdown: unacquires and releases the mouse, forgets the motion.
void hostmouse_release();
// A mouse device exists.
bool hostmouse_present();
bool hostmouse_acquired();
// "Mouse" changed, for the acquisition rule (hostmouse_set_enabled applies it).
void hostmouse_mode_changed();
