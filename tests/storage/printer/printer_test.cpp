// The printer framework: the keys that choose drivers, outputs and devices,
// the serial printers 4 and 5 on the bus, the user-port printer's strobe,
// the text and graphics outputs and the "ascii" driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/resources.h"
#include "services/storage.h"
#include "services/userport.h"
#include "storage/printer/interface_userport.h"
#include "storage/printer/output_graphics.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialbus.h"
#include "support/printer_fixture.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"

namespace {

// Keeps the status of each bus callback in order, so back() belongs to the latest one. It outlives
// a test, which is why SerialPrinters::SetUp empties it.
std::vector<uint8_t> statuses;
void keep_status(uint8_t status) { statuses.push_back(status); }

using Printers = PrinterFixture;

// A refused value gives -1 and must leave the old value standing, so each row reads its key back
// after the set. The rows share one fixture and run in order: the refused "NL10" expects the
// "nl10" that the row above it stored.
TEST_F(Printers, KeysTakeOnlyWhatTheyName)
{
    struct key_case {
        const char *key;
        const char *text;  // a string key's value, else nullptr
        int number;
        int result;
        const char *text_after;
        int number_after;
    };
    // Names match by exact case: "MPS803" is refused and "mps803" taken. A text device number
    // counts from 0 while the key names count from 1, so 2 means PrinterTextDevice3, and 3 and -1
    // are out of range.
    const key_case cases[] = {
        {"Printer4Driver", "MPS803", 0, -1, "ascii", 0},
        {"Printer4Driver", "mps803", 0, 0, "mps803", 0},
        {"Printer5Driver", "nl10", 0, 0, "nl10", 0},
        {"Printer5Driver", "NL10", 0, -1, "nl10", 0},
        {"PrinterUserportDriver", "", 0, -1, "ascii", 0},
        {"Printer4Output", "Graphics", 0, -1, "text", 0},
        {"Printer5Output", "graphics", 0, 0, "graphics", 0},
        {"PrinterTextDevice2", "other.out", 0, 0, "other.out", 0},
        {"Printer4TextDevice", nullptr, 3, -1, nullptr, 0},
        {"Printer5TextDevice", nullptr, -1, -1, nullptr, 0},
        {"PrinterUserportTextDevice", nullptr, 2, 0, nullptr, 2},
        {"Printer4", nullptr, 3, -1, nullptr, 0},
        {"Printer5", nullptr, -1, -1, nullptr, 0},
    };
    for (const key_case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + (c.text ? c.text : std::to_string(c.number)));
        if (c.text != nullptr) {
            EXPECT_EQ(resource_set_value(c.key, c.text), c.result);
            const char *value = nullptr;
            ASSERT_EQ(resource_get_value(c.key, &value), 0);
            EXPECT_STREQ(value, c.text_after);
        } else {
            EXPECT_EQ(resource_set_value(c.key, c.number), c.result);
            // No row expects -5, so a get that reports success without storing a value still fails
            // the comparison.
            int value = -5;
            ASSERT_EQ(resource_get_value(c.key, &value), 0);
            EXPECT_EQ(value, c.number_after);
        }
    }
}

TEST_F(Printers, FactoryValuesOfTheTextDevices)
{
    const char *names[3] = {"tavoprnt.out", "LPT1:", "LPT2:"};
    for (int i = 0; i < 3; i++) {
        const char *value = nullptr;
        // The format argument is i + 1 because the three keys are numbered from 1.
        ASSERT_EQ(resource_get_by_format("PrinterTextDevice%d", &value, i + 1), 0);
        EXPECT_STREQ(value, names[i]);
    }
}

