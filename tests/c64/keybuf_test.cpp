/*
 * Exercises the keyboard feeder, which queues text and hands it in portions to a buffer in
 * emulated RAM whose count byte says how many characters wait there. The plain tests play the
 * KERNAL's part themselves: they set maincpu_clk, call keybuf_flush and take the text with
 * consume, which zeroes the count so that the next portion can come. The last fixture runs the
 * whole machine instead and leaves the flushing to it. Both fixtures set up the command line
 * before adding the keybuf options to it.
 */
#include "c64/keybuf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "support/input_fixture.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint16_t BUFFER = 0x0277;
constexpr uint16_t COUNT = 0x00C6;
constexpr CLOCK SECOND = 985248;

// What the KERNAL would read out of its buffer, emptying it.
std::string consume()
{
    // The length comes from the count byte, so stale characters beyond it stay out.
    std::string text(reinterpret_cast<const char *>(&mem_ram[BUFFER]), mem_ram[COUNT]);
    mem_ram[COUNT] = 0;
    return text;
}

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
    // The option's text is still held back here and the queue reports empty; it counts as queued
    // from the flush at SECOND on.
    EXPECT_EQ(keybuf_is_empty(), 1);

    maincpu_clk = SECOND;
    keybuf_flush();
    EXPECT_EQ(keybuf_is_empty(), 0);
    keybuf_flush();  // the KERNAL has not read them yet
    // The 25 characters pass through the ten-character buffer as 10, 10 and 5.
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
    // A backslash and two hex digits of either case make one byte: \0d is a carriage return, \4a
    // and \4A are both J. Anything else stays as typed, and in \\41 the first backslash stays
    // while \41 becomes A.
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"RUN\\0d", "RUN\r"}, {"\\zz", "\\zz"},   {"A\\4", "A\\4"},
        {"\\\\41", "\\A"},    {"\\4a\\4A", "JJ"}, {"end\\", "end\\"},
    };
    // With the delay already over, the feed itself has to fill the buffer, as no flush comes
    // before consume.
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
    // The queue holds 16384 characters: 16380 + 5 is one too many, 16380 + 4 fills it exactly.
    const std::string almost(16380, 'x');
    ASSERT_EQ(keybuf_feed(almost.c_str()), 0);
    EXPECT_EQ(keybuf_feed("12345"), -1);
    ASSERT_EQ(keybuf_feed("1234"), 0);
    EXPECT_EQ(keybuf_feed("5"), -1);
    maincpu_clk = SECOND;
    std::string all;
    // At ten characters a round the full queue takes 1639 rounds; the limit of 2000 ends the loop
    // if the feeder stalls.
    for (int i = 0; i < 2000 && all.size() < 16384; i++) {
        keybuf_flush();
        all += consume();
    }
    EXPECT_EQ(all, almost + "1234");
}

// "-keybuf" in the whole machine: the host's frame hook hands the text to
// the KERNAL's buffer once the machine had its second to start. The echo
// KERNAL never reads that buffer, so the text stays there to be seen.
class KeybufMachine : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        kernal = rom("echokernal");
        ASSERT_EQ(kernal.size(), 8192u);
        write_roms();
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(keybuf_cmdline_options_init(), 0);
    }
    void TearDown() override
    {
        MachineFixture::TearDown();
        keybuf_shutdown();
        cmdline_free();
    }
};

TEST_F(KeybufMachine, OptionTextIsTypedAfterTheFirstSecond)
{
    char program[] = "tavo", option[] = "-keybuf", text[] = "RUN\\0d";
    char *argv[] = {program, option, text, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    ASSERT_EQ(resource_set_value("WarpMode", 1), 0);
    maincpu_clk = 0;  // as at the program's start
    ASSERT_EQ(machine_init(), 0) << log_text();
    // A nonzero count left in RAM would pass for unread keys and hold the text back.
    mem_ram[COUNT] = 0;
    interrupt_raise_reset(maincpu_int_status);
    // Stops at cycle 886723 or shortly after; the second run adds 197049 and so passes the 985248
    // of SECOND.
    maincpu_run_for(SECOND * 9 / 10);
    EXPECT_EQ(mem_ram[COUNT], 0) << "nothing typed in the first second";
    maincpu_run_for(SECOND / 5);
    EXPECT_EQ(consume(), "RUN\r");
}

}  // namespace
