// The IEEE-488 interface cartridge on the memory map: its TPI at $DF00
// turning port stores into bus line pulls and the lines into port reads,
// and port C's EXROM bit mapping the ROM in and out.
#include "c64/cart/tpi.h"

#include <gtest/gtest.h>

#include <vector>

#include "c64/cart/carttypes.h"
#include "services/ieee488.h"
#include "support/cartridge_fixture.h"

namespace {

constexpr uint16_t PORT_A = 0xDF00;
constexpr uint16_t PORT_B = 0xDF01;
constexpr uint16_t PORT_C = 0xDF02;
constexpr uint16_t DDR_A = 0xDF03;
constexpr uint16_t DDR_B = 0xDF04;
constexpr uint16_t DDR_C = 0xDF05;

// Port A bits.
constexpr uint8_t TALK_ENABLE = 0x01;
constexpr uint8_t TALK = 0x02;
constexpr uint8_t ATN = 0x08;
constexpr uint8_t DAV = 0x10;
constexpr uint8_t EOI = 0x20;
constexpr uint8_t NDAC = 0x40;
constexpr uint8_t NRFD = 0x80;

class Ieee488Interface : public CartridgeFixture {
protected:
    void SetUp() override
    {
        CartridgeFixture::SetUp();
        std::vector<uint8_t> rom(0x1000);
        for (size_t i = 0; i < rom.size(); i++) {
            rom[i] = static_cast<uint8_t>(i ^ 0x5A);
        }
        ASSERT_EQ(cartridge_attach_file(CARTRIDGE_IEEE488, file("ieee.bin", rom).c_str()), 0);
        // Only the computer and the stand-in drive below take part: the
        // software devices would answer the handshakes themselves.
        ieee488_set_virtual_devices(0);
        ieee488_tpi_context_setup();
        ieee488_tpi_init();
        ieee488_tpi_reset();
    }
    void TearDown() override
    {
        // The other parties leave the bus as they found it.
        for (void (*release)(uint8_t) : {clr_atn, clr_dav, clr_eoi, clr_nrfd, clr_ndac}) {
            release(IEEE488_COMPUTER);
        }
        drv0_set_bus(0xFF);
        ieee488_set_virtual_devices(1);
        ieee488_tpi_context_free();
        CartridgeFixture::TearDown();
    }

    // The lines the computer pulls, as the drives will see them.
    static bool pulled(uint8_t line) { return (line & IEEE488_COMPUTER) != 0; }
    static const ieee488_bus_lines &lines() { return ieee488_lines(); }
};

TEST_F(Ieee488Interface, AfterResetTheComputerPullsNothingAndTalks)
{
    EXPECT_EQ(lines().atn | lines().dav | lines().eoi | lines().nrfd | lines().ndac, 0);
    EXPECT_EQ(lines().data, 0xFF);
    mem_store(DDR_B, 0xFF);
    mem_store(PORT_B, 0x41);
    EXPECT_EQ(lines().data, 0x41) << "direction starts set: the byte goes out";
}

TEST_F(Ieee488Interface, PortAStoresPullAndReleaseTheLinesOfTheMode)
{
    struct Case {
        const char *name;
        uint8_t port_a;  // all outputs
        uint8_t atn, dav, eoi, nrfd, ndac;
    };
    const Case cases[] = {
        {"talking, DAV and EOI low", TALK | NRFD | NDAC | ATN, 0, 1, 1, 0, 0},
        {"talking, every line high", TALK | NRFD | NDAC | DAV | EOI | ATN, 0, 0, 0, 0, 0},
        {"listening, NRFD low", NDAC | DAV | EOI | ATN, 0, 0, 0, 1, 0},
        {"listening, NDAC low; DAV and EOI bits ignored", NRFD | ATN, 0, 0, 0, 0, 1},
        {"listening, NRFD released", NRFD | NDAC | ATN, 0, 0, 0, 0, 0},
        {"ATN low without talk enable", TALK | NRFD | NDAC | DAV | EOI, 1, 0, 0, 0, 0},
        {"ATN bit ignored with talk enable", TALK_ENABLE | TALK | DAV | EOI, 0, 0, 0, 0, 0},
    };
    mem_store(DDR_A, 0xFF);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mem_store(PORT_A, c.port_a);
        EXPECT_EQ(pulled(lines().atn), c.atn);
        EXPECT_EQ(pulled(lines().dav), c.dav);
        EXPECT_EQ(pulled(lines().eoi), c.eoi);
        EXPECT_EQ(pulled(lines().nrfd), c.nrfd);
        EXPECT_EQ(pulled(lines().ndac), c.ndac);
    }
}

