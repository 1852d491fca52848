// The cartridge port: attaching raw images by option, the claims of the
// port's areas, the configuration byte, the freeze button, reset requests
// and the keys' pending-change mask.
#include "c64/cart/cartridge.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "c64/cart/cartport.h"
#include "core/resources.h"
#include "support/cartridge_fixture.h"

namespace {

// Bank in the high nibble, offset in the low one.
std::vector<uint8_t> image(size_t size, uint8_t salt = 0)
{
    // The byte value records where it came from, so one read tells both which 8 KB bank is mapped
    // and at which offset. Offset 0x6002 lies in bank 3 and gives 0x32. The salt is XORed over the
    // result to tell two images of equal size apart: with 0xA5, offset 3 of bank 0 gives 0xA6
    // instead of 0x03.
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = static_cast<uint8_t>((((i >> 13) & 15) << 4 | (i & 15)) ^ salt);
    }
    return bytes;
}

class Cartridge : public CartridgeFixture {
protected:
    // The file name is fixed, so a second call with another salt rewrites the file under a path
    // that may already be attached. The configuration file test relies on this to notice a second
    // load.
    std::string generic8(uint8_t salt = 0) { return file("generic8.bin", image(0x2000, salt)); }

    // A claim of areas in the test's name, made and given up again: the
    // holder of the first refused area, or "" when all were free.
    std::string holder_of(const cartridge_export &claim)
    {
        // Starting the log afresh keeps the search below from finding the refusal of an earlier
        // claim.
        restart_log();
        // A granted claim is given back at once, so asking about an area changes nothing for the
        // checks that follow.
        if (cartridge_export_add(&claim) == 0) {
            cartridge_export_remove(&claim);
            return "";
        }
        // The 11 skips the length of "blocked by ", and the name runs up to the next full stop:
        // "Resource IO1 blocked by TFE." yields "TFE". A refusal that logged no such text yields
        // "?", which matches no expected holder.
        const std::string text = log_text();
        const size_t by = text.find("blocked by ");
        return by == std::string::npos ? "?" : text.substr(by + 11, text.find('.', by) - by - 11);
    }

    // The IDE64's two keys of the mask, as a saved configuration holds them.
    std::string ide64_keys()
    {
        // Tests that want the configured cartridge attached while the file loads append these two
        // lines to the cartridge's own four keys; with the four alone nothing is attached.
        return "IDE64Image=\"" + dir_.file("ide.hdd") + "\"\nIDE64Config=\"\"\n";
    }

    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be loaded straight afterwards.
    void write_config(const std::string &lines)
    {
        std::ofstream(dir_.file("tavo.ini")) << "[C64]\n" << lines;
    }
};

// After the name come flags for IO1, IO2, ROML and ROMH, in that order. This one claims IO1 alone,
// which a generic 8 KB image leaves free and a Retro Replay needs.
constexpr cartridge_export tfe_claim = {"TFE", 1, 0, 0, 0};

TEST_F(Cartridge, AnAreaHeldByAnotherUserRefusesTheAttachAndLeavesNoCartridge)
{
    ASSERT_EQ(cartridge_export_add(&tfe_claim), 0);
    // The generic image claims ROML and nothing else, so it can share the port with the holder of
    // IO1.
    ASSERT_EQ(option("-cart8", generic8().c_str()), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_GENERIC_8KB);
    // The modes follow the low two bits of a configuration byte: 0 is 8 KB, 2 is no cartridge, 3
    // is Ultimax.
    EXPECT_EQ(mode(), 0);

    const std::string rr = file("rr.bin", image(0x10000));
    // The refused attach does not bring back the 8 KB cartridge that was there before: the port
    // ends up empty, and $8000 shows the computer's RAM again.
    EXPECT_EQ(option("-cartrr", rr.c_str()), -1);
    EXPECT_NE(log_text().find("Resource IO1 blocked by TFE."), std::string::npos) << log_text();
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
    EXPECT_EQ(cartridge_get_file_name(), nullptr);
    EXPECT_EQ(mode(), 2) << "no cartridge lines";
    EXPECT_EQ(mem_read(0x8000), mem_ram[0x8000]);
    // The 8 KB image's claim went with it; the ethernet cartridge's stays.
    EXPECT_EQ(holder_of({"test", 0, 0, 1, 1}), "");
    EXPECT_EQ(holder_of({"test", 1, 0, 0, 0}), "TFE");
}

