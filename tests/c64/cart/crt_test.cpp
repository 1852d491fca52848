// CRT cartridge files: the header, the generic layouts, each type's packet
// rules, and the Expert's RAM written as a CRT file and attached again.
#include "c64/cart/crt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cart/cartport.h"
#include "support/cartridge_fixture.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

std::vector<uint8_t> filled(size_t size, uint8_t value)
{
    return std::vector<uint8_t>(size, value);
}

// 16 KB: 8 KB of one byte, then 8 KB of another.
std::vector<uint8_t> halves(uint8_t low, uint8_t high)
{
    std::vector<uint8_t> bytes = filled(0x4000, low);
    for (size_t i = 0x2000; i < bytes.size(); i++) {
        bytes[i] = high;
    }
    return bytes;
}

// CRT numbers are big-endian: the bytes 00 00 20 10 give 0x2010. Nothing checks the range, so the
// vector must reach at + bytes.
uint32_t be(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) {
        v = v << 8 | b[at + static_cast<size_t>(i)];
    }
    return v;
}

class Crt : public CartridgeFixture {
protected:
    int attach(const std::vector<uint8_t> &bytes)
    {
        return cartridge_attach_file(CARTRIDGE_CRT, file("test.crt", bytes).c_str());
    }

    // Whether an area is free shows in an attempt to claim it. A claim that goes through is taken
    // back at once, or the probe itself would hold the area for the next attach. The last two
    // numbers of a claim are ROML and ROMH.
    bool area_free(const cartridge_export &claim)
    {
        if (cartridge_export_add(&claim) < 0) {
            return false;
        }
        cartridge_export_remove(&claim);
        return true;
    }
};

// A loader that believed the length would look for the packet inside the header for 0x20, and 64
// bytes behind its start for 0x80. The three files must all attach and show 0x42.
TEST_F(Crt, PacketsStartAtOffset64WhateverTheHeaderLengthSays)
{
    for (uint32_t length : {0x20u, 0x40u, 0x80u}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(attach(crt_file(0, {{0, 0x8000, filled(0x2000, 0x42)}}, length)), 0);
        EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_GENERIC_8KB);
        EXPECT_EQ(mem_read(0x8000), 0x42);
    }
}

// Type 0 does not say whether the cartridge is 8 KB, 16 KB or Ultimax; the load addresses and
// sizes of the chips decide. An accepted row checks the type, the mode, the bytes the CPU sees and
// which of the two ROM areas are claimed afterwards.
TEST_F(Crt, GenericFilesGiveTheirTypeByLayout)
{
    struct generic_case {
        const char *what;
        std::vector<crt_chip> chips;
        int type;  // CARTRIDGE_NONE: refused
        int mode = 0;
        // The mode decides which of these count: at_a000 is compared in mode 1, at_e000 and
        // at_f000 in mode 3, and at_8000 in each accepted row, with 0x00 where an Ultimax
        // cartridge has no chip at $8000.
        uint8_t at_8000 = 0, at_a000 = 0, at_e000 = 0, at_f000 = 0;
        bool roml_held = false, romh_held = false;
    };
    // A chip for Ultimax mode has to reach the top of memory: 4 KB at $F000 end at 0xF000 + 0x1000
    // = 0x10000 and pass, 4 KB at $E000 end at 0xF000 and are refused. With the $F000 chip alone,
    // $E000 reads 0x00.
    const generic_case cases[] = {
        {"8 KB at $8000",
         {{0, 0x8000, filled(0x2000, 0x11)}},
         CARTRIDGE_GENERIC_8KB,
         0,
         0x11,
         0,
         0,
         0,
         true,
         false},
        {"16 KB at $8000",
         {{0, 0x8000,
           [] {
               auto b = filled(0x4000, 0x11);
               std::fill(b.begin() + 0x2000, b.end(), 0x22);
               return b;
           }()}},
         CARTRIDGE_GENERIC_16KB,
         1,
         0x11,
         0x22,
         0,
         0,
         true,
         true},
        {"8 KB at $E000",
         {{0, 0xE000, filled(0x2000, 0x33)}},
         CARTRIDGE_ULTIMAX,
         3,
         0x00,
         0,
         0x33,
         0x33,
         false,
         true},
        {"4 KB at $F000",
         {{0, 0xF000, filled(0x1000, 0x44)}},
         CARTRIDGE_ULTIMAX,
         3,
         0x00,
         0,
         0x00,
         0x44,
         false,
         true},
        {"8 KB at $8000 and 8 KB at $E000",
         {{0, 0x8000, filled(0x2000, 0x11)}, {0, 0xE000, filled(0x2000, 0x33)}},
         CARTRIDGE_ULTIMAX,
         3,
         0x11,
         0,
         0x33,
         0x33,
         true,
         true},
        {"8 KB at $8000 and 8 KB at $A000",
         {{0, 0x8000, filled(0x2000, 0x11)}, {0, 0xA000, filled(0x2000, 0x22)}},
         CARTRIDGE_NONE},
        {"4 KB at $E000, not ending at $FFFF", {{0, 0xE000, filled(0x1000, 0x33)}}, CARTRIDGE_NONE},
        {"8 KB at $A000", {{0, 0xA000, filled(0x2000, 0x22)}}, CARTRIDGE_NONE},
    };
    for (const generic_case &c : cases) {
        SCOPED_TRACE(c.what);
        // No detach stands between the rows, so each attach has to replace the cartridge before
        // it. The first refused row follows an Ultimax cartridge, which must be gone afterwards
        // although nothing took its place.
        EXPECT_EQ(attach(crt_file(0, c.chips)), c.type == CARTRIDGE_NONE ? -1 : 0);
        EXPECT_EQ(cartridge_get_active_type(), c.type);
        if (c.type == CARTRIDGE_NONE) {
            EXPECT_TRUE(area_free({"test", 1, 1, 1, 1}));
            continue;
        }
        EXPECT_EQ(mode(), c.mode);
        EXPECT_EQ(mem_read(0x8000), c.at_8000);
        if (c.mode == 1) {
            EXPECT_EQ(mem_read(0xA000), c.at_a000);
        }
        if (c.mode == 3) {
            EXPECT_EQ(mem_read(0xE000), c.at_e000);
            EXPECT_EQ(mem_read(0xF000), c.at_f000);
        }
        EXPECT_EQ(area_free({"test", 0, 0, 1, 0}), !c.roml_held);
        EXPECT_EQ(area_free({"test", 0, 0, 0, 1}), !c.romh_held);
    }
}

