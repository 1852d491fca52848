// The host RS232 devices over real loopback sockets, against a server of
// the test's own.
#include "storage/rs232/rs232dev.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/cmdline.h"
#include "core/resources.h"
#include "services/storage.h"
#include "support/scratch_files.h"
#include "support/tcp_peer.h"

namespace {

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The tests use exact counts to show that a message was logged once and not
// repeated.
size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        n++;
    }
    return n;
}

// Each test gets its own scratch directory, log and listening server, while the device module and
// the resource registry are global. SetUp and TearDown therefore have to build and dismantle that
// global state around each test.
class Rs232Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        // The registry has to exist before the devices can register their resources, and the
        // factory defaults come after that so the device names have values before rs232dev_init
        // runs.
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(rs232dev_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        rs232dev_init();
    }

    void TearDown() override
    {
        // A test may end with slots still open. The reset closes their connections while the
        // resources and the log still exist; the log goes last so that messages from the teardown
        // still have somewhere to go.
        rs232dev_reset();
        rs232dev_resources_shutdown();
        resource_free_registry();
        log_.reset();
    }

    // Devices count from 0 but their resources from 1, so device 0 sets RsDevice1. A failed
    // assertion here returns from this helper only, and the calling test carries on.
    static void name_device(int device, const std::string &name)
    {
        ASSERT_EQ(resource_set_by_format("RsDevice%d", name.c_str(), device + 1), 0);
    }

    // The first result other than 0 within the time, or 0.
    static int getc_within(int fd, uint8_t *byte, int timeout_ms = 5000)
    {
        // A read returns 1 with a byte, 0 when nothing has arrived yet and -1 on failure, so
        // polling goes on only while the result is 0. A monotonic clock keeps the limit
        // independent of changes to the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            const int result = rs232dev_getc(fd, byte);
            if (result != 0) {
                return result;
            }
            tcp_test::sleep_ms(1);
        }
        return 0;
    }

    std::string log_text() { return log_->text(); }

    // The log file lies inside this directory, so the directory is declared first: members are
    // destroyed in reverse order, and the log goes before it.
    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    tcp_test::TcpServer server_;
};

TEST_F(Rs232Devices, KeysStartAtTheFactoryEndpointAndOptionsSetThem)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(rs232dev_cmdline_options_init(), 0);
    const char *ordinals[] = {"first", "second", "third", "fourth"};
    for (int device = 0; device < 4; device++) {
        const std::string key = "RsDevice" + std::to_string(device + 1);
        const char *value = nullptr;
        ASSERT_EQ(resource_get_value(key.c_str(), &value), 0);
        EXPECT_STREQ(value, "127.0.0.1:25232");

        const std::string option = "-rsdev" + std::to_string(device + 1);
        int ambiguous = 0;
        const cmdline_option *o = cmdline_find_option(option.c_str(), &ambiguous);
        ASSERT_NE(o, nullptr) << option;
        EXPECT_STREQ(o->param_text, "<name>");
        EXPECT_EQ(std::string(o->description), std::string("Specify name of ") + ordinals[device] +
                                                   " RS232 device (127.0.0.1:25232)");

        const std::string name = "10.0.0." + std::to_string(device) + ":23";
        // The parser takes an array of writable char pointers, so the arguments live in named
        // non-const strings that outlast the call. The closing null pointer is not part of argc.
        std::string arg0 = "tavo", arg1 = option, arg2 = name;
        char *argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
        int argc = 3;
        ASSERT_EQ(cmdline_parse(&argc, argv), 0);
        ASSERT_EQ(resource_get_value(key.c_str(), &value), 0);
        EXPECT_EQ(std::string(value), name);
    }
    cmdline_free();
}

TEST_F(Rs232Devices, OnlyADottedAddressAndAPortFromOneTo65535Connect)
{
    const std::string port = std::to_string(server_.port());
    tcp_test::UnusedPort unused;
    struct Case {
        std::string name;
        const char *error;  // NULL: connects
    };
    const char *bad = "Bad device name.  Should be ipaddr:port.";
    // The malformed addresses carry the server's real port, so a lenient parser that accepted
    // "localhost" or "127.1" would reach the server and show up in the final count of connections.
    const Case cases[] = {
        {"127.0.0.1:" + port, nullptr},
        {"127.0.0.1:0", bad},
        {"localhost:" + port, bad},
        {"127.0.0.1", bad},
        {"300.1.2.3:" + port, bad},
        {"127.0.0.1:70000", bad},
        // Its low 16 bits would be 24464, a port nobody named.
        {"127.0.0.1:90000", bad},
        {"127.1:" + port, bad},
        {"127.0.0.1:" + port + "x", bad},
        {"127.0.0.1:", bad},
        {"", bad},
        {"127.0.0.1:" + std::to_string(unused.port()), "Cant open connection."},
    };
    int connections = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        name_device(0, c.name);
        log_->text();
        // The log grows across the cases. Cutting off the text present before the open leaves just
        // what this case wrote.
        const std::string before = log_text();
        const int fd = rs232dev_open(0);
        const std::string logged = log_text().substr(before.size());
        if (c.error == nullptr) {
            EXPECT_EQ(fd, 0);
            // The server counts connections over the whole test, so the expected total rises with
            // each case that connects.
            EXPECT_TRUE(server_.wait_accepted(++connections));
            EXPECT_EQ(logged, "");
            rs232dev_close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_NE(logged.find(std::string("RS232: ") + "Error - " + c.error), std::string::npos)
                << logged;
        }
    }
    EXPECT_EQ(server_.accepted(), connections);
}

