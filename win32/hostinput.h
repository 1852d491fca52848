// The Windows input layer's shared state: the device source, the DirectInput
// object and its interface version, and the emulation window that owns the
// input. Game controllers live in win32/hostjoy, the mouse in win32/hostmouse.
#pragma once

#include <windows.h>

#include "win32/inputsource.h"

// Sets up DirectInput once (controller list, mouse); later calls return at
// once. After a failed creation the next call tries again. 0 always.
int hostinput_start();

// Tests feed their own devices; nullptr goes back to the host's. Takes
// effect at the next hostinput_start.
void hostinput_set_source(inputsource *source);
inputsource &hostinput_source();

// 0x0500, or 0x0300 after the system answered that version 5 is too old.
DWORD hostinput_version();
// The DirectInput object exists.
bool hostinput_have_dinput();
bool hostinput_initialised();

HWND hostinput_window();
int hostinput_window_active();
