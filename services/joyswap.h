// The Swap Joystick command: the settings of joystick ports 1 and 2 trade
// places, so a game that reads the other port needs no trip to the dialog.
#pragma once

// Reads both keys of each pair and stores them crosswise: the device, the
// autofire speed, axis and button, then the key-set keys of each direction
// and fire. A pair with a key that cannot be read is left alone.
void joydlg_swap();
