/*
 * Checks the conversions between PETSCII, ASCII and screen codes against fixed byte values. Most
 * cases are rows of a table that a loop feeds to a one-character function, with the input code
 * printed in hex when a row fails. Whole strings go through a helper that converts a copy in
 * place, and codes that are awkward in a literal are built from integers. The screen-code string
 * function instead hands back a buffer that the test must free.
 */
#include "storage/petscii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/lib.h"
#include "support/scratch_files.h"

namespace {

// The rule function gets no length, so it relies on the terminator behind data(). It works on the
// by-value copy, and the result keeps the input's length.
std::string convert(std::string text, int rule)
{
    petscii_convert_string(text.data(), rule);
    return text;
}

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) {
        s += static_cast<char>(b);
    }
    return s;
}

TEST(Petscii, AsciiLettersBecomeUnshiftedAndShiftedLetters)
{
    EXPECT_EQ(convert("load", PETSCII_FROM_ASCII), bytes({0x4C, 0x4F, 0x41, 0x44}));
    EXPECT_EQ(convert("LOAD", PETSCII_FROM_ASCII), bytes({0xCC, 0xCF, 0xC1, 0xC4}));
    // Brackets and the characters after "z" trade places with their PETSCII codes.
    EXPECT_EQ(convert("[`{~0 .", PETSCII_FROM_ASCII),
              bytes({0x7B, 0x40, 0x5B, 0x5E, '0', ' ', '.'}));
}

TEST(Petscii, CharactersToAsciiByRule)
{
    struct row {
        uint8_t petscii;
        uint8_t display;  // rule 1
        uint8_t keep;     // rule 2
    };
    // A control code becomes '.' or a newline for display; when kept, it becomes the letter 0x40
    // above it: 0x0D + 0x40 = 0x4D, 'M'.
    const row rows[] = {
        {0x0D, 0x0A, 'M'}, {0x0A, 0x0A, 'J'},  {0x01, '.', 'A'},   {0x1F, '.', '_'},
        {0xA0, ' ', ' '},  {0xE0, ' ', ' '},   {0x40, 0x40, 0x40}, {0x60, 0x60, 0x60},
        {0x41, 'a', 'a'},  {0x5A, 'z', 'z'},   {0x5F, 0x7F, 0x7F}, {0x61, 'A', 'A'},
        {0xC1, 'A', 'A'},  {0xDF, 0x5F, 0x5F}, {0x85, '.', '.'},   {0x9F, '.', '.'},
        {0xA1, '.', '.'},  {0xFF, '.', '.'},   {0x20, ' ', ' '},   {0x31, '1', '1'},
    };
    for (const row &r : rows) {
        // The character function takes 0 and 1 where the row's field comments count the rules as 1
        // and 2.
        EXPECT_EQ(petscii_to_ascii_char(r.petscii, 0), r.display) << std::hex << int(r.petscii);
        EXPECT_EQ(petscii_to_ascii_char(r.petscii, 1), r.keep) << std::hex << int(r.petscii);
    }
    EXPECT_EQ(convert(bytes({0xD4, 0x45, 0x58, 0x54, 0x0D}), PETSCII_TO_ASCII), "Text\n");
    EXPECT_EQ(convert(bytes({0xD4, 0x45, 0x58, 0x54, 0x0D}), PETSCII_TO_ASCII_KEEP_CONTROLS),
              "TextM");
}

TEST(Petscii, ScreenCodesBothWays)
{
    struct row {
        uint8_t petscii, screen;
    };
    // The offset depends on the block: 0x41 - 0x40 = 0x01, 0x7F - 0x20 = 0x5F, 0xC1 - 0x80 = 0x41.
    // 0xFF stands apart as 0x5E.
    const row to_screen[] = {{0x40, 0x00}, {0x41, 0x01}, {0x5F, 0x1F}, {0x60, 0x40},
                             {0x7F, 0x5F}, {0xA0, 0x60}, {0xBF, 0x7F}, {0xC1, 0x41},
                             {0xFE, 0x7E}, {0xFF, 0x5E}, {0x20, 0x20}, {0x85, 0x85}};
    for (const row &r : to_screen) {
        EXPECT_EQ(petscii_to_screencode(r.petscii), r.screen) << std::hex << int(r.petscii);
    }
    // This is no full inverse: screen codes 0x40 and 0x60 both give 0x60, so 0xA0 does not come
    // back from its screen code 0x60.
    const row from_screen[] = {{0x40, 0x00}, {0x5F, 0x1F}, {0x20, 0x20}, {0x3F, 0x3F},
                               {0x60, 0x40}, {0x7F, 0x5F}, {0x60, 0x60}, {0x81, 0x81}};
    for (const row &r : from_screen) {
        EXPECT_EQ(petscii_from_screencode(r.screen), r.petscii) << std::hex << int(r.screen);
    }
}

TEST(Petscii, StringToScreenCodesHasNoTerminator)
{
    uint8_t *codes = nullptr;
    unsigned int length = 99;
    // "@" becomes 0x00 in the middle of the result, so only the returned length can tell where the
    // codes end.
    petscii_string_to_screencode("A@\xff", &codes, &length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::vector<uint8_t>(codes, codes + 3), (std::vector<uint8_t>{0x01, 0x00, 0x5E}));
    mem_free(codes);

    // Empty text must replace the pointer as well: codes still holds the buffer freed above and is
    // freed again below.
    petscii_string_to_screencode("", &codes, &length);
    EXPECT_EQ(length, 0u);
    mem_free(codes);
}

TEST(Petscii, AnUnknownRuleIsLoggedAndChangesNothing)
{
    ScratchDir dir;
    // The log file lies in the scratch directory, so the capture is declared after it and
    // destroyed before it.
    LogCapture log(dir.file("log.txt"));
    EXPECT_EQ(convert("load", 3), "load");
    EXPECT_NE(log.text().find("Unkown conversion rule."), std::string::npos) << log.text();
}

}  // namespace
