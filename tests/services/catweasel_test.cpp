// The CatWeasel MK3 back end over a card the test plays through the device
// calls: finding the cards, what each receives on open, clock and close, the
// register copy, the accesses it ignores, and the SID glue with "SidEngine"
// 2. Last, the host's own calls, which find no card here.

#include "services/catweasel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "services/platform.h"
#include "support/sound_fixture.h"

namespace {

using lines = std::vector<std::string>;

// Stores and reads share this code. A store sends the pair {register, value} and asks for no
// output; a read sends 0x20 and the register and asks for one byte.
constexpr uint32_t CONTROL_REGISTERS = 0x1D2004;
constexpr uint32_t CONTROL_CLOCK = 0x1D2010;

// Device file n opens as handle 100 + n; every call is recorded.
struct fake_card {
    // Numbers of the device files that exist, as they appear at the end of the file name.
    std::set<int> present;
    lines calls;
    int exit_hooks = 0;
    uint8_t read_answer = 0x99;
} card;

// Two lowercase digits per byte without separators, so the pair {0x05, 0x42} becomes "0542".
std::string hex(const void *data, uint32_t size)
{
    std::string text;
    for (uint32_t i = 0; i < size; i++) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<const uint8_t *>(data)[i]);
        text += byte;
    }
    return text;
}

// The name is recorded before it is checked, so failed attempts appear in the call list too. A
// name that does not parse, or a number not in present, gives CATWEASEL_NO_DEVICE.
catweasel_handle fake_open(const char *name)
{
    card.calls.push_back(std::string("open ") + name);
    unsigned int n = 0;
    if (std::sscanf(name, "\\\\.\\SID6581_%u", &n) == 1 && card.present.count(int(n))) {
        return 100 + n;
    }
    return CATWEASEL_NO_DEVICE;
}

// Records the handle in decimal, the code and input in hex and the output size, for example
// "control 104 1d2004 0542 out 0". The output is written only when one byte is asked for, which is
// how a register read gets read_answer.
int fake_control(catweasel_handle device, uint32_t code, const void *input, uint32_t input_size,
                 void *output, uint32_t output_size)
{
    char head[40];
    std::snprintf(head, sizeof head, "control %d %x ", int(device), code);
    card.calls.push_back(head + hex(input, input_size) + " out " + std::to_string(output_size));
    if (output_size == 1) {
        *static_cast<uint8_t *>(output) = card.read_answer;
    }
    return 1;
}

void fake_close(catweasel_handle device)
{
    card.calls.push_back("close " + std::to_string(device));
}

int fake_at_exit(void (*hook)())
{
    // The comparison adds 1 only when the hook is catweasel_close, so another function would not
    // be counted.
    card.exit_hooks += hook == catweasel_close;
    return 0;
}

const catweasel_host fake_host = {fake_open, fake_control, fake_close, fake_at_exit};

// The 25 pairs {r, 0} that silence a card.
std::string zero_pairs()
{
    std::string text;
    for (int r = 0; r < 25; r++) {
        char pair[8];
        // The register is formatted and its value is a literal 00. The text runs "0000", "0100" up
        // to "1800", 100 digits in all.
        std::snprintf(pair, sizeof pair, "%02x00", r);
        text += pair;
    }
    return text;
}

// Builds the line fake_control records for the same call. The two formats have to change together,
// or the comparisons fail.
std::string control(int device, uint32_t code, const std::string &input, int output = 0)
{
    char head[40];
    std::snprintf(head, sizeof head, "control %d %x ", device, code);
    return head + input + " out " + std::to_string(output);
}

// Puts the fake card under the back end for each test. The card is a global, so SetUp replaces it
// to drop the calls, present files and hook count of the test before.
class CatWeasel : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        card = fake_card{};
        catweasel_set_host(&fake_host);
    }
    void TearDown() override
    {
        SoundFixture::TearDown();
        // Closing comes before the fake is taken away, so handles it gave out go back to its own
        // close call.
        catweasel_close();
        catweasel_set_host(nullptr);
    }

    // Opens cards 2 and 4 at the PAL clock and forgets the calls so far.
    void open_two_cards()
    {
        // File 2 opens as handle 102 in slot 0 and file 4 as handle 104 in slot 1. The tests using
        // this helper rely on those numbers.
        card.present = {2, 4};
        catweasel_set_clock(985248);
        ASSERT_EQ(catweasel_open(), 0);
        card.calls.clear();
    }

    bool logged(const std::string &line)
    {
        // The added newline stops a match on a line that merely begins with the text.
        return log_text().find(line + "\n") != std::string::npos;
    }
};

