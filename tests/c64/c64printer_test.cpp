// The user-port printer on CIA2: port B carries the byte, PA2 the strobe,
// and the printer's acknowledge comes back on the FLAG input.
#include "c64/c64printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "support/printer_fixture.h"

namespace {

enum : uint16_t { PRA = 0, PRB = 1, DDRA = 2, DDRB = 3, ICR = 13 };
constexpr uint8_t ICR_FLAG = 0x10;

class UserPortPrinter : public PrinterFixture {
protected:
    void SetUp() override
    {
        PrinterFixture::SetUp();
        maincpu_clk = 100;
        maincpu_alarm_context = alarm_context_create("MainCPU");
        maincpu_int_status = interrupt_status_create();
        interrupt_status_init(maincpu_int_status, &last_opcode_info);
        maincpu_clock_guard = clock_guard_create(&maincpu_clk, CLOCK_GUARD_MIN_LIMIT);
        cia2_setup_context();
        cia2_init();
        cia2_reset();
        out_ = dir_.file("out.txt");
        ASSERT_EQ(resource_set_value("PrinterTextDevice1", out_.c_str()), 0);
    }

    void TearDown() override
    {
        cia2_free_context();
        clock_guard_destroy(maincpu_clock_guard);
        maincpu_clock_guard = nullptr;
        interrupt_status_destroy(maincpu_int_status);
        maincpu_int_status = nullptr;
        alarm_context_destroy(maincpu_alarm_context);
        maincpu_alarm_context = nullptr;
        PrinterFixture::TearDown();
    }

    static void store(uint16_t reg, uint8_t value)
    {
        maincpu_clk++;
        cia2_store(static_cast<uint16_t>(0xDD00 + reg), value);
    }

    static bool flag_seen()
    {
        maincpu_clk++;
        return (cia2_read(0xDD00 + ICR) & ICR_FLAG) != 0;
    }

    // Switches the printer off, which ends its job, and reads the file.
    std::string printed()
    {
        EXPECT_EQ(resource_set_value("PrinterUserport", 0), 0);
        const std::vector<uint8_t> bytes = read_bytes(out_);
        return std::string(bytes.begin(), bytes.end());
    }

    std::string out_;
};

TEST_F(UserPortPrinter, ARisingPa2PrintsTheByteOnPortBAndSetsTheFlag)
{
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    store(DDRB, 0xFF);
    store(PRB, 0x41);
    store(DDRA, 0x04);  // PA2 an output, low
    EXPECT_FALSE(flag_seen());
    store(PRA, 0x04);  // PA2 high
    EXPECT_TRUE(flag_seen());
    EXPECT_FALSE(flag_seen()) << "the read cleared it";
    store(PRA, 0x05);  // PA2 stays high
    store(PRA, 0x04);
    EXPECT_FALSE(flag_seen());
    EXPECT_EQ(printed(), "A");
}

TEST_F(UserPortPrinter, SwitchedOffItTakesNothingAndGivesNoFlag)
{
    store(DDRB, 0xFF);
    store(PRB, 0x41);
    store(DDRA, 0x04);
    store(PRA, 0x04);
    EXPECT_FALSE(flag_seen());
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    EXPECT_EQ(printed(), "");
}

// After a reset PA2 is an input, pulled high: the KERNAL's set-up of port A
// (PA2 high as an output) is no strobe.
TEST_F(UserPortPrinter, TheKernalsPortSetUpAfterAResetPrintsNothing)
{
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    cia2_reset();
    store(PRA, 0x07);
    store(DDRA, 0x3F);
    EXPECT_FALSE(flag_seen());
    EXPECT_EQ(printed(), "");
}

// The acknowledge the user-port printer gives after each byte: 1 then 0.
TEST_F(UserPortPrinter, OnlyARaisedAcknowledgeSignalsTheFlag)
{
    c64_printer_acknowledge(0);
    EXPECT_FALSE(flag_seen());
    c64_printer_acknowledge(1);
    EXPECT_TRUE(flag_seen());
}

}  // namespace