TEST_F(Crt, AZaxxonFourKilobyteChipShowsTwiceAtRoml)
{
    ASSERT_EQ(attach(crt_file(CARTRIDGE_ZAXXON, {{0, 0x8000, filled(0x1000, 0x5A)},
                                                 {0, 0xA000, filled(0x2000, 0xA0)},
                                                 {1, 0xA000, filled(0x2000, 0xA1)}})),
              0);
    EXPECT_EQ(mem_read(0x8000), 0x5A);
    // Offset 0x1FFF lies past the 4 KB chip and falls on its last byte, 0x0FFF. The same read
    // switches the ROMH bank, so the order of the three reads matters.
    EXPECT_EQ(mem_read(0x9FFF), 0x5A);
    EXPECT_EQ(mem_read(0xA000), 0xA1) << "the read at $9FFF chose bank 1";
}

// A working 8 KB cartridge is attached before each broken file, so a refusal has to do two things:
// return -1 and leave the port empty, with the old cartridge gone, mode 2 and its areas free.
TEST_F(Crt, BrokenFilesAreRefusedWithNothingAttached)
{
    auto truncated = [](std::vector<uint8_t> bytes, size_t cut) {
        bytes.erase(bytes.end() - static_cast<long>(cut), bytes.end());
        return bytes;
    };
    // The count of four is right in each file this makes. Passing 4 as last_bank renumbers the
    // fourth chip, so what is refused there is the bank number and not a missing packet.
    auto four_banks = [](int type, uint16_t load, size_t size, int last_bank) {
        std::vector<crt_chip> chips;
        for (int bank = 0; bank < 4; bank++) {
            chips.push_back({static_cast<uint16_t>(bank == 3 ? last_bank : bank), load,
                             filled(size, static_cast<uint8_t>(bank))});
        }
        return crt_file(type, chips);
    };
    struct broken_case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    // The cuts aim at single places: 24 bytes off the 64-byte header leave 40; one byte off an
    // empty chip leaves 15 of the 16 bytes of a packet header; 0x2010 bytes are a whole packet, 16
    // + 0x2000, so that file ends cleanly after its third. Bank 64 is one past 63, the highest
    // that the tests here attach for type 19.
    const broken_case cases[] = {
        {"hardware type 21", crt_file(21, {{0, 0x8000, filled(0x2000, 1)}})},
        {"hardware type 0x100", crt_file(0x100, {{0, 0x8000, filled(0x2000, 1)}})},
        {"another signature",
         [] {
             auto b = crt_file(0, {{0, 0x8000, filled(0x2000, 1)}});
             // Byte 15 is the last of the 16-byte signature, a space, so a check that stops at the
             // visible letters would let this file through.
             b[15] = 'X';
             return b;
         }()},
        {"a short header", truncated(crt_header(0), 24)},
        {"no packet", crt_header(0)},
        {"a short packet", truncated(crt_file(0, {{0, 0x8000, filled(0x2000, 1)}}), 1)},
        {"a short packet header", truncated(crt_file(0, {{0, 0x8000, {}}}), 1)},
        {"three of four Action Replay packets",
         truncated(four_banks(CARTRIDGE_ACTION_REPLAY, 0x8000, 0x2000, 3), 0x2010)},
        {"an Action Replay bank 4", four_banks(CARTRIDGE_ACTION_REPLAY, 0x8000, 0x2000, 4)},
        {"a Super Snapshot V5 chip at $A000",
         four_banks(CARTRIDGE_SUPER_SNAPSHOT_V5, 0xA000, 0x4000, 3)},
        {"a Super Snapshot V5 chip of 8 KB",
         four_banks(CARTRIDGE_SUPER_SNAPSHOT_V5, 0x8000, 0x2000, 3)},
        {"a Final V1 chip of 8 KB", crt_file(CARTRIDGE_FINAL_V1, {{0, 0x8000, filled(0x2000, 1)}})},
        {"a type 19 bank 64", crt_file(CARTRIDGE_TYPE_19, {{64, 0x8000, filled(0x2000, 1)}})},
        {"a type 19 chip at $E000", crt_file(CARTRIDGE_TYPE_19, {{0, 0xE000, filled(0x2000, 1)}})},
        {"a type 19 file ending in its last chip",
         truncated(crt_file(CARTRIDGE_TYPE_19,
                            {{0, 0x8000, filled(0x2000, 1)}, {1, 0x8000, filled(0x2000, 2)}}),
                   1)},
        {"a Zaxxon chip of 2 KB", crt_file(CARTRIDGE_ZAXXON, {{0, 0x8000, filled(0x800, 1)}})},
    };
    const std::string good = file("good.bin", filled(0x2000, 0x99));
    for (const broken_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cartridge_attach_file(CARTRIDGE_GENERIC_8KB, good.c_str()), 0);
        EXPECT_EQ(attach(c.bytes), -1);
        EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
        EXPECT_EQ(mode(), 2);
        EXPECT_TRUE(area_free({"test", 1, 1, 1, 1}));
    }
}

