/*
 * Checks how the serial bus lines combine when the computer and the drives pull them, seen from
 * both ends. The computer side is stored first and recomputed, then a drive may add its own byte.
 * The shared bus state outlives a test, so SetUp fills it with 0xFF, all lines released.
 */
#include "c64/c64iec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// CIA2 port A output bits: 3 ATN OUT, 4 CLK OUT, 5 DATA OUT (1 = pulled low).
constexpr uint8_t ATN = 0x08, CLK = 0x10, DATA = 0x20;
// A drive's port byte as the drive model gives it (1 = released).
constexpr uint8_t D_DATA = 0x02, D_CLK = 0x08, D_ATNA = 0x10;

class IecLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(iec_get_drive_port(), 0xFF, sizeof(iec_bus_state));
        computer(0);
    }
    static void computer(uint8_t port_a)
    {
        iec_store_computer_lines(static_cast<uint8_t>(~port_a));
        iec_recompute_lines();
    }
    static uint8_t cia_in() { return iec_get_drive_port()->combined_lines & 0xC0; }
};

TEST_F(IecLines, ComputerAndDrivesCombine)
{
    struct Case {
        const char *what;
        uint8_t port_a;
        bool drive;
        uint8_t drive_byte;
        uint8_t cia_in;  // bit 6 CLK IN, bit 7 DATA IN
        uint8_t device;  // bit 0 DATA, bit 2 CLK, bit 7 ATN
    };
    // A drive also pulls DATA when its D_ATNA level does not match ATN. With ATN released and
    // D_DATA | D_CLK stored, D_ATNA is 0, so DATA falls and CIA2 reads 0x40; with ATN pulled the
    // same byte matches and it reads 0xC0.
    const Case cases[] = {
        {"all released", 0, false, 0, 0xC0, 0x85},
        {"computer reads back its own CLK", CLK, false, 0, 0x80, 0x81},
        {"computer reads back its own DATA", DATA, false, 0, 0x40, 0x84},
        {"ATN from the computer alone", ATN, false, 0, 0xC0, 0x05},
        {"drive pulls CLK", 0, true, D_DATA | D_ATNA, 0x80, 0x81},
        {"drive releases all, acknowledge matches", 0, true, D_DATA | D_CLK | D_ATNA, 0xC0, 0x85},
        {"unanswered ATN holds DATA", 0, true, D_DATA | D_CLK, 0x40, 0x84},
        {"answered ATN releases DATA", ATN, true, D_DATA | D_CLK, 0xC0, 0x05},
        {"ATN stays with the computer while the drive pulls", ATN, true, 0, 0x00, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the pull of the previous row's drive, which would otherwise stay in the rows
        // without one.
        std::memset(iec_get_drive_port()->contrib_lines, 0xFF, 16);
        computer(c.port_a);
        if (c.drive) {
            // No recompute follows, so the store itself has to refresh the combined lines. Drive 0
            // is unit 8.
            iec_store_drive_lines(c.drive_byte, 0);
            EXPECT_EQ(iec_get_drive_port()->drive_port[8], c.drive_byte);
        }
        EXPECT_EQ(cia_in(), c.cia_in);
        EXPECT_EQ(iec_get_drive_side_lines(), c.device);
    }
}

TEST_F(IecLines, OnlyUnitsFourToElevenTakePart)
{
    iec_get_drive_port()->contrib_lines[3] = 0x00;
    iec_get_drive_port()->contrib_lines[12] = 0x00;
    iec_recompute_lines();
    EXPECT_EQ(cia_in(), 0xC0);
    // Unit 4 is the first that counts: 0x3F has bits 6 and 7 clear, which pulls both inputs low.
    iec_get_drive_port()->contrib_lines[4] = 0x3F;
    iec_recompute_lines();
    EXPECT_EQ(cia_in(), 0x00);
    iec_store_drive_lines(0x00, 4);  // no drive 4: ignored
    EXPECT_EQ(iec_get_drive_port()->drive_port[12], 0xFF);
}

}  // namespace