// "Printer4" 2 (a real device) registers the printer only when the serial
// layer attaches the printers at start-up; later only a change to 1 does.
TEST_F(Printers, TheDeviceTypeKeysRegisterUnitsFourAndFive)
{
    serial_device *unit4 = serial_device_get(4);
    ASSERT_EQ(resource_set_value("Printer4", 2), 0);
    EXPECT_EQ(unit4->registered, 0) << "a change to 2 registers nothing";
    // Runs the start-up steps again with the key already at 2. The check for an unregistered unit
    // has to come before this, since these calls are what attach the printer.
    serial_devices_init();
    ASSERT_EQ(serial_init(nullptr), 0);
    ASSERT_EQ(unit4->registered, 1) << "2 at start-up";
    EXPECT_STREQ(unit4->name, "Printer #4 device");
    EXPECT_EQ(unit4->listen, nullptr);
    EXPECT_EQ(serial_device_get(5)->registered, 0);

    // Going through 0 first makes the next set a change from off to 1 instead of one from 2, which
    // was already registered.
    ASSERT_EQ(resource_set_value("Printer4", 0), 0);
    ASSERT_EQ(resource_set_value("Printer4", 1), 0);
    EXPECT_EQ(unit4->registered, 1);
    // The value that registered the unit at start-up now unregisters it, because here it is a
    // change away from 1.
    ASSERT_EQ(resource_set_value("Printer4", 2), 0);
    EXPECT_EQ(unit4->registered, 0) << "1 then 2 removes it";

    ASSERT_EQ(resource_set_value("Printer5", 1), 0);
    EXPECT_EQ(serial_device_get(5)->registered, 1);
    EXPECT_STREQ(serial_device_get(5)->name, "Printer #5 device");
}

// Puts units 4 and 5 on the bus as type 1 with the "recorder" driver, so recorder.calls shows what
// the serial layer passes down. An entry holds the call, the printer index and the secondary
// address: unit 4 is printer 0 and unit 5 is printer 1, so "open 0 7" is unit 4 opened with
// secondary address 7.
class SerialPrinters : public PrinterFixture {
protected:
    void SetUp() override
    {
        PrinterFixture::SetUp();
        statuses.clear();
        ASSERT_EQ(resource_set_value("Printer4", 1), 0);
        ASSERT_EQ(resource_set_value("Printer5", 1), 0);
        ASSERT_EQ(resource_set_value("Printer4Driver", "recorder"), 0);
        ASSERT_EQ(resource_set_value("Printer5Driver", "recorder"), 0);
    }

    // What the KERNAL's OPEN, data channel, bytes and CLOSE do on the bus.
    static void open_channel(unsigned int unit, uint8_t secondary)
    {
        // The first byte is the listen address, 0x24 for unit 4. The second has the command in its
        // high nibble and the channel in its low one, so an OPEN of channel 7 is 0xF7. A secondary
        // address must stay within 0 to 15 to fit there.
        serial_bus_open(0x20 | unit, 0xF0 | secondary, keep_status);
        serial_bus_unlisten(0x20 | unit, 0xF0 | secondary, keep_status);
    }
    static void send(unsigned int unit, uint8_t secondary, const std::string &bytes)
    {
        // Addressing the channel has an effect of its own: on a printer that is already open it
        // reaches the driver as a flush. An empty string therefore still does something, which the
        // test of unbalanced calls uses.
        serial_bus_listen_talk(0x20 | unit, 0x60 | secondary, keep_status);
        for (char c : bytes) {
            serial_bus_write(0x20 | unit, 0x60 | secondary, static_cast<uint8_t>(c), keep_status);
        }
        serial_bus_unlisten(0x20 | unit, 0x60 | secondary, keep_status);
    }
    static void close_channel(unsigned int unit, uint8_t secondary)
    {
        serial_bus_close(0x20 | unit, 0xE0 | secondary, keep_status);
    }
};

// The first byte finds the printer closed and opens it with the data channel's own address, 7. The
// second send finds it open, so there is no second open, but its addressing shows up as "flush 0
// 7" ahead of the C.
TEST_F(SerialPrinters, BytesWithoutAnOpenOpenThePrinterOnceWithThePutsSecondaryAddress)
{
    send(4, 7, "AB");
    send(4, 7, "C");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "Serial Interface: Auto-opening printer #4."), 1) << log;
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open 0 7", "putc 0 7 A", "putc 0 7 B",
                                                        "flush 0 7", "putc 0 7 C"}));
    for (uint8_t s : statuses) {
        EXPECT_EQ(s, 0);
    }
}