TEST_F(Rs232Devices, DescriptorsAreSlotsHandedOutPerConnection)
{
    for (int device = 0; device < 4; device++) {
        name_device(device, server_.endpoint());
    }
    // The result is the lowest free slot and not the device number: device 0 opened twice gives 0
    // and 1, then device 3 gives 2. All devices share the four slots, so a fifth open fails.
    EXPECT_EQ(rs232dev_open(0), 0);
    EXPECT_EQ(rs232dev_open(0), 1);
    EXPECT_EQ(rs232dev_open(3), 2);
    EXPECT_EQ(rs232dev_open(2), 3);
    EXPECT_EQ(rs232dev_open(1), -1);
    EXPECT_EQ(count_of(log_text(), "RS232: Error - No more devices available."), 1u);
    EXPECT_TRUE(server_.wait_accepted(4));

    rs232dev_reset();
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(server_.closed_by_peer(i)) << i;
    }
    for (int fd = 0; fd < 4; fd++) {
        EXPECT_EQ(rs232dev_open(1), fd);
    }
    // The total includes the four connections closed by the reset, hence 4 + 4.
    EXPECT_TRUE(server_.wait_accepted(8));
}

TEST_F(Rs232Devices, NumbersOutsideTheDevicesAndSlotsAreRefused)
{
    name_device(0, server_.endpoint());
    EXPECT_EQ(rs232dev_open(4), -1);
    EXPECT_EQ(rs232dev_open(-1), -1);
    EXPECT_EQ(count_of(log_text(), "RS232: Error - Bad device number"), 2u);

    uint8_t byte = 0;
    // Descriptor 4 lies outside the slots 0 to 3, while 1 is a valid slot with nothing open. The
    // two cases have separate messages.
    rs232dev_close(4);
    EXPECT_EQ(rs232dev_putc(4, 'x'), -1);
    EXPECT_EQ(rs232dev_getc(4, &byte), -1);
    rs232dev_close(1);
    EXPECT_EQ(rs232dev_putc(1, 'x'), -1);
    EXPECT_EQ(rs232dev_getc(1, &byte), -1);
    const std::string log = log_text();
    for (const char *message :
         {"Attempt to close invalid fd 4.", "Attempt to write to invalid fd 4.",
          "Attempt to read from invalid fd 4.", "Attempt to close non-open fd 1.",
          "Attempt to write to non-open fd 1.", "Attempt to read from non-open fd 1."}) {
        EXPECT_EQ(count_of(log, std::string("RS232: Error - ") + message), 1u) << message;
    }
    EXPECT_EQ(server_.accepted(), 0);
}

TEST_F(Rs232Devices, ClosingASlotTwiceLogsTheSecondClose)
{
    name_device(0, server_.endpoint());
    for (int fd = 0; fd < 3; fd++) {
        ASSERT_EQ(rs232dev_open(0), fd);
    }
    rs232dev_close(2);
    EXPECT_EQ(log_text().find("non-open"), std::string::npos);
    rs232dev_close(2);
    EXPECT_EQ(count_of(log_text(), "RS232: Error - Attempt to close non-open fd 2."), 1u);
    // The server may accept later than the client's open returns, so its connection 2 is looked at
    // only once three have been accepted. Slots were filled in order, so slot 2 is also connection
    // 2.
    ASSERT_TRUE(server_.wait_accepted(3));
    EXPECT_TRUE(server_.closed_by_peer(2));
}

