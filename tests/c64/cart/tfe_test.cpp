// The ethernet cartridge on the memory map, its frames going through a
// packet-capture library of the test's own.
#include "c64/cart/tfe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/lib.h"
#include "support/cartridge_fixture.h"
#include "support/fake_pcap.h"

namespace {

// Word registers of the cartridge in its normal layout, low byte at the even address. The RR-Net
// test uses literal addresses instead, because the window is arranged differently there.
enum : uint16_t {
    RXTX = 0xDE00,
    TXCMD = 0xDE04,
    TXLENGTH = 0xDE06,
    ISQ = 0xDE08,
    POINTER = 0xDE0A,
    DATA = 0xDE0C,
};
// Offsets inside the chip's PacketPage, not addresses on the memory map: they are stored in
// POINTER and the word is then reached through DATA.
enum : uint16_t {
    PP_RXCTL = 0x0104,
    PP_RXEVENT = 0x0124,
    PP_BUSST = 0x0138,
    PP_HASH = 0x0150,
    PP_MAC = 0x0158,
    PP_RXLENGTH = 0x0402,
};
constexpr uint16_t RXCTL_BROADCAST = 0x0800, RXCTL_INDIVIDUAL = 0x0400, RXCTL_MULTICAST = 0x0200,
                   RXCTL_PROMISCUOUS = 0x0080;
constexpr uint16_t BUSST_TX_BID_ERROR = 0x0080, BUSST_RDY4TXNOW = 0x0100;
constexpr uint16_t TXCMD_INHIBIT_CRC = 0x1000;

// An export that claims I/O 1, used to find out whether the cartridge is holding that range.
constexpr cartridge_export tfe_probe = {"probe", 1, 0, 0, 0};

// The lowest bit of the first byte is clear, which marks an individual address; the group address
// used in the filter test starts with $01 and has it set.
const std::vector<uint8_t> station = {0x00, 0x80, 0x10, 0x0C, 0x64, 0x01};
const std::vector<uint8_t> broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A frame to that destination, from elsewhere, of that length.
std::vector<uint8_t> frame_to(const std::vector<uint8_t> &destination, size_t length)
{
    std::vector<uint8_t> frame(length);
    for (size_t i = 0; i < length; i++) {
        // The pattern lets a lost or swapped byte show. The destination then replaces the first
        // six bytes, so the length must be at least 6.
        frame[i] = static_cast<uint8_t>(i * 5 + 3);
    }
    std::copy(destination.begin(), destination.end(), frame.begin());
    return frame;
}

class Tfe : public CartridgeFixture {
protected:
    void SetUp() override
    {
        CartridgeFixture::SetUp();
        // tfe_init() is left to the tests, since some of them change the adapters or the settings
        // before it runs.
        ASSERT_EQ(tfe_resources_init(), 0);
        ASSERT_EQ(tfe_cmdline_options_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // I/O in, so $DE00 reaches the cartridge.
        mem_pport.dir = 0x2F;
        // $37 has the three lowest bits set, which maps I/O together with the BASIC and KERNAL
        // ROMs.
        mem_pport.data = 0x37;
        mem_pla_config_changed();
    }

    void TearDown() override
    {
        tfe_shutdown();
        tfe_resources_shutdown();
        CartridgeFixture::TearDown();
    }

    // The machine's init with the cartridge switched on by "-tfe" before.
    void start_active()
    {
        // The option comes before tfe_init(), so the init finds the cartridge already wanted and
        // opens the adapter itself.
        ASSERT_EQ(option("-tfe"), 0);
        tfe_init();
        ASSERT_EQ(tfe_is_enabled(), 1) << log_text();
    }

    static int key(const char *name)
    {
        int value = -1;
        resource_get_value(name, &value);
        return value;
    }

    static void store_word(uint16_t address, uint16_t value)
    {
        mem_store(address, static_cast<uint8_t>(value));
        mem_store(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
    }
    static void pp_write(uint16_t pp, uint16_t value)
    {
        // The pointer has to be set first, because DATA refers to whatever PacketPage offset it
        // holds.
        store_word(POINTER, pp);
        store_word(DATA, value);
    }
    static uint16_t pp_read(uint16_t pp)
    {
        store_word(POINTER, pp);
        // The low byte is read in a statement of its own, because the two operands of an | have no
        // fixed order of evaluation. For RxEvent the order counts: reading it can take a frame
        // from the queue.
        const uint8_t low = mem_read(DATA);
        return static_cast<uint16_t>(low | mem_read(DATA + 1) << 8);
    }
    static void set_station(const std::vector<uint8_t> &mac)
    {
        for (uint16_t i = 0; i < 6; i += 2) {
            // The address is stored as three words, low byte first: the station above gives $8000,
            // $0C10 and $0164.
            pp_write(static_cast<uint16_t>(PP_MAC + i),
                     static_cast<uint16_t>(mac[i] | mac[i + 1] << 8));
        }
    }
    // The receive-data port as the network programs read it: status and
    // length high byte first, then the frame a word at a time.
    static uint16_t rx_word_high_first()
    {
        // Read separately to fix the order, high byte before low, which is how the status and
        // length words are fetched.
        const uint8_t high = mem_read(RXTX + 1);
        return static_cast<uint16_t>(mem_read(RXTX) | high << 8);
    }
    static uint16_t rx_word()
    {
        const uint8_t low = mem_read(RXTX);
        return static_cast<uint16_t>(low | mem_read(RXTX + 1) << 8);
    }

    void send(uint16_t txcmd, const std::vector<uint8_t> &frame)
    {
        // There is no separate start: the frame goes out when as many bytes have been stored as
        // TxLength announced, so command and length must come before the data.
        store_word(TXCMD, txcmd);
        store_word(TXLENGTH, static_cast<uint16_t>(frame.size()));
        for (uint8_t b : frame) {
            mem_store(RXTX, b);
        }
    }

    // Constructed with the fixture, so the library is in place before a test calls tfe_init(), and
    // it outlives TearDown().
    FakePcap pcap_;
};

TEST_F(Tfe, TheChipStartsWithItsResetValues)
{
    start_active();
    // The value $0004 at $0124 is RxEvent with nothing received, which later tests compare
    // against. BusST at $0138 starts with neither the error nor the ready bit set.
    const struct {
        uint16_t pp, value;
    } cases[] = {{0x0000, 0x630E}, {0x0002, 0x0700}, {0x0020, 0x0300}, {0x0022, 0x0004},
                 {0x0104, 0x0005}, {0x0124, 0x0004}, {0x0138, 0x0018}, {0x013C, 0x001C}};
    for (const auto &c : cases) {
        EXPECT_EQ(pp_read(c.pp), c.value) << std::hex << c.pp;
    }
    EXPECT_EQ(pcap_.opened, std::vector<std::string>{"eth0"});
}

TEST_F(Tfe, AnOddPacketPagePointerIsLoweredWithAWarning)
{
    start_active();
    // The high byte goes in first, so the pointer is already $0125 when the odd low byte arrives
    // and is lowered to $0124.
    mem_store(POINTER + 1, 0x01);
    mem_store(POINTER, 0x25);
    EXPECT_EQ(mem_read(POINTER), 0x24);
    EXPECT_EQ(mem_read(POINTER + 1), 0x01);
    EXPECT_NE(log_text().find("WARNING! PacketPage register set to odd address $0125 (not "
                              "allowed!)"),
              std::string::npos);
}

TEST_F(Tfe, ALengthAbove1514NeedsInhibitCrcAndIsRefusedWithout)
{
    start_active();
    store_word(TXCMD, 0x00C0);
    store_word(TXLENGTH, 1516);
    EXPECT_EQ(pp_read(PP_BUSST) & (BUSST_TX_BID_ERROR | BUSST_RDY4TXNOW), BUSST_TX_BID_ERROR);
    // The data is stored in spite of the failed bid, to show that a program ignoring the error bit
    // still sends nothing.
    for (int i = 0; i < 1516; i++) {
        mem_store(RXTX, 0x55);
    }
    EXPECT_TRUE(pcap_.sent.empty());
    EXPECT_NE(log_text().find("WARNING! Should send 1516 octets: Not allowed, thus ignoring!"),
              std::string::npos);

    // With the CRC inhibited the program supplies those four bytes itself, so the limit rises from
    // 1514 to 1518 and 1516 fits.
    store_word(TXCMD, 0x00C0 | TXCMD_INHIBIT_CRC);
    store_word(TXLENGTH, 1516);
    EXPECT_EQ(pp_read(PP_BUSST) & (BUSST_TX_BID_ERROR | BUSST_RDY4TXNOW), BUSST_RDY4TXNOW);
}

TEST_F(Tfe, ACollectedFrameGoesToTheAdapter)
{
    start_active();
    const std::vector<uint8_t> frame = frame_to(broadcast, 64);
    send(0x00C0, frame);
    ASSERT_EQ(pcap_.sent.size(), 1u);
    EXPECT_EQ(pcap_.sent[0], frame);
    // The ready bit has dropped again, so another frame needs a new command and length.
    EXPECT_EQ(pp_read(PP_BUSST) & (BUSST_TX_BID_ERROR | BUSST_RDY4TXNOW), 0);
    // The next frame starts at the frame area's start again.
    send(0x00C0, frame_to(station, 60));
    ASSERT_EQ(pcap_.sent.size(), 2u);
    EXPECT_EQ(pcap_.sent[1], frame_to(station, 60));
}

TEST_F(Tfe, TooShortAndTooLongFramesAreNotSent)
{
    start_active();
    for (uint16_t length : {0, 3, 1519}) {
        SCOPED_TRACE(length);
        // $10C0 includes the inhibit-CRC bit, so 1519 is too long even under the higher limit. For
        // length 0 no data byte is stored at all.
        send(0x10C0, std::vector<uint8_t>(length, 0xAA));
    }
    EXPECT_TRUE(pcap_.sent.empty());
    EXPECT_NE(log_text().find("Should send 3 octets"), std::string::npos);
    EXPECT_NE(log_text().find("Should send 1519 octets"), std::string::npos);
}

TEST_F(Tfe, AFrameToTheStationReadsStatusLengthAndBytes)
{
    start_active();
    set_station(station);
    pp_write(PP_RXCTL, RXCTL_INDIVIDUAL);
    const std::vector<uint8_t> frame = frame_to(station, 64);
    pcap_.incoming.push_back(frame);
    // Reading RxEvent is what fetches the frame. $0504 is the idle $0004 plus $0100 for a good
    // frame and $0400 for the individual address.
    EXPECT_EQ(pp_read(PP_RXEVENT), 0x0504);
    EXPECT_EQ(rx_word_high_first(), 0x0504);
    EXPECT_EQ(rx_word_high_first(), 64);
    std::vector<uint8_t> got;
    for (int i = 0; i < 32; i++) {
        const uint16_t w = rx_word();
        got.push_back(static_cast<uint8_t>(w));
        got.push_back(static_cast<uint8_t>(w >> 8));
    }
    EXPECT_EQ(got, frame);
    // At its end the port starts over at the status.
    mem_read(RXTX);
    EXPECT_EQ(rx_word_high_first(), 0x0504);
    EXPECT_EQ(pp_read(PP_RXEVENT), 0x0004) << "nothing more waits";
}

TEST_F(Tfe, TheFilterTakesOrDropsFramesByTheirDestination)
{
    const std::vector<uint8_t> group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    // The top six bits of the complemented CRC give an index from 0 to 63 into the 64-bit hash
    // filter.
    const unsigned index = (~crc32_buffer(group.data(), 6)) >> 26;
    const struct {
        const char *what;
        uint16_t rxctl;
        bool hash_bit;
        std::vector<uint8_t> destination;
        uint16_t status;  // 0: dropped
    } cases[] = {
        {"broadcast refused", RXCTL_INDIVIDUAL, false, broadcast, 0},
        {"broadcast taken", RXCTL_BROADCAST, false, broadcast, 0x0904},
        {"station refused", RXCTL_BROADCAST, false, station, 0},
        {"promiscuous takes any", RXCTL_PROMISCUOUS, false, group, 0x0104},
        {"group without its hash bit", RXCTL_MULTICAST, false, group, 0},
        {"group with its hash bit", RXCTL_MULTICAST, true, group,
         static_cast<uint16_t>(0x0304 + (index << 9))},
        {"group hashed, multicast off", RXCTL_BROADCAST, true, group, 0},
    };
    start_active();
    set_station(station);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t hash[2] = {0, 0};
        if (c.hash_bit) {
            // The filter is held as two 32-bit halves: index 40, for example, would be bit 8 of
            // hash[1].
            hash[index >> 5] |= 1u << (index & 31);
        }
        for (uint16_t i = 0; i < 8; i += 2) {
            // Four words cover the eight filter bytes: offsets 0 and 2 take the low and high half
            // of hash[0], offsets 4 and 6 those of hash[1].
            const uint32_t word = hash[i >> 2] >> ((i & 3) * 8);
            pp_write(static_cast<uint16_t>(PP_HASH + i), static_cast<uint16_t>(word));
        }
        pp_write(PP_RXCTL, c.rxctl);
        pcap_.incoming.push_back(frame_to(c.destination, 64));
        // A dropped frame leaves RxEvent at its idle value $0004.
        EXPECT_EQ(pp_read(PP_RXEVENT), c.status ? c.status : 0x0004);
        // Dropped frames are taken from the queue too, so the next case starts with an empty one.
        EXPECT_TRUE(pcap_.incoming.empty());
    }
}

// A word read of RxEvent polls once: the high byte belongs to the same event.
TEST_F(Tfe, ADroppedFrameIsSkippedAndAWordReadPollsOnce)
{
    start_active();
    set_station(station);
    pp_write(PP_RXCTL, RXCTL_INDIVIDUAL);
    pcap_.incoming.push_back(frame_to(broadcast, 64));
    pcap_.incoming.push_back(frame_to(station, 62));
    pcap_.incoming.push_back(frame_to(station, 70));
    // One read skips the broadcast and goes on to the 62-byte frame. Being shorter than 64 bytes,
    // it adds $2000 to the usual $0504.
    EXPECT_EQ(pp_read(PP_RXEVENT), 0x2504) << "a runt, to the station";
    // The 70-byte frame still waits; a second poll from the high byte would have taken it.
    EXPECT_EQ(pcap_.incoming.size(), 1u);
    EXPECT_EQ(rx_word_high_first(), 0x2504);
    EXPECT_EQ(rx_word_high_first(), 62);
}

TEST_F(Tfe, RrNetMovesTheWindowAndBlocksItsFirstTwoRegisters)
{
    start_active();
    ASSERT_EQ(resource_set_value("ETHERNET_AS_RR", 1), 0);
    // TxCMD at $DE0C, TxLength at $DE0E, transmit data at $DE08.
    store_word(0xDE0C, 0x00C0);
    store_word(0xDE0E, 4);
    for (uint8_t b : {1, 2, 3, 4}) {
        mem_store(0xDE08, b);
    }
    ASSERT_EQ(pcap_.sent.size(), 1u);
    EXPECT_EQ(pcap_.sent[0], (std::vector<uint8_t>{1, 2, 3, 4}));
    mem_store(0xDE00, 1);
    EXPECT_EQ(mem_read(0xDE01), 0);
    EXPECT_NE(log_text().find("Writing RR-Net address $DE00 or $DE01 - Ignoring!"),
              std::string::npos);
    EXPECT_NE(log_text().find("Reading RR-Net address $DE00 or $DE01 - no valid result!"),
              std::string::npos);
}

TEST_F(Tfe, ReadingAndWritingTheWrongRegistersWarns)
{
    start_active();
    const struct {
        bool store;
        uint16_t address;
        const char *message;
    } cases[] = {
        {false, 0xDE02, "WARNING! Reading not supported TFE register $02!"},
        {false, 0xDE0F, "WARNING! Reading not supported TFE register $0F!"},
        {false, 0xDE05, "WARNING! Reading write-only TFE register $05!"},
        {true, 0xDE03, "WARNING! Writing not supported TFE register $03!"},
        {true, 0xDE09, "WARNING! Writing read-only TFE register $09!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // The log is emptied for each row, so that a warning from an earlier one cannot satisfy
        // the check.
        restart_log();
        if (c.store) {
            mem_store(c.address, 0);
        } else {
            mem_read(c.address);
        }
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
    }
    EXPECT_EQ(mem_read(ISQ), 0x00) << "the ISQ word is readable";
}

// TxLength up to 65535 and a written RxLength must not take the chip past
// its 4 KB PacketPage.
TEST_F(Tfe, LengthsFromAProgramStayInsideThePacketPage)
{
    start_active();
    store_word(TXCMD, 0x10C0);
    store_word(TXLENGTH, 65535);
    for (int i = 0; i < 65535; i++) {
        // Far more bytes are stored than the 4096 of the PacketPage, so the write position must
        // not simply follow the count.
        mem_store(RXTX, static_cast<uint8_t>(i));
    }
    EXPECT_TRUE(pcap_.sent.empty());
    EXPECT_NE(log_text().find("Should send 65535 octets"), std::string::npos);

    pp_write(PP_RXLENGTH, 0xFFFF);
    for (int i = 0; i < 4 * 4096; i++) {
        // The reads alternate between the two bytes of the port and run well past 4 KB. Their
        // values are not checked; getting to the end is the test.
        mem_read(RXTX + (i & 1));
    }
    SUCCEED();
}

TEST_F(Tfe, WithoutAnAdapterTheCartridgeStaysOff)
{
    pcap_.adapters.clear();
    // The option is accepted even so, because the adapters are not looked for until tfe_init().
    ASSERT_EQ(option("-tfe"), 0);
    tfe_init();
    EXPECT_EQ(tfe_is_enabled(), 0);
    EXPECT_EQ(key("ETHERNET_ACTIVE"), 0);
    EXPECT_EQ(key("ETHERNET_DISABLED"), 1);
    // The setting reports success although it has no effect, so the return value does not tell
    // whether the cartridge is on.
    EXPECT_EQ(resource_set_value("ETHERNET_ACTIVE", 1), 0);
    EXPECT_EQ(tfe_is_enabled(), 0) << "ignored while unavailable";
}

TEST_F(Tfe, SwitchingOnAndOffClaimsAndReleasesIo1)
{
    tfe_init();
    ASSERT_EQ(resource_set_value("ETHERNET_ACTIVE", 1), 0);
    EXPECT_EQ(tfe_is_enabled(), 1);
    EXPECT_EQ(cartridge_export_add(&tfe_probe), -1);
    EXPECT_NE(log_text().find("Resource IO1 blocked by TFE."), std::string::npos);
    ASSERT_EQ(resource_set_value("ETHERNET_ACTIVE", 0), 0);
    EXPECT_EQ(tfe_is_enabled(), 0);
    EXPECT_EQ(cartridge_export_add(&tfe_probe), 0);
    // The probe is taken out again so that it does not keep I/O 1 claimed after this test.
    cartridge_export_remove(&tfe_probe);
    // The store is accepted but ignored, as the flag just reports whether an adapter could be
    // used.
    EXPECT_EQ(resource_set_value("ETHERNET_DISABLED", 1), 0);
    EXPECT_EQ(key("ETHERNET_DISABLED"), 0) << "the flag is not a setting";
}

TEST_F(Tfe, ANewInterfaceReopensTheBackEndAndResetsTheChip)
{
    start_active();
    // The pointer is moved off zero first, so that reading 0 afterwards proves the reset.
    store_word(POINTER, 0x0104);
    ASSERT_EQ(resource_set_value("ETHERNET_INTERFACE", "eth1"), 0);
    EXPECT_EQ(pcap_.opened, (std::vector<std::string>{"eth0", "eth1"}));
    EXPECT_EQ(mem_read(POINTER), 0) << "reset";
    ASSERT_EQ(resource_set_value("ETHERNET_INTERFACE", "eth1"), 0);
    EXPECT_EQ(pcap_.opened.size(), 2u) << "the same name changes nothing";
    EXPECT_EQ(pcap_.lists_out, 0);
}

TEST_F(Tfe, TheInterfaceListNamesEveryAdapter)
{
    // An adapter without a description has to yield an empty string, not a null pointer, since the
    // loop appends it to a std::string.
    pcap_.adapters[1].has_description = false;
    tfe_init();
    ASSERT_EQ(tfe_interface_list_begin(), 1);
    std::vector<std::string> names;
    char *name = nullptr;
    char *description = nullptr;
    while (tfe_interface_list_next(&name, &description)) {
        names.push_back(std::string(name) + "|" + description);
        // Both strings belong to the caller and are released with mem_free() after being copied.
        mem_free(name);
        mem_free(description);
    }
    tfe_interface_list_end();
    EXPECT_EQ(names, (std::vector<std::string>{"eth0|First adapter", "eth1|"}));
    EXPECT_EQ(pcap_.lists_out, 0);
}

}  // namespace