TEST_F(CatWeasel, CardsTakeSlotsInTheOrderFoundAndAreSilencedAndClocked)
{
    card.present = {2, 4};
    catweasel_set_clock(985248);
    ASSERT_EQ(catweasel_open(), 0);
    // The order matters here: the four files are tried first, then both cards are silenced, then
    // both are clocked. The PAL clock is sent as the byte 00.
    lines expected = {
        "open \\\\.\\SID6581_1",
        "open \\\\.\\SID6581_2",
        "open \\\\.\\SID6581_3",
        "open \\\\.\\SID6581_4",
        control(102, CONTROL_REGISTERS, zero_pairs()),
        control(104, CONTROL_REGISTERS, zero_pairs()),
        control(102, CONTROL_CLOCK, "00"),
        control(104, CONTROL_CLOCK, "00"),
    };
    EXPECT_EQ(card.calls, expected);
    // The numbers in the log count the cards found. They are not the file numbers 2 and 4.
    EXPECT_NE(log_text().find("Found CatWeasel MK3 PCI #1\n"
                              "Found CatWeasel MK3 PCI #2\n"
                              "Found and opened a CatWeasel MK3 PCI SID\n"),
              std::string::npos)
        << log_text();

    card.calls.clear();
    catweasel_set_clock(1022727);  // NTSC
    // Changing the clock while cards are open reaches both at once, with 01 for NTSC, and does not
    // silence them again.
    EXPECT_EQ(card.calls,
              (lines{control(102, CONTROL_CLOCK, "01"), control(104, CONTROL_CLOCK, "01")}));

    // Slot 1 is the card found second.
    card.calls.clear();
    catweasel_write_register(5, 0x42, 1);
    EXPECT_EQ(card.calls, lines{control(104, CONTROL_REGISTERS, "0542")});
}

TEST_F(CatWeasel, WritableRegistersReadBackTheLastStoreAndTheOthersComeFromTheCard)
{
    open_two_cards();
    catweasel_write_register(5, 0x42, 0);
    catweasel_write_register(5, 0x43, 0);
    card.calls.clear();
    EXPECT_EQ(catweasel_read_register(5, 0), 0x43);
    // Slot 1 still holds the zero from opening, because the stores above went to slot 0.
    EXPECT_EQ(catweasel_read_register(5, 1), 0x00) << "each card has its own copy";
    EXPECT_TRUE(card.calls.empty()) << "never the card";

    // Registers 25 and 28 are passed to the card, which answers 0x99. In the recorded input "2019"
    // the second byte, 0x19, is register 25; in "201c" it is 28.
    EXPECT_EQ(catweasel_read_register(25, 0), 0x99);
    EXPECT_EQ(catweasel_read_register(28, 1), 0x99);
    EXPECT_EQ(card.calls, (lines{control(102, CONTROL_REGISTERS, "2019", 1),
                                 control(104, CONTROL_REGISTERS, "201c", 1)}));
}

TEST_F(CatWeasel, AccessesOutsideTheCardTouchNothing)
{
    open_two_cards();
    // The cases sit just past the limits: 25 is the first register that takes no store, 29 the
    // first that cannot be read, and 4 the first index past the slots. Index 2 is a valid slot,
    // but only two cards are open.
    struct Case {
        const char *what;
        unsigned int reg;
        int index;
        bool store;
    } cases[] = {
        {"store to $1D", 0x1D, 0, true},       {"store to 25", 25, 0, true},
        {"store on index 4", 5, 4, true},      {"read on index 4", 5, 4, false},
        {"read of register 29", 29, 0, false}, {"read of 25 on an empty slot", 25, 2, false},
        {"negative index", 5, -1, false},
    };
    for (const Case &c : cases) {
        if (c.store) {
            catweasel_write_register(c.reg, 0x55, c.index);
        } else {
            EXPECT_EQ(catweasel_read_register(c.reg, c.index), 0) << c.what;
        }
        // The list is not cleared between cases, so after one failure the later cases fail too;
        // the first one reported is the cause.
        EXPECT_TRUE(card.calls.empty()) << c.what;
    }
    EXPECT_EQ(log_text().find("CatWeasel MK3 PCI store"), std::string::npos) << "not shown";
    EXPECT_EQ(log_text().find("does not support"), std::string::npos) << "not shown";
}