// The open state belongs to the printer, not to the channel. With channel 7 open, an open on
// channel 1 is refused; closing 7 then closes the printer, and the close of 1 finds nothing left
// to close.
TEST_F(SerialPrinters, UnbalancedOpenCloseAndFlushAreLoggedAndIgnored)
{
    open_channel(4, 7);
    open_channel(4, 1);
    EXPECT_NE(log_text().find("Serial Interface: Error - Open printer #4 while still open - "
                              "ignoring."),
              std::string::npos);
    close_channel(4, 7);
    close_channel(4, 1);
    EXPECT_NE(log_text().find("Serial Interface: Error - Close printer #4 while being closed - "
                              "ignoring."),
              std::string::npos);
    // Without a byte there is nothing to open the printer automatically, so unit 5 is addressed
    // while closed and the flush is refused.
    send(5, 2, "");
    EXPECT_NE(log_text().find("Serial Interface: Error - Flush printer #5 while being closed - "
                              "ignoring."),
              std::string::npos);
    // The bus tells an open channel when it is addressed: the second one too.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"open 0 7", "flush 0 7", "flush 0 1", "close 0 7"}));
}

TEST_F(SerialPrinters, APrinterHasNothingToRead)
{
    open_channel(5, 2);
    // Drops the statuses of the open, so that back() below can only come from the talk or the
    // read.
    statuses.clear();
    // 0x45 is the talk address of unit 5 (0x40 + 5), and 0x62 is the data channel for secondary
    // address 2.
    serial_bus_listen_talk(0x45, 0x62, keep_status);
    serial_bus_read(0x45, 0x62, keep_status);
    EXPECT_EQ(statuses.back(), SERIAL_DEVICE_NOT_PRESENT);
}

TEST_F(SerialPrinters, AnOutputThatCannotBeOpenedDropsTheByteThatOpensIt)
{
    // "ascii" writes through the selected output, here still "text", so the failure comes from a
    // real file whose folder does not exist.
    ASSERT_EQ(resource_set_value("Printer4Driver", "ascii"), 0);
    const std::string missing = dir_.file("no such folder/out.txt");
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", missing.c_str()), 0);
    send(4, 4, "A");
    EXPECT_NE(log_text().find("Serial Interface: Error - Couldn't open device #4."),
              std::string::npos);
    // The callback takes an unsigned byte, so -1 arrives as 0xFF and has to be cast back before it
    // is compared.
    EXPECT_EQ(static_cast<int8_t>(statuses.back()), -1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SerialPrinters, LeavingTheEmulatedTypeEndsTheJobAndFreesTheUnit)
{
    send(4, 7, "A");
    recorder.calls.clear();
    ASSERT_EQ(resource_set_value("Printer4", 0), 0);
    // The forced end of the job flushes and closes with secondary address 0, although the byte
    // opened the printer with 7. A driver cannot count on the closing address matching the opening
    // one.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"flush 0 0", "close 0 0"}));
    EXPECT_EQ(serial_device_get(4)->registered, 0);

    send(5, 7, "B");
    recorder.calls.clear();
    printer_serial_shutdown();
    // The shutdown ends a job in the same way as the key does. Printer 0 is missing from the calls
    // because its unit was already switched off above.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"flush 1 0", "close 1 0"}));
    EXPECT_EQ(serial_device_get(5)->registered, 0);
}

// The formfeed looks up the driver when it is called and needs no open job. After the key moves
// printer 1 to "mps803" the call still succeeds, but the recorder's count stays at 1.
TEST_F(SerialPrinters, TheFormfeedGoesToTheCurrentDriver)
{
    EXPECT_EQ(printer_send_formfeed(1), 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"formfeed 1"}));
    ASSERT_EQ(resource_set_value("Printer5Driver", "mps803"), 0);
    EXPECT_EQ(printer_send_formfeed(1), 0);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