TEST_F(Ieee488Interface, TheSamePortAByteTwicePullsOrReleasesNothingTheSecondTime)
{
    mem_store(DDR_A, 0xFF);
    mem_store(PORT_A, NDAC);  // listening: NRFD low
    ASSERT_TRUE(pulled(lines().nrfd));
    // The computer's pull dropped behind its back: the repeated byte must
    // not pull it again.
    set_nrfd(0x04);
    clr_nrfd(0xFF & ~IEEE488_COMPUTER);
    ASSERT_EQ(lines().nrfd, 0x04);
    mem_store(PORT_A, NDAC);
    EXPECT_EQ(lines().nrfd, 0x04) << "the computer's NRFD stays released";
}

TEST_F(Ieee488Interface, WithDirectionClearPortBStoresLeaveTheComputersByteFF)
{
    mem_store(DDR_B, 0xFF);
    mem_store(DDR_A, 0xFF);
    mem_store(PORT_B, 0x12);
    mem_store(PORT_A, NRFD | NDAC | ATN);  // listening
    EXPECT_EQ(lines().data, 0xFF);
    mem_store(PORT_B, 0x34);
    EXPECT_EQ(lines().data, 0xFF);
    mem_store(PORT_A, TALK | NRFD | NDAC | ATN | DAV | EOI);
    EXPECT_EQ(lines().data, 0x34) << "talking again puts the latched byte out";
}

TEST_F(Ieee488Interface, PortReadsShowTheLinesOfTheMode)
{
    mem_store(DDR_A, TALK_ENABLE | TALK);  // handshake bits are inputs
    // Talking: NRFD and NDAC are read; DAV and EOI read high.
    mem_store(PORT_A, TALK_ENABLE | TALK);
    set_nrfd(0x04);
    set_dav(0x04);
    set_atn(0x04);
    EXPECT_EQ(mem_read(PORT_A), 0xFF & ~NRFD & ~ATN);
    set_ndac(0x04);
    clr_nrfd(0xFF & ~0x04);
    EXPECT_EQ(mem_read(PORT_A), 0xFF & ~NDAC & ~ATN);
    // Listening: DAV and EOI are read, ATN only with talk enable.
    mem_store(PORT_A, 0);
    EXPECT_EQ(mem_read(PORT_A), 0xFC & ~DAV);
    set_eoi(0x04);
    set_ndac(0x04);
    EXPECT_EQ(mem_read(PORT_A), 0xFC & ~DAV & ~EOI);
    // Port B: the bus byte while listening, 0xFF while talking, the latch
    // where bits are outputs.
    mem_store(DDR_B, 0x0F);
    mem_store(PORT_B, 0x05);
    drv0_set_bus(0xA3);
    EXPECT_EQ(mem_read(PORT_B), 0xA5);
    mem_store(PORT_A, TALK);
    EXPECT_EQ(mem_read(PORT_B), 0xF5);
    EXPECT_EQ(lines().data, 0xF5 & 0xA3) << "the AND of both parties' bytes";
}

TEST_F(Ieee488Interface, PortCBit3MapsTheRomAndItsInputsReadOne)
{
    EXPECT_EQ(mem_read(0x8001), 0x01 ^ 0x5A);
    mem_store(DDR_C, 0x08);
    EXPECT_EQ(mem_read(0x8001), mem_ram[0x8001]) << "bit 3 clear hides the ROM";
    EXPECT_EQ(mem_read(PORT_C), 0xF7);
    mem_store(PORT_C, 0x08);
    EXPECT_EQ(mem_read(0x8001), 0x01 ^ 0x5A);
    EXPECT_EQ(mem_read(PORT_C + 0xF8), 0xFF) << "mirrored through I/O-2";
}

}  // namespace