TEST_F(CatWeasel, CloseSilencesAndClosesEveryCard)
{
    open_two_cards();
    catweasel_write_register(5, 0x42, 0);
    card.calls.clear();
    catweasel_close();
    // Both cards are silenced before either is closed.
    EXPECT_EQ(card.calls,
              (lines{control(102, CONTROL_REGISTERS, zero_pairs()),
                     control(104, CONTROL_REGISTERS, zero_pairs()), "close 102", "close 104"}));
    EXPECT_TRUE(logged("Closed CatWeasel MK3 PCI SID"));
    EXPECT_EQ(catweasel_read_register(5, 0), 0) << "the copies are cleared";

    card.calls.clear();
    catweasel_write_register(5, 0x42, 0);
    catweasel_set_clock(985248);
    EXPECT_TRUE(card.calls.empty()) << "no card is open";
}

TEST_F(CatWeasel, OpeningAgainClosesFirstAndRegistersTheExitHookOnce)
{
    open_two_cards();
    EXPECT_EQ(card.exit_hooks, 1);
    catweasel_write_register(5, 0x42, 0);
    card.present = {3};
    ASSERT_EQ(catweasel_open(), 0);
    EXPECT_EQ(card.exit_hooks, 1);
    // Stops the test before the indexing below when the list is too short.
    ASSERT_GE(card.calls.size(), 3u);
    // Entry 0 is the store to register 5, so the closes follow it directly: opening again sends no
    // silencing pairs first, unlike catweasel_close.
    EXPECT_EQ(card.calls[1], "close 102");
    EXPECT_EQ(card.calls[2], "close 104");
    EXPECT_EQ(catweasel_read_register(5, 0), 0) << "a fresh copy";
    card.calls.clear();
    catweasel_write_register(1, 0x10, 0);
    // Card 3 now takes slot 0, so index 0 leads to handle 103.
    EXPECT_EQ(card.calls, lines{control(103, CONTROL_REGISTERS, "0110")});
}

TEST_F(CatWeasel, WithoutCardsOpeningFails)
{
    // SetUp left present empty. The exit hook is registered only once a card was found, hence the
    // zero count below.
    EXPECT_EQ(catweasel_open(), -1);
    EXPECT_EQ(card.calls.size(), 4u) << "all four files tried";
    EXPECT_EQ(card.exit_hooks, 0);
    EXPECT_EQ(log_text().find("Found"), std::string::npos);
}

TEST_F(CatWeasel, EngineTwoPlaysTheSidRegistersOnTheCard)
{
    card.present = {1};
    // Choosing engine 2 opens the card by itself; the test does not call catweasel_open.
    ASSERT_EQ(resource_set_value("SidEngine", 2), 0);
    card.calls.clear();
    sid_write_register(0xD418, 0x0F);
    // $D438 and $D418 share the low five bits, 0x18, so both mean register 24. The value comes
    // from the copy, and the call list below has no read for it.
    EXPECT_EQ(sid_read_register(0xD438), 0x0F) << "a mirror of $D418, from the copy";
    // $D41B is register 27 (0x1B), which is read from the card.
    EXPECT_EQ(sid_read_register(0xD41B), 0x99);
    EXPECT_EQ(card.calls, (lines{control(101, CONTROL_REGISTERS, "180f"),
                                 control(101, CONTROL_REGISTERS, "201b", 1)}));

    card.calls.clear();
    ASSERT_EQ(resource_set_value("SidEngine", 0), 0);
    EXPECT_EQ(card.calls, (lines{control(101, CONTROL_REGISTERS, zero_pairs()), "close 101"}));
}

TEST_F(CatWeasel, TheHostsOwnCallsFindNoCard)
{
    catweasel_set_host(nullptr);
    EXPECT_EQ(catweasel_open(), -1);
    EXPECT_LT(resource_set_value("SidEngine", 2), 0);
    // Starts at -1 so that the 0 below must come from the resource: the refused change left the
    // engine as it was.
    int engine = -1;
    resource_get_value("SidEngine", &engine);
    EXPECT_EQ(engine, 0);
    EXPECT_EQ(log_text().find("Found"), std::string::npos);
}

}  // namespace