// The strobe takes the latched byte on a change from non-zero to 0.
TEST_F(Printers, TheUserPortPrinterTakesAByteWhenTheStrobeFalls)
{
    struct strobe_case {
        const char *what;
        int enabled;
        std::vector<int> levels;
        std::vector<std::string> prints;
        std::vector<int> acknowledges;
    };
    // In the third row the level falls twice, from 1 to 0 and from 4 to 0; the repeated 1 and the
    // repeated 0 do nothing. The data is written once, so the second 'A' shows that the latch
    // keeps its byte after a print. Each print acknowledges with a 1 followed by a 0.
    const strobe_case cases[] = {
        {"1, 0", 1, {1, 0}, {"putc 2 4 A"}, {1, 0}},
        {"0, 0", 1, {0, 0}, {}, {}},
        {"1, 1, 0, 0, 4, 0", 1, {1, 1, 0, 0, 4, 0}, {"putc 2 4 A", "putc 2 4 A"}, {1, 0, 1, 0}},
        {"off", 0, {1, 0}, {}, {}},
    };
    // Static storage lets the lambda reach the vector without a capture, and keeps it valid for as
    // long as the callback stays set.
    static std::vector<int> acknowledges;
    printer_userport_set_flag_callback([](int level) { acknowledges.push_back(level); });
    ASSERT_EQ(resource_set_value("PrinterUserportDriver", "recorder"), 0);
    for (const strobe_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row from a low strobe, so that its first level is not taken for a fall left
        // over from earlier.
        printer_userport_write_strobe(0);
        ASSERT_EQ(resource_set_value("PrinterUserport", c.enabled), 0);
        // Clearing must follow the key change, because switching the printer on records an "open 2
        // 4" that is not among the expected prints.
        recorder.calls.clear();
        acknowledges.clear();
        printer_userport_write_data('A');
        for (int level : c.levels) {
            printer_userport_write_strobe(level);
        }
        EXPECT_EQ(recorder.calls, c.prints);
        EXPECT_EQ(acknowledges, c.acknowledges);
        ASSERT_EQ(resource_set_value("PrinterUserport", 0), 0);
    }
}

TEST_F(Printers, TheUserPortPrinterIsOpenWhileItsKeyIsOn)
{
    ASSERT_EQ(resource_set_value("PrinterUserportDriver", "recorder"), 0);
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    // Setting 1 again is no change and must not open a second job: the list below has a single
    // open. The user-port printer is index 2 and uses secondary address 4.
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    ASSERT_EQ(resource_set_value("PrinterUserport", 0), 0);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"open 2 4", "close 2 4"}));

    recorder.open_result = -1;
    // The set itself reports success even though the open fails; the failure shows only when the
    // key is read back as 0.
    EXPECT_EQ(resource_set_value("PrinterUserport", 1), 0);
    int value = -1;
    ASSERT_EQ(resource_get_value("PrinterUserport", &value), 0);
    EXPECT_EQ(value, 0) << "a printer that cannot be opened stays off";
    printer_userport_write_strobe(1);
    printer_userport_write_strobe(0);
    // The three calls are the first open, its close and the failed open. The strobe pulse in
    // between added nothing, as the printer is off.
    EXPECT_EQ(recorder.calls.size(), 3u);

    recorder.open_result = 0;
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    recorder.calls.clear();
    // Shutting down with the key still on must close the job, or a page in progress would be lost.
    // Unlike the serial printers, it sends no flush before the close.
    printer_userport_shutdown();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"close 2 4"})) << "its last page is kept";
}