// The calls here return 0, the same as a successful attach, so a caller cannot learn from the
// result whether a cartridge was attached. The active type has to be asked for as well.
TEST_F(Cartridge, NoTypeOrNoNameIsNothingToDo)
{
    const std::string name = generic8();
    EXPECT_EQ(cartridge_attach_file(CARTRIDGE_NONE, name.c_str()), 0);
    EXPECT_EQ(cartridge_attach_file(CARTRIDGE_GENERIC_8KB, ""), 0);
    EXPECT_EQ(cartridge_attach_file(CARTRIDGE_GENERIC_8KB, nullptr), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
    // Nor does it detach what is attached.
    ASSERT_EQ(cartridge_attach_file(CARTRIDGE_GENERIC_8KB, name.c_str()), 0);
    EXPECT_EQ(cartridge_attach_file(CARTRIDGE_NONE, name.c_str()), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_GENERIC_8KB);
}

TEST_F(Cartridge, TheExpertNeedsNoFile)
{
    ASSERT_EQ(option("-cartexpert"), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_EXPERT);
    EXPECT_EQ(cartridge_get_file_name(), nullptr);
    // The start value of -1 is not the expected mode, so a lookup that leaves the variable
    // untouched fails the check.
    int mode_key = -1;
    ASSERT_EQ(resource_get_value("CartridgeMode", &mode_key), 0);
    EXPECT_EQ(mode_key, 1);
    // CartridgeMode and mode() count differently: key value 1 puts the Expert's RAM at $8000,
    // which is memory mode 0, while key value 2 hides it, which is memory mode 2.
    EXPECT_EQ(mode(), 0) << "its RAM loads at $8000";
    EXPECT_EQ(mem_read(0x8000), 0x00) << "the RAM starts cleared";
}

TEST_F(Cartridge, ASecondImageOfTheAttachedTypeReplacesTheFirst)
{
    const std::string first = file("first.bin", image(0x10000, 0x00));
    const std::string second = file("second.bin", image(0x10000, 0xA5));
    ASSERT_EQ(option("-cartrr", first.c_str()), 0);
    // Both images need the same areas, and a claim on a held area is refused, so the first
    // cartridge's claim must not stand in the way of the second's.
    ASSERT_EQ(option("-cartrr", second.c_str()), 0) << log_text();
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_RETRO_REPLAY);
    EXPECT_STREQ(cartridge_get_file_name(), second.c_str());
    // This gives 0xA6; the first image would still read 0x03 here.
    EXPECT_EQ(mem_read(0x8003), 0x03 ^ 0xA5);
}