TEST_F(Crt, PacketsLandWhereTheirTypeBanksThem)
{
    // Counted types ignore what follows their last packet; the others read
    // to the end of the file.
    std::vector<crt_chip> chips;
    for (int bank = 0; bank < 4; bank++) {
        chips.push_back(
            {static_cast<uint16_t>(bank), 0x8000, filled(0x2000, uint8_t(0x10 + bank))});
    }
    // A fifth packet, again for bank 0: were it read, cart_rom(0, 0) would give 0xEE and not 0x10.
    chips.push_back({0, 0x8000, filled(0x2000, 0xEE)});
    ASSERT_EQ(attach(crt_file(CARTRIDGE_ACTION_REPLAY, chips)), 0);
    EXPECT_EQ(cart_rom(0, 0), 0x10);
    EXPECT_EQ(cart_rom(3, 0), 0x13);
    EXPECT_EQ(cart_romh(2, 0), 0x12) << "both stores hold the image";

    ASSERT_EQ(attach(crt_file(CARTRIDGE_TYPE_19, {{5, 0x8000, filled(0x2000, 0x55)},
                                                  {63, 0xA000, filled(0x2000, 0x63)}})),
              0);
    EXPECT_EQ(cart_rom(5, 0), 0x55);
    EXPECT_EQ(cart_rom(63, 0x1FFF), 0x63);

    // Type 7 folds bank bits 2-5 onto bits 1-4.
    ASSERT_EQ(attach(crt_file(CARTRIDGE_TYPE_7, {{4, 0x8000, filled(0x2000, 0x44)},
                                                 {9, 0xA000, filled(0x2000, 0x99)}})),
              0);
    EXPECT_EQ(cart_rom(1, 0), 0x44);
    EXPECT_EQ(cart_rom(3, 0), 0x99);

    // 16 KB units split into a ROML and a ROMH bank.
    ASSERT_EQ(attach(crt_file(CARTRIDGE_FINAL_V3, {{0, 0x8000, halves(0x01, 0x81)},
                                                   {1, 0x8000, halves(0x02, 0x82)},
                                                   {2, 0x8000, halves(0x03, 0x83)},
                                                   {3, 0x8000, halves(0x04, 0x84)}})),
              0);
    EXPECT_EQ(cart_rom(2, 0), 0x03);
    EXPECT_EQ(cart_romh(3, 0), 0x84);

    // $8000 and $A000 chips by load address.
    ASSERT_EQ(attach(crt_file(CARTRIDGE_KCS_POWER, {{0, 0xA000, filled(0x2000, 0xA0)},
                                                    {0, 0x8000, filled(0x2000, 0x80)}})),
              0);
    // The $A000 chip comes first in this file, so placing the packets by their order would swap
    // the two.
    EXPECT_EQ(cart_rom(0, 0), 0x80);
    EXPECT_EQ(cart_romh(0, 0), 0xA0);
}