// The key may open the job while the settings are read, before the printer
// init: the init keeps it.
TEST_F(Printers, AUserPortJobOpenedBeforeTheInitGoesOn)
{
    const std::string base = dir_.file("page");
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", base.c_str()), 0);
    ASSERT_EQ(resource_set_value("PrinterUserportOutput", "graphics"), 0);
    ASSERT_EQ(resource_set_value("PrinterUserport", 1), 0);
    printer_init();
    // Each byte is latched first and then taken by the pulse from 1 to 0. The 10 ends the row; the
    // close below then completes the page, and the three characters are padded with 477 blanks to
    // the width of 480.
    for (uint8_t b : std::vector<uint8_t>{'*', ' ', '*', 10}) {
        printer_userport_write_data(b);
        printer_userport_write_strobe(1);
        printer_userport_write_strobe(0);
    }
    ASSERT_EQ(resource_set_value("PrinterUserport", 0), 0);
    const printed_page page = read_page(base + "01.bmp");
    ASSERT_TRUE(page.valid);
    EXPECT_EQ(page.rows[0], "* *" + std::string(477, ' '));
}

TEST_F(Printers, AsciiAddsALineFeedAfterEachCarriageReturn)
{
    ASSERT_EQ(resource_set_value("Printer4Output", "capture"), 0);
    ASSERT_EQ(driver_select_open(0, 4), 0);
    EXPECT_EQ(capture.geometry[0].width, 480);
    EXPECT_EQ(capture.geometry[0].height, 594);
    EXPECT_EQ(capture.geometry[0].dpi_x, 100);
    EXPECT_EQ(capture.geometry[0].dpi_y, 100);
    // The driver names no colours of its own; for a null palette the graphics output falls back to
    // black on white.
    EXPECT_EQ(capture.geometry[0].palette, nullptr);
    for (uint8_t b : {65, 13, 10, 0xFF}) {
        EXPECT_EQ(driver_select_putc(0, 4, b), 0);
    }
    // Four bytes go in and five come out: the 13 brings its own 10, and the 10 sent after it is
    // passed on as well, so a program that sends both gets two line feeds.
    EXPECT_EQ(capture.bytes[0], (std::vector<uint8_t>{65, 13, 10, 10, 0xFF}));
    uint8_t byte = 0;
    EXPECT_EQ(driver_select_getc(0, 4, &byte), 0);
    EXPECT_EQ(byte, 0x42) << "read from the output";
    EXPECT_EQ(printer_send_formfeed(0), 0);
    EXPECT_EQ(driver_select_close(0, 4), 0);
    EXPECT_EQ(capture.closes, 1);
}

TEST_F(Printers, PrintersOnOneTextDeviceShareItsStream)
{
    const std::string name = dir_.file("out.txt");
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", name.c_str()), 0);
    ASSERT_EQ(output_select_open(0, nullptr), 0);
    // Both printers still point at the first text device, so this open joins the stream that
    // printer 0 has opened instead of starting another.
    ASSERT_EQ(output_select_open(1, nullptr), 0);
    EXPECT_EQ(output_select_putc(0, 'a'), 0);
    EXPECT_EQ(output_select_putc(1, 'b'), 0);
    uint8_t byte = 0;
    EXPECT_EQ(output_select_getc(1, &byte), 0);
    // Reading at the end is not an error: the call gives 0, and the end-of-file value cut down to
    // a byte is 0xFF.
    EXPECT_EQ(byte, 0xFF) << "at the end of the file";
    EXPECT_EQ(output_select_flush(1), 0);
    // The stream keeps no count of its users. The first close ends it for both printers, and what
    // printer 1 tries afterwards gives -1.
    EXPECT_EQ(output_select_close(0), 0);
    EXPECT_EQ(output_select_putc(1, 'c'), -1) << "closed for printer 1 too";
    EXPECT_EQ(output_select_getc(1, &byte), -1);
    EXPECT_EQ(output_select_flush(1), -1);
    EXPECT_EQ(read_bytes(name), (std::vector<uint8_t>{'a', 'b'}));

    // A new job truncates the file; the text device is chosen per printer.
    ASSERT_EQ(resource_set_value("PrinterTextDevice3", dir_.file("three.txt").c_str()), 0);
    ASSERT_EQ(resource_set_value("Printer5TextDevice", 2), 0);
    ASSERT_EQ(output_select_open(0, nullptr), 0);
    ASSERT_EQ(output_select_open(1, nullptr), 0);
    EXPECT_EQ(output_select_putc(1, 'x'), 0);
    EXPECT_EQ(output_select_close(0), 0);
    // With separate text devices the close of printer 0 no longer affects printer 1, so this byte
    // still reaches its file.
    EXPECT_EQ(output_select_putc(1, 'y'), 0);
    EXPECT_EQ(output_select_close(1), 0);
    EXPECT_TRUE(read_bytes(name).empty());
    EXPECT_EQ(read_bytes(dir_.file("three.txt")), (std::vector<uint8_t>{'x', 'y'}));
}