TEST_F(Rs232Devices, BytesTravelBothWaysInOrderAndReadsNeverWait)
{
    name_device(0, server_.endpoint());
    const int fd = rs232dev_open(0);
    ASSERT_EQ(fd, 0);
    ASSERT_TRUE(server_.wait_accepted(1));

    uint8_t byte = 0xEE;
    // This calls the device directly and not through getc_within, because an open connection with
    // no data has to give 0 at once.
    EXPECT_EQ(rs232dev_getc(fd, &byte), 0);
    for (char c : std::string("HELLO\r")) {
        EXPECT_EQ(rs232dev_putc(fd, static_cast<uint8_t>(c)), 0);
    }
    EXPECT_EQ(server_.receive(0, 6), "HELLO\r");

    // The explicit length keeps the zero byte and what follows it; built from the literal alone,
    // the string would stop at "abc".
    server_.send_bytes(0, std::string("abc\0\xFF", 5));
    std::string got;
    while (got.size() < 5 && getc_within(fd, &byte) == 1) {
        got += static_cast<char>(byte);
    }
    EXPECT_EQ(got, std::string("abc\0\xFF", 5));
    EXPECT_EQ(rs232dev_getc(fd, &byte), 0);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Rs232Devices, APeerThatClosedEndsReadsWithEofAndLaterWritesFail)
{
    name_device(0, server_.endpoint());
    const int fd = rs232dev_open(0);
    ASSERT_EQ(fd, 0);
    ASSERT_TRUE(server_.wait_accepted(1));
    server_.send_bytes(0, "z");
    server_.close_connection(0);

    uint8_t byte = 0;
    // The byte sent before the close is still delivered first. The end of the connection is then
    // reported once as -1, and later reads give 0 as if the line were merely quiet.
    EXPECT_EQ(getc_within(fd, &byte), 1);
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(getc_within(fd, &byte), -1);
    EXPECT_EQ(count_of(log_text(), "RS232: Error - EOF"), 1u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rs232dev_getc(fd, &byte), 0);
    }
    EXPECT_EQ(rs232dev_putc(fd, 'x'), -1);
    EXPECT_EQ(count_of(log_text(), "RS232: Error - Error writing: "), 1u);

    // The slot stays taken until its owner closes it.
    name_device(1, server_.endpoint());
    // Slot 0 has failed but is not free, so the new connection gets slot 1. After the close, slot
    // 0 is the lowest free one again.
    EXPECT_EQ(rs232dev_open(1), 1);
    rs232dev_close(fd);
    EXPECT_EQ(count_of(log_text(), "non-open"), 0u);
    EXPECT_EQ(rs232dev_open(1), 0);
}

// The failed slot's socket is gone for good: a connection opened afterwards
// may get the same host descriptor number, and must not see the failed
// slot's traffic.
TEST_F(Rs232Devices, AFailedSlotNeverReachesALaterConnection)
{
    name_device(0, server_.endpoint());
    ASSERT_EQ(rs232dev_open(0), 0);
    ASSERT_TRUE(server_.wait_accepted(1));
    server_.close_connection(0);
    uint8_t byte = 0;
    ASSERT_EQ(getc_within(0, &byte), -1);

    ASSERT_EQ(rs232dev_open(0), 1);
    ASSERT_TRUE(server_.wait_accepted(2));
    server_.send_bytes(1, "q");
    // The pause lets "q" arrive first, so a read through slot 0 that wrongly used the new socket
    // would find it.
    tcp_test::sleep_ms(50);
    EXPECT_EQ(rs232dev_getc(0, &byte), 0);
    EXPECT_EQ(rs232dev_putc(0, 'x'), -1);
    EXPECT_EQ(server_.receive(1, 1, 200), "");
    EXPECT_EQ(getc_within(1, &byte), 1);
    EXPECT_EQ(byte, 'q');
}

// Writing to a peer that has gone away fails with the socket's error and
// leaves the process running (no SIGPIPE).
TEST_F(Rs232Devices, WritingToAClosedPeerFailsWithoutEndingTheProcess)
{
    name_device(0, server_.endpoint());
    const int fd = rs232dev_open(0);
    ASSERT_EQ(fd, 0);
    ASSERT_TRUE(server_.wait_accepted(1));
    server_.close_connection(0);
    tcp_test::sleep_ms(50);

    // The first byte may still be taken; the peer's reset fails a later one.
    int result = 0;
    // The loop stops at the first failure, which is why exactly one write error is expected in the
    // log. It tries for at least half a second, 100 times 5 ms, before giving up.
    for (int i = 0; i < 100 && result == 0; i++) {
        result = rs232dev_putc(fd, 'x');
        tcp_test::sleep_ms(5);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(count_of(log_text(), "RS232: Error - Error writing: "), 1u);
    uint8_t byte = 0;
    EXPECT_EQ(rs232dev_getc(fd, &byte), 0);
}

}  // namespace
