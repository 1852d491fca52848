#include "app/main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/scratch_files.h"

namespace {

class AutostartName : public ::testing::Test {
protected:
    void SetUp() override
    {
        image = scratch.file("img.d64");
        FILE *f = fopen(image.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("disk", f);
        fclose(f);
    }
    ScratchDir scratch;
    std::string image;
};

TEST_F(AutostartName, ProgramNameInsideAReadableImage)
{
    struct Case {
        const char *program_part;
        std::string program;
    };
    const Case cases[] = {
        {"$41$42", "AB"},
        {"hello", "HELLO"},  // lower case becomes unshifted PETSCII
        {"Hi", "\xC8I"},     // upper case becomes shifted
        {"x$4", "X\x04"},
        {"$141", "A"},     // only the last two digits count
        {"a$b", "A\x0B"},  // "b" is a digit after the conversion
        {"a$Bc", "A"},     // "$" without digit ends the name
        {"$2a$", std::string("*")},
        {"", ""},
    };
    for (const Case &c : cases) {
        std::string got_image, got_program;
        const std::string name = image + ":" + c.program_part;
        ASSERT_EQ(main_split_autostart_name(name.c_str(), &got_image, &got_program), 1) << name;
        EXPECT_EQ(got_image, image);
        EXPECT_EQ(got_program, c.program) << c.program_part;
    }
}

TEST_F(AutostartName, WholeNameWhenThePartBeforeTheColonIsNoFile)
{
    std::string got_image, got_program;
    EXPECT_EQ(main_split_autostart_name("nosuchfile.d64:PROG", &got_image, &got_program), 0);
    EXPECT_EQ(main_split_autostart_name(image.c_str(), &got_image, &got_program), 0);
}

TEST_F(AutostartName, SplitsAtTheLastColon)
{
    std::string got_image, got_program;
    const std::string name = image + ":A:B";
    // "img.d64:A" is not a readable file, so the whole name is the image.
    EXPECT_EQ(main_split_autostart_name(name.c_str(), &got_image, &got_program), 0);
}

}  // namespace