// Feeds the graphics output directly, without a driver. Its input is one byte per cell: '*' is a
// dot, 10 ends the row, and the other characters used here leave the cell blank. Pages are written
// to base_ plus a number and ".bmp".
class GraphicsOutput : public PrinterFixture {
protected:
    void SetUp() override
    {
        PrinterFixture::SetUp();
        ASSERT_EQ(resource_set_value("Printer4Output", "graphics"), 0);
        base_ = dir_.file("page");
        ASSERT_EQ(resource_set_value("PrinterTextDevice1", base_.c_str()), 0);
    }

    // Returns void because the ASSERT macros require it. A failure in here leaves just this
    // helper, and the calling test carries on.
    static void put_row(int printer, const std::string &row)
    {
        for (char c : row) {
            ASSERT_EQ(output_select_putc(printer, static_cast<uint8_t>(c)), 0);
        }
        ASSERT_EQ(output_select_putc(printer, 10), 0);
    }

    std::string base_;
};

TEST_F(GraphicsOutput, PagesAreNamedAfterTheTextDeviceWithACounter)
{
    const page_geometry small = {8, 2, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &small), 0);
    // Twenty rows on pages of two rows fill exactly ten pages. Page 11 must not exist yet: a page
    // file is created when its first byte arrives, not when the page before it is full.
    for (int row = 0; row < 20; row++) {
        put_row(0, "*");
    }
    EXPECT_TRUE(std::filesystem::exists(base_ + "10.bmp"));
    EXPECT_FALSE(std::filesystem::exists(base_ + "11.bmp"));
    put_row(0, "*");
    ASSERT_EQ(output_select_close(0), 0);
    for (int n = 1; n <= 11; n++) {
        const printed_page page = read_page(base_ + str_format("%02d.bmp", n));
        ASSERT_TRUE(page.valid) << n;
        // The job ended after one row of page 11, so the close fills up its second row with
        // blanks.
        EXPECT_EQ(page.rows,
                  (std::vector<std::string>{"*       ", n == 11 ? "        " : "*       "}));
    }

    // Past page 99 the counter gets a third digit.
    const page_geometry one_row = {8, 1, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &one_row), 0);
    for (int row = 0; row < 100; row++) {
        put_row(0, "");
    }
    ASSERT_EQ(output_select_close(0), 0);
    EXPECT_TRUE(std::filesystem::exists(base_ + "99.bmp"));
    EXPECT_TRUE(std::filesystem::exists(base_ + "100.bmp"));
}

TEST_F(GraphicsOutput, WithoutANameThePagesAreCalledPrngfx)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // The fallback name has no folder, so the page lands in the current directory. The test moves
    // there and goes back before it reports the result.
    std::filesystem::current_path(dir_.path());
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", ""), 0);
    const page_geometry small = {8, 2, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &small), 0);
    put_row(0, "**");
    ASSERT_EQ(output_select_close(0), 0);
    const bool written = std::filesystem::exists(dir_.file("prngfx01.bmp"));
    std::filesystem::current_path(before);
    EXPECT_TRUE(written);

    // Another printer's text device names its pages.
    const std::string other = dir_.file("other");
    ASSERT_EQ(resource_set_value("PrinterTextDevice3", other.c_str()), 0);
    // Device number 2 picks the third text device, so the pages of printer 2 take their name from
    // "other".
    ASSERT_EQ(resource_set_value("PrinterUserportTextDevice", 2), 0);
    ASSERT_EQ(resource_set_value("PrinterUserportOutput", "graphics"), 0);
    ASSERT_EQ(output_select_open(2, &small), 0);
    put_row(2, "*");
    ASSERT_EQ(output_select_close(2), 0);
    EXPECT_TRUE(std::filesystem::exists(other + "01.bmp"));
}