TEST_F(Cartridge, RawImagesMustHaveTheirSizeOrALoadAddressMore)
{
    struct raw_case {
        const char *what;
        const char *option;
        size_t size;
        int result;
    };
    const raw_case cases[] = {
        {"8 KB", "-cart8", 0x2000, 0},
        {"8 KB and a load address", "-cart8", 0x2002, 0},
        {"8 KB and three bytes", "-cart8", 0x2003, -1},
        {"8 KB and one byte", "-cart8", 0x2001, -1},
        {"short", "-cart8", 0x1000, -1},
        {"16 KB", "-cart16", 0x4000, 0},
        {"8 KB for 16 KB", "-cart16", 0x2000, -1},
        {"32 KB", "-cartar", 0x8000, 0},
        {"64 KB", "-cartss5", 0x10000, 0},
        {"a Retro Replay's 64 KB", "-cartrr", 0x10000, 0},
        {"a Retro Replay's 16 KB, repeated", "-cartrr", 0x4000, 0},
        {"more than a Retro Replay's 64 KB", "-cartrr", 0x10004, -1},
    };
    for (const raw_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The 0xEE filler stays in the two load address bytes. A loader that failed to skip them
        // would show 0xEE at $8001 instead of 0x01.
        std::vector<uint8_t> bytes(c.size, 0xEE);
        // Bit 1 of the size picks out the cases with a load address: 0x2002 and 0x2003 have it
        // set, 0x2001 and 0x10004 do not.
        const size_t skip = (c.size & 2) ? 2 : 0;
        const std::vector<uint8_t> rom = image(c.size - skip);
        std::copy(rom.begin(), rom.end(), bytes.begin() + static_cast<long>(skip));
        // Nothing is detached between cases, so a refused image that follows an accepted one must
        // also remove the cartridge the earlier case left attached.
        EXPECT_EQ(option(c.option, file("raw.bin", bytes).c_str()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(mem_read(0x8001), 0x01) << "the image's first bytes at $8000";
        } else {
            EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
        }
    }
    // A 16 KB Retro Replay image fills all eight banks.
    ASSERT_EQ(option("-cartrr", file("rr16.bin", image(0x4000)).c_str()), 0);
    // The 16 KB hold two banks, so the even banks repeat the first and the odd ones the second:
    // bank 6 reads 0x07 at offset 7, bank 7 reads 0x17.
    EXPECT_EQ(cart_rom(6, 0x0007), 0x07);
    EXPECT_EQ(cart_rom(7, 0x0007), 0x17);
}

TEST_F(Cartridge, FailedLoadsLeaveNoCartridgeAndNoClaim)
{
    const std::string name = generic8();
    // A working cartridge is attached first, so the failure below has something to take away.
    ASSERT_EQ(option("-cart8", name.c_str()), 0);
    // A missing file; a type with no raw image.
    EXPECT_EQ(option("-cart16", dir_.file("missing.bin").c_str()), -1);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
    // The file itself is a good 8 KB image that has just been attached as a generic cartridge, so
    // here it is the type that makes the attach fail.
    EXPECT_EQ(cartridge_attach_file(CARTRIDGE_FINAL_V3, name.c_str()), -1);
    EXPECT_EQ(cartridge_attach_file(CARTRIDGE_ULTIMAX, name.c_str()), -1);
    EXPECT_EQ(option("-cartide", dir_.file("missing.bin").c_str()), -1);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
    // One claim on the four areas together comes back as "" only when none of them is still held.
    EXPECT_EQ(holder_of({"test", 1, 1, 1, 1}), "");
}

// What each attach claims, and that the detach gives back just that.
TEST_F(Cartridge, DetachReleasesExactlyTheClaimTheAttachMade)
{
    // The last four fields name the holder expected for each area, with "" for an area left free.
    struct claim_case {
        const char *what;
        int type;
        std::vector<uint8_t> bytes;
        const char *io1, *io2, *roml, *romh;
    };
    // The same type number claims different areas depending on the file's form. A raw image of
    // type 10 is handled as a generic 8 KB cartridge and takes ROML, while a CRT file of type 10
    // takes IO2 under its own name. The same split shows for type 11.
    const claim_case cases[] = {
        {"raw type 10", CARTRIDGE_EPYX_FASTLOAD, image(0x2000), "", "", "Generic 8KB", ""},
        {"CRT type 10", CARTRIDGE_CRT,
         crt_file(CARTRIDGE_EPYX_FASTLOAD, {{0, 0x8000, image(0x2000)}}), "", "Epyx Fastload", "",
         ""},
        {"raw type 11", CARTRIDGE_WESTERMANN, image(0x4000), "", "", "Generic 16KB",
         "Generic 16KB"},
        {"CRT type 11", CARTRIDGE_CRT, crt_file(CARTRIDGE_WESTERMANN, {{0, 0x8000, image(0x4000)}}),
         "Final V1", "Final V1", "Final V1", ""},
        {"Retro Replay", CARTRIDGE_RETRO_REPLAY, image(0x10000), "Retro Replay", "", "Retro Replay",
         "Retro Replay"},
        {"Super Snapshot V4", CARTRIDGE_SUPER_SNAPSHOT_V4, image(0x8000), "Super Snapshot V4",
         "Super Snapshot V4", "Super Snapshot V4", "Super Snapshot V4"},
        {"Action Replay", CARTRIDGE_ACTION_REPLAY, image(0x8000), "Action Replay", "Action Replay",
         "Action Replay", "Action Replay"},
        {"Atomic Power", CARTRIDGE_ATOMIC_POWER, image(0x8000), "Action Power", "Action Power",
         "Action Power", "Action Power"},
        {"the IEEE-488 interface", CARTRIDGE_IEEE488, image(0x1000), "", "", "", ""},
    };
    for (const claim_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cartridge_attach_file(c.type, file("image", c.bytes).c_str()), 0) << log_text();
        // The areas are asked for one at a time because a claim on several reports just the first
        // one refused.
        EXPECT_EQ(holder_of({"test", 1, 0, 0, 0}), c.io1);
        EXPECT_EQ(holder_of({"test", 0, 1, 0, 0}), c.io2);
        EXPECT_EQ(holder_of({"test", 0, 0, 1, 0}), c.roml);
        EXPECT_EQ(holder_of({"test", 0, 0, 0, 1}), c.romh);
        ASSERT_EQ(cartridge_detach(), 0);
        EXPECT_EQ(holder_of({"test", 1, 1, 1, 1}), "");
    }
}

