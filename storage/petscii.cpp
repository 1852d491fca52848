/*
 * Converts single characters and 0-terminated strings between ASCII, PETSCII and screen codes by
 * testing code ranges. petscii_convert_string applies one of the ASCII rules in place, while
 * petscii_string_to_screencode fills a new buffer and reports its length, since a screen code can
 * itself be 0. The order of the range tests matters where a single code is an exception to a
 * range.
 */
#include "storage/petscii.h"

#include <cctype>
#include <cstring>

#include "core/lib.h"
#include "core/log.h"

uint8_t petscii_from_ascii_char(uint8_t c)
{
    // Upper case moves to 0xC1 to 0xDA and lower case to 0x41 to 0x5A: "A" becomes 0xC1, "a"
    // becomes 0x41.
    if (c >= 0x41 && c <= 0x5A) {
        return static_cast<uint8_t>(c | 0x80);
    }
    if (c >= 0x5B && c <= 0x7E) {
        return static_cast<uint8_t>(c ^ 0x20);
    }
    return c;
}

uint8_t petscii_to_ascii_char(uint8_t c, int keep_controls)
{
    if (c == 0x40 || c == 0x60) {
        return c;
    }
    if (c == 0xA0 || c == 0xE0) {
        return ' ';
    }
    // This test must come before the range of control codes below, which would turn a line end
    // into a dot.
    if (c == 0x0A || c == 0x0D) {
        return keep_controls ? static_cast<uint8_t>(c | 0x40) : 0x0A;
    }
    if ((c >= 0x41 && c <= 0x5F) || (c >= 0x61 && c <= 0x7F)) {
        return static_cast<uint8_t>(c ^ 0x20);
    }
    if (c >= 0xC0 && c <= 0xDF) {
        return static_cast<uint8_t>(c ^ 0x80);
    }
    if (c >= 0x01 && c <= 0x1F) {
        return keep_controls ? static_cast<uint8_t>(c | 0x40) : '.';
    }
    // The host's own classification (the default "C" locale) decides.
    return std::isprint(c) ? c : '.';
}

char *petscii_convert_string(char *text, int rule)
{
    if (rule < PETSCII_FROM_ASCII || rule > PETSCII_TO_ASCII_KEEP_CONTROLS) {
        log_print_error(LOG_DEFAULT, "Unkown conversion rule.");
        return text;
    }
    if (text == nullptr) {
        return text;
    }
    // No nonzero byte converts to 0, so the string keeps its length.
    for (auto *p = reinterpret_cast<unsigned char *>(text); *p != 0; ++p) {
        *p = rule == PETSCII_FROM_ASCII
                 ? petscii_from_ascii_char(*p)
                 : petscii_to_ascii_char(*p, rule == PETSCII_TO_ASCII_KEEP_CONTROLS);
    }
    return text;
}

uint8_t petscii_from_screencode(uint8_t c)
{
    if (c <= 0x1F) {
        return static_cast<uint8_t>(c + 0x40);
    }
    if (c >= 0x40 && c <= 0x5F) {
        return static_cast<uint8_t>(c + 0x20);
    }
    return c;
}

uint8_t petscii_to_screencode(uint8_t c)
{
    if (c >= 0x40 && c <= 0x5F) {
        return static_cast<uint8_t>(c - 0x40);
    }
    if (c >= 0x60 && c <= 0x7F) {
        return static_cast<uint8_t>(c - 0x20);
    }
    if (c >= 0xA0 && c <= 0xBF) {
        return static_cast<uint8_t>(c - 0x40);
    }
    if (c >= 0xC0 && c <= 0xFE) {
        return static_cast<uint8_t>(c - 0x80);
    }
    // The range above would give 0x7F; 0xFF is pi, whose screen code is 0x5E.
    if (c == 0xFF) {
        return 0x5E;
    }
    return c;
}

void petscii_string_to_screencode(const char *text, uint8_t **buffer, unsigned int *length)
{
    const size_t n = std::strlen(text);
    auto *out = static_cast<uint8_t *>(mem_alloc(n));
    for (size_t i = 0; i < n; ++i) {
        out[i] = petscii_to_screencode(static_cast<uint8_t>(text[i]));
    }
    *buffer = out;
    *length = static_cast<unsigned int>(n);
}