TEST_F(GraphicsOutput, ARowLongerThanThePageKeepsItsLastCharacterInTheLastCell)
{
    const page_geometry page = {480, 594, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &page), 0);
    std::string row;
    for (int i = 0; i < 500; i++) {
        row += i % 3 == 0 ? '*' : 'x';
    }
    // Characters past the right edge all land in cell 479. Position 479 itself holds an 'x' (479 =
    // 3 * 159 + 2), so a dot found in that cell must come from the overflow; this last character,
    // at position 499, is the one that has to remain.
    row.back() = '*';
    put_row(0, row);
    // The two short rows check that the overflow neither wraps nor shifts what follows, and that
    // the row buffer is cleared: the gap in "* *" must not keep the dot of the "***" above it.
    put_row(0, "***");
    put_row(0, "* *");
    ASSERT_EQ(output_select_close(0), 0);
    const printed_page p = read_page(base_ + "01.bmp");
    ASSERT_TRUE(p.valid);
    ASSERT_EQ(p.rows.size(), 594u);
    std::string expected(480, ' ');
    for (int i = 0; i < 479; i++) {
        expected[static_cast<size_t>(i)] = i % 3 == 0 ? '*' : ' ';
    }
    expected[479] = '*';
    EXPECT_EQ(p.rows[0], expected);
    EXPECT_EQ(p.rows[1], "***" + std::string(477, ' '));
    EXPECT_EQ(p.rows[2], "* *" + std::string(477, ' '));
    for (size_t r = 3; r < p.rows.size(); r++) {
        ASSERT_EQ(p.rows[r], std::string(480, ' ')) << "row " << r + 1 << " is blank";
    }
}

TEST_F(GraphicsOutput, ThePageHasTheGeometryAndColoursOfItsDriver)
{
    color_palette *palette = palette_allocate(2, nullptr);
    // Entry 0 colours the dots and entry 1 the paper.
    palette->entries[0] = {nullptr, 0x12, 0x34, 0x56, 0};
    palette->entries[1] = {nullptr, 0xFE, 0xDC, 0xBA, 0};
    const page_geometry page = {16, 3, 72, 100, palette};
    ASSERT_EQ(output_select_open(0, &page), 0);
    // The caller may free its palette right after the open, so the output needs a copy. The page
    // is created later, at the first byte, and would otherwise read freed memory.
    palette_dispose(palette);
    put_row(0, "*");
    ASSERT_EQ(output_select_close(0), 0);
    const printed_page p = read_page(base_ + "01.bmp");
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.width, 16u);
    EXPECT_EQ(p.height, 3u);
    // BMP files hold the resolution in dots per metre. 72 / 0.0254 is 2834.6 and is cut to 2834,
    // not rounded; 100 / 0.0254 gives 3937.
    EXPECT_EQ(p.pixels_per_metre_x, 2834u);
    EXPECT_EQ(p.pixels_per_metre_y, 3937u);
    EXPECT_EQ(p.palette, (std::vector<uint32_t>{0x123456, 0xFEDCBA})) << "copied at the open";

    const page_geometry no_colours = {16, 3, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &no_colours), 0);
    put_row(0, "*");
    ASSERT_EQ(output_select_close(0), 0);
    // A new job counts its pages from 1 again, so this is the second page written under the name
    // 01.
    EXPECT_EQ(read_page(base_ + "01.bmp").palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
}