TEST_F(Cartridge, ClaimsAreTestedInAreaOrderAndRemovedWithoutComparingHolders)
{
    constexpr cartridge_export reu = {"REU", 0, 1, 0, 0};
    constexpr cartridge_export roms = {"ROMS", 0, 0, 1, 1};
    ASSERT_EQ(cartridge_export_add(&reu), 0);
    ASSERT_EQ(cartridge_export_add(&roms), 0);
    restart_log();
    EXPECT_EQ(cartridge_export_add(&cart_claim_expert), -1);
    EXPECT_NE(log_text().find("Resource IO2 blocked by REU."), std::string::npos) << log_text();
    // ROMS holds both ROML and ROMH, and the message names ROML because it is tested first.
    EXPECT_EQ(cartridge_export_add(&cart_claim_generic_16kb), -1);
    EXPECT_NE(log_text().find("Resource ROML blocked by ROMS."), std::string::npos);
    // A claim on a free area cannot be removed; one on held areas can,
    // whoever holds them.
    EXPECT_EQ(cartridge_export_remove(&tfe_claim), -1);
    // Here the generic claim removes areas that ROMS holds. Since holders are not compared, code
    // that removes a claim it never got would free another user's areas.
    EXPECT_EQ(cartridge_export_remove(&cart_claim_generic_16kb), 0);
    EXPECT_EQ(holder_of(roms), "");
    // The REU's claim on IO2 is still standing at this point, so the check below shows that
    // clearing drops it too.
    cartridge_export_clear_all();
    EXPECT_EQ(holder_of({"test", 1, 1, 1, 1}), "");
}

