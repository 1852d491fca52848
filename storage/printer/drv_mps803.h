// The "mps803" printer driver: a seven-dot-row matrix printer. Characters
// are drawn from its character ROM ("mps803", 512 glyphs of 7 rows, found on
// the system-file path) into a line of 480 dot columns, bit-image bytes set
// dot columns directly, and each finished line goes to the output as rows of
// "*" (dot) and blank characters.
#pragma once

constexpr int MPS803_CHARSET_SIZE = 512 * 7;

void drv_mps803_register();
// Loads the character ROM (a blank one when it cannot be read) and the ink
// and paper colours from "mps803.tpl": 0, or -1 without the colours.
int drv_mps803_init();
void drv_mps803_shutdown();
