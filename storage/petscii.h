// Text between host ASCII, the computer's PETSCII character codes and its
// screen codes: file names of the host-file layer and the file-system
// device, directory listings and their screen-code line images, memory shown
// as text.
#pragma once

#include <cstdint>

// Conversion rules of petscii_convert_string.
constexpr int PETSCII_FROM_ASCII = 0;
// Carriage return and line feed become a line feed; other control codes and
// characters the host cannot print become ".".
constexpr int PETSCII_TO_ASCII = 1;
// Control codes become the letters of their key (0x0D is "M").
constexpr int PETSCII_TO_ASCII_KEEP_CONTROLS = 2;

// Converts the string in place and returns it; any other rule logs an error
// and leaves the string as it is.
char *petscii_convert_string(char *text, int rule);

uint8_t petscii_from_ascii_char(uint8_t c);
// Rule 1 with keep_controls 0, rule 2 otherwise.
uint8_t petscii_to_ascii_char(uint8_t c, int keep_controls);
uint8_t petscii_from_screencode(uint8_t c);
uint8_t petscii_to_screencode(uint8_t c);

// A new buffer (mem_free) of the text's screen codes, without a terminator,
// and its length; an empty text gives a buffer of length 0.
void petscii_string_to_screencode(const char *text, uint8_t **buffer, unsigned int *length);