TEST_F(Crt, TheExpertsRamIsSavedAsACrtFileAndAttachesAgain)
{
    const std::string name = dir_.file("expert.crt");
    EXPECT_EQ(cartridge_save_expert(name.c_str()), -1) << "no Expert attached";
    ASSERT_EQ(option("-cartexpert"), 0);
    for (unsigned i = 0; i < 0x2000; i++) {
        // Since 7 is odd, i * 7 takes 256 different values before it repeats, and data that
        // slipped by less than 256 bytes would show. Byte 37 holds 259 - 256 = 3.
        cartridge_store_roml(static_cast<uint16_t>(0x8000 + i), static_cast<uint8_t>(i * 7));
    }
    ASSERT_EQ(cartridge_save_expert(name.c_str()), 0);

    const std::vector<uint8_t> b = read_bytes(name);
    // The sum is 64 bytes of header, 16 of packet header and 8192 of RAM.
    ASSERT_EQ(b.size(), 8272u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 16), "C64 CARTRIDGE   ");
    EXPECT_EQ(be(b, 16, 4), 0x40u);
    EXPECT_EQ(be(b, 20, 2), 0x0100u);
    EXPECT_EQ(be(b, 22, 2), 6u);
    // EXROM and GAME are both written as 1, the state of a cartridge that is switched off.
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 26, b.begin() + 32), filled(6, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[32])), "Expert Cartridge");
    EXPECT_EQ(std::string(b.begin() + 64, b.begin() + 68), "CHIP");
    EXPECT_EQ(be(b, 68, 4), 0x2010u);
    EXPECT_EQ(be(b, 72, 2), 2u);
    EXPECT_EQ(be(b, 74, 2), 0u);
    EXPECT_EQ(be(b, 76, 2), 0x8000u);
    EXPECT_EQ(be(b, 78, 2), 0x2000u);
    for (unsigned i = 0; i < 0x2000; i++) {
        ASSERT_EQ(b[80 + i], static_cast<uint8_t>(i * 7)) << i;
    }

    ASSERT_EQ(cartridge_detach(), 0);
    ASSERT_EQ(option("-cartcrt", name.c_str()), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_EXPERT);
    int mode_key = 0;
    ASSERT_EQ(resource_get_value("CartridgeMode", &mode_key), 0);
    EXPECT_EQ(mode_key, 2);
    for (unsigned i = 0; i < 0x2000; i++) {
        ASSERT_EQ(cartridge_peek_roml(static_cast<uint16_t>(0x8000 + i)),
                  static_cast<uint8_t>(i * 7))
            << i;
    }
}

TEST_F(Crt, TheExpertWriterFailsOnAFolderThatIsNoFolder)
{
    ASSERT_EQ(option("-cartexpert"), 0);
    // A plain file in the folder's place makes the open fail for any user, where missing rights
    // would not stop an administrator.
    file("plain", {1});
    EXPECT_EQ(cartridge_save_expert(dir_.file("plain/expert.crt").c_str()), -1);
}

#ifndef _WIN32
// A disk that fills up while the file is written: the last buffered bytes
// fail only when the file is closed. The file it made is removed.
TEST_F(Crt, AWriteThatFailsAtTheCloseIsNoSaveAndLeavesNoFile)
{
    ASSERT_EQ(option("-cartexpert"), 0);
    const std::string name = dir_.file("full.crt");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // One byte less than the whole file, so the writer fails at the very end. The soft limit alone
    // is lowered; the hard one stays, so the old value can be set again.
    limit.rlim_cur = 8272 - 1;
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves the
    // write to fail with an error.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int result = cartridge_save_expert(name.c_str());
    // Limit and handler go back before the first EXPECT, so a failure report or a later test does
    // not run into them.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(std::filesystem::exists(name));

    // A file that was there is not the writer's to remove.
    write_bytes(name, {1, 2, 3});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, SIG_IGN);
    const int again = cartridge_save_expert(name.c_str());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(again, -1);
    EXPECT_TRUE(std::filesystem::exists(name));
}
#endif

}  // namespace
