#include "c64/keybuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/memory.h"
#include "core/cmdline.h"
#include "support/input_fixture.h"

namespace {

constexpr uint16_t BUFFER = 0x0277;
constexpr uint16_t COUNT = 0x00C6;
constexpr CLOCK SECOND = 985248;

class Keybuf : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        mem_build_config_tables();
        mem_ram[COUNT] = 0;
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(keybuf_cmdline_options_init(), 0);
    }

    void TearDown() override
    {
        keybuf_shutdown();
        cmdline_free();
        MainTimingFixture::TearDown();
    }

    // What the KERNAL would read out of its buffer, emptying it.
    static std::string consume()
    {
        std::string text(reinterpret_cast<const char *>(&mem_ram[BUFFER]), mem_ram[COUNT]);
        mem_ram[COUNT] = 0;
        return text;
    }
};

TEST_F(Keybuf, OptionTextArrivesInBufferFullsAfterOneSecond)
{
    char program[] = "tavo", option[] = "-keybuf", text[] = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    char *argv[] = {program, option, text, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    keybuf_init(BUFFER, COUNT, 10, SECOND);
    EXPECT_EQ(mem_ram[COUNT], 0);
    keybuf_flush();
    EXPECT_EQ(mem_ram[COUNT], 0) << "nothing before one emulated second";
    EXPECT_EQ(keybuf_is_empty(), 1);

    maincpu_clk = SECOND;
    keybuf_flush();
    EXPECT_EQ(keybuf_is_empty(), 0);
    keybuf_flush();  // the KERNAL has not read them yet
    EXPECT_EQ(consume(), "ABCDEFGHIJ");
    keybuf_flush();
    EXPECT_EQ(consume(), "KLMNOPQRST");
    keybuf_flush();
    EXPECT_EQ(consume(), "UVWXY");
    keybuf_flush();
    EXPECT_EQ(mem_ram[COUNT], 0);
}

TEST_F(Keybuf, Escapes)
{
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"RUN\\0d", "RUN\r"}, {"\\zz", "\\zz"},   {"A\\4", "A\\4"},
        {"\\\\41", "\\A"},    {"\\4a\\4A", "JJ"}, {"end\\", "end\\"},
    };
    keybuf_init(BUFFER, COUNT, 10, 1);
    maincpu_clk = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(keybuf_feed_with_escapes(c.in), 0);
        EXPECT_EQ(consume(), c.out);
    }
}

TEST_F(Keybuf, FeedsThatDoNotFitAreRefusedWhole)
{
    EXPECT_EQ(keybuf_feed("LIST"), -1) << "injection not enabled yet";
    keybuf_init(BUFFER, COUNT, 10, SECOND);
    const std::string almost(16380, 'x');
    ASSERT_EQ(keybuf_feed(almost.c_str()), 0);
    EXPECT_EQ(keybuf_feed("12345"), -1);
    ASSERT_EQ(keybuf_feed("1234"), 0);
    EXPECT_EQ(keybuf_feed("5"), -1);
    maincpu_clk = SECOND;
    std::string all;
    for (int i = 0; i < 2000 && all.size() < 16384; i++) {
        keybuf_flush();
        all += consume();
    }
    EXPECT_EQ(all, almost + "1234");
}

}  // namespace