TEST_F(Cartridge, TheConfigurationByteSetsModeBanksAndRam)
{
    ASSERT_EQ(option("-cartar", file("ar.bin", image(0x8000)).c_str()), 0);
    // A marker that differs from the ROM image's first byte, 0x00, so the read at $8000 tells the
    // cartridge's RAM from its ROM.
    mem_cartridge_ram[0x0000] = 0x5A;

    // Ultimax, bank 0, RAM: the cartridge's RAM at $8000, its ROM at $E000.
    cart_config(0x23);
    // 0x23 is binary 0010 0011: bits 0 and 1 give mode 3, bits 3 and 4 give bank 0, and bit 5
    // switches the RAM in.
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(mem_config & 0x18, 0x10);
    EXPECT_EQ(mem_read(0x8000), 0x5A);
    EXPECT_EQ(mem_read(0xE001), 0x01);
    EXPECT_EQ(cartridge_video_ultimax(), 1);

    // Bank 3 in 8 KB mode.
    cart_config(0x18);
    EXPECT_EQ(mode(), 0);
    // 0x18 sets bits 3 and 4, which is bank 3, and leaves the mode bits 0. Offset 2 of bank 3
    // reads 0x32.
    EXPECT_EQ(mem_read(0x8002), 0x32);
    EXPECT_EQ(cartridge_video_ultimax(), 0);

    // 0x02 hides the cartridge entirely.
    cart_config(0x02);
    EXPECT_EQ(mode(), 2);
    // Bits 3 and 4 of mem_config are clear without a cartridge, where Ultimax has 0x10 in them.
    EXPECT_EQ(mem_config, 7);
    EXPECT_EQ(mem_read(0x8000), mem_ram[0x8000]);
    EXPECT_EQ(mem_read(0xE000), mem_kernal_rom[0]);

    // Ultimax for the CPU only: the VIC-II is kept out by the phi1 byte.
    cartridge_apply_config(0x02, 0x03, 0);
    // The first argument is the VIC-II's byte and the second the CPU's. mode() follows the second,
    // so it reports Ultimax while the video side stays on 0x02.
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(cartridge_video_ultimax(), 0);
}

TEST_F(Cartridge, TheFreezeButtonRaisesTheNmiAndFreezesInTimeForTheVectorFetch)
{
    // For a cartridge that does not freeze, frozen_mode and ram are not looked at: the mode must
    // simply stay what it was before the press.
    struct freeze_case {
        const char *what;
        const char *option;
        size_t size;
        bool freezes;
        int frozen_mode;
        bool ram;
    };
    const freeze_case cases[] = {
        {"Action Replay", "-cartar", 0x8000, true, 3, true},
        {"Atomic Power", "-cartap", 0x8000, true, 3, true},
        {"Retro Replay", "-cartrr", 0x10000, true, 3, true},
        {"Super Snapshot V4", "-cartss4", 0x8000, true, 3, true},
        {"Super Snapshot V5", "-cartss5", 0x10000, true, 3, true},
        {"generic 8 KB", "-cart8", 0x2000, false, 0, false},
        {"Epyx Fastload", "-cartepyx", 0x2000, false, 0, false},
    };
    start();
    for (const freeze_case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(option(c.option, file("image", image(c.size)).c_str()), 0);
        const int before = mode();
        // The clock is noted before the press because the NMI must carry the time of the press
        // itself, not that of the later change of mode.
        const CLOCK pressed = maincpu_clk;
        cartridge_press_freeze();
        EXPECT_EQ(maincpu_int_status->nnmi, c.freezes ? 1 : 0);
        // The CPU can take the NMI two cycles after it was raised.
        run_cycles(2);
        EXPECT_EQ(mode(), c.freezes ? c.frozen_mode : before);
        if (c.freezes) {
            EXPECT_EQ(maincpu_int_status->nmi_clk, pressed);
            EXPECT_EQ(cart_banks.ram_enabled, c.ram ? 1 : 0);
            EXPECT_EQ(cart_banks.roml_bank, 0);
            // As the CPU takes it.
            maincpu_int_status->global_pending_int &= ~IK_NMI;
            // Releasing brings the NMI count back down, so the next case's check for exactly 0 or
            // 1 does not see this one's.
            cartridge_release_freeze();
        }
        ASSERT_EQ(cartridge_detach(), 0);
    }
}

TEST_F(Cartridge, TheFreezeNmiStaysUntilAConfigurationByteWithBit6)
{
    start();
    ASSERT_EQ(option("-cartar", file("ar.bin", image(0x8000)).c_str()), 0);
    cartridge_press_freeze();
    run_cycles(3);
    ASSERT_EQ(mode(), 3);
    // 0x20 sets the RAM bit but not bit 6, so the write reaches the cartridge and the NMI line
    // stays held.
    mem_store(0xDE00, 0x20);
    EXPECT_EQ(maincpu_int_status->nnmi, 1);
    // 0x40 has bit 6 set and the mode and bank bits clear, so one write releases the NMI and
    // leaves the frozen Ultimax mode for 8 KB mode.
    mem_store(0xDE00, 0x40);
    EXPECT_EQ(maincpu_int_status->nnmi, 0);
    EXPECT_EQ(mode(), 0);
}