TEST_F(GraphicsOutput, TheLineConverterGivesPaletteIndexesOrColours)
{
    const page_geometry page = {4, 2, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &page), 0);
    // No line feed is sent: the converter reads the row still being filled, and ending that row
    // would clear it.
    for (char c : std::string("* x*")) {
        ASSERT_EQ(output_select_putc(0, static_cast<uint8_t>(c)), 0);
    }
    color_palette *palette = palette_allocate(2, nullptr);
    palette->entries[0] = {nullptr, 1, 2, 3, 0};
    palette->entries[1] = {nullptr, 4, 5, 6, 0};
    screenshot_record record{};
    record.width = 4;
    record.palette = palette;
    uint8_t indexes[4] = {9, 9, 9, 9};
    output_graphics_convert_line(&record, indexes, 7, 0);
    EXPECT_EQ(std::vector<uint8_t>(indexes, indexes + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
    uint8_t colours[16] = {};
    // Mode 1 stores four bytes per cell, red, green, blue and a 0, taken from the record's palette
    // and not from the job's. The buffer must hold four times the width.
    output_graphics_convert_line(&record, colours, 0, 1);
    EXPECT_EQ(std::vector<uint8_t>(colours, colours + 16),
              (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0, 4, 5, 6, 0, 1, 2, 3, 0}));
    uint8_t untouched[4] = {9, 9, 9, 9};
    output_graphics_convert_line(&record, untouched, 0, 2);
    EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), (std::vector<uint8_t>(4, 9)));
    EXPECT_NE(log_text().find("Invalid mode 2."), std::string::npos);
    palette_dispose(palette);
    ASSERT_EQ(output_select_close(0), 0);
}

TEST_F(GraphicsOutput, APageThatCannotBeCreatedIsLoggedAndItsRowsDropped)
{
    const std::string missing = dir_.file("no such folder/page");
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", missing.c_str()), 0);
    const page_geometry small = {8, 2, 72, 72, nullptr};
    // The open succeeds because no file is made yet. The rows also report success after the page
    // has failed, so a driver does not learn of it from its bytes.
    ASSERT_EQ(output_select_open(0, &small), 0);
    put_row(0, "*");
    put_row(0, "*");
    // Two rows use up the failed page 01, so the third begins page 02 and causes the second log
    // entry.
    put_row(0, "*");
    EXPECT_EQ(output_select_close(0), 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("Cannot create the printer page `" + missing + "01.bmp'."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Cannot create the printer page `" + missing + "02.bmp'."),
              std::string::npos)
        << "the next page is tried anew";
}

// An output key changed while a job is open opens nothing: the job's bytes
// reach an output that never opened for it, which refuses them.
TEST_F(GraphicsOutput, AnOutputThatWasNeverOpenedRefusesTheJobsBytes)
{
    ASSERT_EQ(resource_set_value("Printer4Output", "text"), 0);
    ASSERT_EQ(resource_set_value("PrinterTextDevice1", dir_.file("out.txt").c_str()), 0);
    ASSERT_EQ(resource_set_value("Printer4Driver", "mps803"), 0);
    ASSERT_EQ(driver_select_open(0, 4), 0);
    ASSERT_EQ(resource_set_value("Printer4Output", "graphics"), 0);
    EXPECT_EQ(output_select_putc(0, '*'), -1);
    EXPECT_EQ(output_select_putc(0, 10), -1);
    // The driver reports success for each byte although its output refuses the dots, so the
    // computer's side does not stall.
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(driver_select_putc(0, 4, 'A'), 0);
    }
    EXPECT_EQ(driver_select_close(0, 4), 0);
    // The "out.txt" comes from the open on the text output. No page file appears, since the
    // graphics output had no job to write one for.
    EXPECT_EQ(dir_.names(),
              (std::vector<std::string>{"log.txt", "mps803", "mps803.tpl", "out.txt"}));
}

TEST_F(GraphicsOutput, AJobLeftOpenByAKeyChangeKeepsItsPage)
{
    const page_geometry small = {8, 4, 72, 72, nullptr};
    ASSERT_EQ(output_select_open(0, &small), 0);
    put_row(0, "**");
    ASSERT_EQ(resource_set_value("Printer4Output", "text"), 0);
    // After the key change a close through output_select would go to the text output, so the
    // shutdown is what finishes the page left open here.
    output_graphics_shutdown();
    const printed_page p = read_page(base_ + "01.bmp");
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.rows[0], "**      ");
}

}  // namespace
