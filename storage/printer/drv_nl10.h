// The "nl10" printer driver: a nine-pin dot-matrix printer with its
// Commodore interface. It takes the computer's bytes in CBM mode (the
// Commodore printer codes) or ASCII mode (the printer's own codes), draws
// draft or near-letter-quality glyphs from its character ROM ("nl10-cbm",
// 32 KB, found on the system-file path), bit images and downloaded glyphs
// into a band of dots, and feeds the paper by handing finished dot rows to
// the output: pages of 2,432 x 3,172 dots at 300 dots per inch.
#pragma once

#include <array>
#include <cstdint>

constexpr int NL10_ROM_SIZE = 0x8000;
constexpr int NL10_NATIONAL_CODES = 14;

// The glyph number of each received code, 0xFF for none: table 0 in ASCII
// mode, 1 for CBM upper case, 2 for CBM lower case.
using nl10_tables = std::array<std::array<uint8_t, 256>, 3>;
extern const nl10_tables nl10_printable_table;
// What the nationalities change: the codes, and their glyphs by table and
// nationality (0-7).
extern const uint8_t nl10_national_codes[NL10_NATIONAL_CODES];
extern const uint8_t nl10_national_table[3][8][NL10_NATIONAL_CODES];

void drv_nl10_register();
// Opens the log channel "NL10", resets the printers, loads the ROM and the
// ink and paper colours from "mps803.tpl": 0, or -1 without either.
int drv_nl10_init();
// Machine reset: every printer back to its power-up state.
void drv_nl10_reset();
// Closes the outputs this driver opened.
void drv_nl10_shutdown();

// Loads "nl10-cbm" and builds the NLQ glyph tables from it: 0, or -1 with
// the ROM and the tables cleared.
int drv_nl10_load_rom();