TEST_F(Cartridge, AttachAndDetachResetTheRunningMachineOnlyWithCartridgeReset)
{
    struct reset_case {
        const char *what;
        bool running;
        const char *option;
        bool resets;
    };
    const reset_case cases[] = {
        {"running, CartridgeReset 1", true, "-cartreset", true},
        {"running, CartridgeReset 0", true, "+cartreset", false},
        {"before the machine runs", false, "-cartreset", false},
    };
    const std::string name = generic8();
    for (const reset_case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.running) {
            start();
        }
        ASSERT_EQ(option(c.option), 0);
        ASSERT_EQ(option("-cart8", name.c_str()), 0);
        EXPECT_EQ(mode(), 0) << "the memory map changes in any case";
        EXPECT_EQ(reset_requested(), c.resets) << "attach";
        // Without this, a request left by the attach would let the detach check pass, or fail, for
        // the wrong reason.
        clear_reset_request();
        ASSERT_EQ(cartridge_detach(), 0);
        EXPECT_EQ(mode(), 2);
        EXPECT_EQ(reset_requested(), c.resets) << "detach";
        clear_reset_request();
        // Detaching nothing resets nothing.
        ASSERT_EQ(cartridge_detach(), 0);
        EXPECT_FALSE(reset_requested());
        // The last case does not call start() and expects no reset although CartridgeReset is on,
        // so it depends on this call ending the running state set up by the cases before it.
        cartridge_shutdown();
    }
}

TEST_F(Cartridge, MakeDefaultStoresTheCartridgeInTheKeysWithoutAttachingAgain)
{
    start();
    const std::string name = generic8();
    ASSERT_EQ(option("-cart8", name.c_str()), 0);
    // The attach in the running machine may have asked for a reset. Clearing that makes the later
    // check speak for cartridge_make_default alone.
    clear_reset_request();
    cartridge_make_default();
    int type = 0;
    const char *file_key = nullptr;
    ASSERT_EQ(resource_get_value("CartridgeType", &type), 0);
    ASSERT_EQ(resource_get_value("CartridgeFile", &file_key), 0);
    EXPECT_EQ(type, CARTRIDGE_GENERIC_8KB);
    EXPECT_STREQ(file_key, name.c_str());
    EXPECT_FALSE(reset_requested());

    ASSERT_EQ(cartridge_detach(), 0);
    // With nothing attached, making the default overwrites the stored type and file name, so the
    // earlier 8 KB cartridge does not linger in the keys.
    cartridge_make_default();
    ASSERT_EQ(resource_get_value("CartridgeType", &type), 0);
    ASSERT_EQ(resource_get_value("CartridgeFile", &file_key), 0);
    EXPECT_EQ(type, CARTRIDGE_NONE);
    EXPECT_STREQ(file_key, "");
}

// The configuration file's keys attach the configured cartridge once, when
// the last of them is read. Once the machine runs, changing keys never
// attaches again: unticking and reticking "CartridgeReset" would otherwise
// re-attach and reset the running program.
TEST_F(Cartridge, TheConfigurationFileAttachesOnceAndLaterKeyChangesDoNot)
{
    const std::string name = generic8(0x00);
    // -3 is the number of the generic 8 KB type. These four keys and the two of the IDE64 make up
    // the six that must be set before the attach happens.
    write_config("CartridgeType=-3\nCartridgeFile=\"" + name + "\"\nCartridgeMode=0\n" +
                 "CartridgeReset=1\n" + ide64_keys());
    ASSERT_EQ(resource_load_file(dir_.file("tavo.ini").c_str()), 0) << log_text();
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_GENERIC_8KB);
    EXPECT_STREQ(cartridge_get_file_name(), name.c_str());
    EXPECT_EQ(mem_read(0x8005), 0x05);
    EXPECT_FALSE(reset_requested()) << "the machine is not running yet";

    start();
    generic8(0xFF);  // what an attach would read now
    // Both keys are changed and then put back, so the settings end as they began and a second
    // attach could only come from the changes themselves.
    ASSERT_EQ(resource_set_value("CartridgeReset", 0), 0);
    ASSERT_EQ(resource_set_value("CartridgeReset", 1), 0);
    ASSERT_EQ(resource_set_value("CartridgeMode", 1), 0);
    ASSERT_EQ(resource_set_value("CartridgeMode", 0), 0);
    // A second attach would read the rewritten file and give 0x05 ^ 0xFF, which is 0xFA. The text
    // is printed on failure, so it names what went wrong.
    EXPECT_EQ(mem_read(0x8005), 0x05) << "attached again";
    EXPECT_FALSE(reset_requested());
}

TEST_F(Cartridge, AConfigurationFileWithoutEveryKeyAttachesNothing)
{
    write_config("CartridgeType=-3\nCartridgeFile=\"" + generic8() + "\"\n");
    // Loading still succeeds: missing keys are no error, they just leave the attach waiting.
    ASSERT_EQ(resource_load_file(dir_.file("tavo.ini").c_str()), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
}

// The IDE64's two keys share the mask: with their factory values set too,
// the cartridge's four keys alone attach nothing, the sixth key does.
TEST_F(Cartridge, TheIde64KeysShareTheMask)
{
    write_config("CartridgeType=-3\nCartridgeFile=\"" + generic8() + "\"\nCartridgeMode=0\n" +
                 "CartridgeReset=1\n");
    ASSERT_EQ(resource_load_file(dir_.file("tavo.ini").c_str()), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
    ASSERT_EQ(resource_set_value("IDE64Config", ""), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_NONE);
    // The last outstanding key is set by a direct call, not from the file, so the attach takes
    // place within this call. The test never creates the image file it names.
    ASSERT_EQ(resource_set_value("IDE64Image", dir_.file("ide.hdd").c_str()), 0);
    EXPECT_EQ(cartridge_get_active_type(), CARTRIDGE_GENERIC_8KB);
}

// An Expert from a CRT file sets "CartridgeMode" 2 itself; changing the
// mode twice later must not attach it again, which would clear its RAM.
TEST_F(Cartridge, ExpertModeChangesApplyAtOnceAndNeverAttachAgain)
{
    const std::string name =
        file("expert.crt", crt_file(CARTRIDGE_EXPERT, {{0, 0x8000, image(0x2000)}}));
    // Type 0 stands for a CRT file, whose own header then supplies the Expert type checked below.
    write_config("CartridgeType=0\nCartridgeFile=\"" + name + "\"\nCartridgeMode=2\n" +
                 "CartridgeReset=1\n" + ide64_keys());
    ASSERT_EQ(resource_load_file(dir_.file("tavo.ini").c_str()), 0) << log_text();
    ASSERT_EQ(cartridge_get_active_type(), CARTRIDGE_EXPERT);
    start();
    machine_reset();
    EXPECT_EQ(mode(), 2) << "on: hidden until an NMI";
    // The marker is stored while the RAM is hidden. The image has 0x00 at this offset, so neither
    // a cleared RAM nor a reloaded one could read 0x77.
    cartridge_store_roml(0x8000, 0x77);

    ASSERT_EQ(resource_set_value("CartridgeMode", 1), 0);
    EXPECT_EQ(mode(), 0) << "prg: its RAM at $8000";
    EXPECT_EQ(mem_read(0x8000), 0x77);
    ASSERT_EQ(resource_set_value("CartridgeMode", 2), 0);
    EXPECT_EQ(mode(), 2);
    // In mode 2 a plain read of $8000 would no longer reach the cartridge, so its RAM is looked at
    // directly.
    EXPECT_EQ(cartridge_peek_roml(0x8000), 0x77) << "attached again";
    EXPECT_FALSE(reset_requested());
}

}  // namespace
